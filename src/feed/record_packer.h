// Packs one stream's samples into 512-byte miniSEED 2.4 records (Steim-2, blockettes
// 1000 and 1001) on an exact timeline: sample i of a segment is at the segment's start
// plus i / rate, computed in integers, never by adding up rounded periods.
#pragma once
#include <cstdint>

#include "feed/stream_ids.h"

struct MSRecord_s;

constexpr int MSEED_RECORD_BYTES = 512;

// Samples per second as an exact fraction.
struct SampleRate {
    int64_t Numerator;
    int64_t Denominator;
};
// RateFactor x 44100 / 512.
SampleRate StationSampleRate(int rateFactor);

struct PackedRecord {
    const uint8_t* Bytes;  // MSEED_RECORD_BYTES
    int64_t StartNs;       // first sample
    int64_t EndNs;         // just after the last sample
    int Samples;
};
typedef void (*PackedRecordSink)(void* context, const StreamCode& stream, const PackedRecord& record);

struct RecordPacker {
    StreamCode Stream;
    MSRecord_s* Template;
    int32_t* Samples;  // waiting for a record; Samples[0] is sample PendingIndex of the segment
    int Count;
    int Capacity;
    SampleRate Rate;
    bool SplitAtMidnight;  // no record holds samples of two UTC days
    int64_t SegmentStartNs;
    int64_t PendingIndex;
    int64_t DayEndIndex;   // first sample of the next UTC day; -1 when not yet known
    double BoundWords;     // at least this many Steim-2 words hold the waiting samples
    double NextTryWords;
    uint8_t TimingQuality;  // blockette 1001, 0-100
    PackedRecordSink Sink;
    void* SinkContext;
    int64_t HandlerIndex;
    int64_t Records;
    int64_t Failures;
};

// Allocates everything the packer will need; nothing is allocated by Add or Flush but
// what the library takes for one record's buffer while packing.
bool PackerInit(RecordPacker* p, const StreamCode& stream, SampleRate rate, int capacity,
                bool splitAtMidnight, PackedRecordSink sink, void* context);
void PackerFree(RecordPacker* p);
// Ends the current segment (its last record may be short) and begins a new one.
void PackerStartSegment(RecordPacker* p, int64_t startNs);
// Moves the timeline of the current segment by a small amount, without ending it: the
// samples still waiting and those after them are timed from the moved line.
void PackerShiftTimeline(RecordPacker* p, int64_t deltaNs);
// Adds samples after the last; emits every record that is full.
void PackerAdd(RecordPacker* p, const int16_t* samples, int count);
// Everything waiting goes into records now, the last one short.
void PackerFlush(RecordPacker* p);
// Time of sample `index` of the current segment.
int64_t PackerSampleTimeNs(const RecordPacker* p, int64_t index);
inline int64_t PackerNextIndex(const RecordPacker* p) { return p->PendingIndex + p->Count; }
