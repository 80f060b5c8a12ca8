// The station's data feed: every active slot's samples, as the block driver produces
// them, become miniSEED records for the SDS archive (full records) and the packet ring
// (records closed after the latency bound). Runs on the UI thread; its only waits are
// its own appends to the archive files and the ring's mapped file.
#pragma once
#include <cstdint>
#include <string>

#include "platform/wave.h"

struct FeedOptions {
    std::string Network = "XX";
    std::string SdsDirectory;      // empty: no archive
    std::string RingDirectory;     // empty: no ring
    uint64_t RingPackets = 0;      // 0: a day of 16 channels at one record a second
    double LatencySeconds = 1.0;   // live records are closed once their first sample is this old
    std::string StreamMapPath;
};

struct FeedCounts {
    int Streams;
    int64_t Samples;         // per stream, summed
    int64_t ArchiveRecords;
    int64_t ArchiveFailures;
    int64_t RingRecords;
    int64_t Segments;        // continuous runs begun (Run, after a loss or a stop)
};

constexpr uint64_t DEFAULT_RING_PACKETS = 16ULL * 86400ULL;

// Takes the stream codes from the loaded configuration and opens the archive and the
// ring. False with a message for the operator when a code or a directory is unusable.
bool FeedStart(const FeedOptions& options, std::string* error);
bool FeedActive();
// One captured buffer, right after it has been demodulated into the channel buffers.
void FeedBlock(const WAVEHDR* capturedBuffer);
// The audio stops being continuous (a loss the card reported, a stop): every record in
// progress is written as it is, and the next buffer begins a new segment.
void FeedEndSegment();
// Ends the segment and closes the archive and the ring.
void FeedFinish();
FeedCounts CurrentFeedCounts();
// "NET.STA.LOC.CHA" of every stream, one per line.
std::string FeedStreamList();
