#include "feed/feed_station.h"

#include <cstdio>
#include <cstdlib>

#include "config/configuration_record.h"
#include "dsp/block_driver.h"
#include "feed/packet_ring.h"
#include "feed/record_packer.h"
#include "feed/sds_archive.h"
#include "feed/stream_ids.h"
#include "platform/clock.h"
#include "platform/sample_clock.h"

namespace {

// Room for samples waiting for a record: a full record holds at most 721 Steim-2 samples;
// the live side also waits up to the latency bound (at most 60 s at 344.5 Hz).
constexpr int ARCHIVE_CAPACITY = 4096;
// A clock that disagrees with the sample count by more than this was stepped: the
// timeline starts again from the clock.
constexpr int64_t CLOCK_STEP_NS = 1000000000LL;
// A sound card runs off its nominal rate by up to a few hundred ppm, so a timeline at the
// nominal rate drifts from the card's clock by milliseconds a minute. Once it is a quarter
// of a sample period off it is moved onto the clock: the step stays well inside the half
// period that readers take as continuous, and the stamps stay true. On the signal clock
// the two never part.
int64_t RetimeBoundNs(int rateFactor) {
    return NANOSECONDS_PER_SECOND * 512 / rateFactor / CAPTURE_FRAMES_PER_SECOND / 4;
}

struct Stream {
    bool Active = false;
    StreamCode Code{};
    std::string Text;
    RecordPacker Live{};
    RecordPacker Archive{};
};

struct Feed {
    bool Active = false;
    bool InSegment = false;
    bool WantArchive = false;
    bool WantRing = false;
    int RateFactor = 1;
    int64_t LatencyNs = 1000000000LL;
    int64_t SegmentStartNs = 0;
    int64_t SegmentSamples = 0;
    Stream Streams[CHANNEL_SLOTS];
    int StreamCount = 0;
    int64_t Samples = 0;
    int64_t RingRecords = 0;
    int64_t Segments = 0;
    int64_t Retimes = 0;
};
Feed F;

void ToRing(void* context, const StreamCode&, const PackedRecord& r) {
    const auto* s = static_cast<const Stream*>(context);
    if (RingAppend(s->Text.c_str(), r.StartNs, r.EndNs, r.Bytes) != UINT64_MAX) ++F.RingRecords;
}

void ToArchive(void*, const StreamCode& code, const PackedRecord& r) { SdsAppend(code, r.StartNs, r.Bytes); }

uint8_t TimingQuality() {
    // A replay's time is exact; only a live clock is worth asking the kernel about.
    if (SignalClockInUse()) return 100;
    SampleClockQuality q = CurrentSampleClockQuality();
    if (!q.SystemClockSynchronized) return 10;
    double e = q.EstimatedErrorSeconds;
    if (e <= 0.0001) return 100;
    if (e <= 0.001) return 90;
    if (e <= 0.01) return 80;
    if (e <= 0.1) return 60;
    return 40;
}

void BeginSegment(int64_t startNs) {
    F.SegmentStartNs = startNs;
    F.SegmentSamples = 0;
    F.InSegment = true;
    ++F.Segments;
    for (Stream& s : F.Streams) {
        if (!s.Active) continue;
        if (F.WantRing) PackerStartSegment(&s.Live, startNs);
        if (F.WantArchive) PackerStartSegment(&s.Archive, startNs);
    }
}

int64_t SegmentTimeNs(int64_t samples) {
    return F.SegmentStartNs + FramesToNanoseconds(samples * 512 / F.RateFactor);
}

}  // namespace

bool FeedStart(const FeedOptions& options, std::string* error) {
    FeedFinish();
    F = Feed{};
    const ConfigurationRecord& config = Configuration;
    if (config.RateFactor != 1 && config.RateFactor != 2 && config.RateFactor != 4) {
        if (error) *error = "the data feed needs one of the rates 44100/512, 44100/256 or 44100/128 Hz";
        return false;
    }
    if (!(options.LatencySeconds >= 0.05 && options.LatencySeconds <= 60)) {
        if (error) *error = "--latency takes 0.05 to 60 seconds";
        return false;
    }
    StreamCode codes[CHANNEL_SLOTS];
    if (!DeriveStreamCodes(config, options.Network.c_str(), options.StreamMapPath.c_str(), codes, error))
        return false;
    F.WantArchive = !options.SdsDirectory.empty();
    F.WantRing = !options.RingDirectory.empty();
    if (!F.WantArchive && !F.WantRing) return true;
    if (F.WantArchive && !SdsOpen(options.SdsDirectory.c_str(), error)) return false;
    if (F.WantRing) {
        uint64_t packets = options.RingPackets ? options.RingPackets : DEFAULT_RING_PACKETS;
        if (!RingOpen(options.RingDirectory.c_str(), packets, error)) {
            SdsClose();
            return false;
        }
    }
    F.RateFactor = config.RateFactor;
    F.LatencyNs = static_cast<int64_t>(options.LatencySeconds * 1e9);
    const SampleRate rate = StationSampleRate(config.RateFactor);
    const int liveCapacity = static_cast<int>(options.LatencySeconds * 345) + ARCHIVE_CAPACITY;
    for (int slot = 0; slot < CHANNEL_SLOTS; ++slot) {
        if (!codes[slot].Channel[0]) continue;
        Stream& s = F.Streams[slot];
        s.Active = true;
        s.Code = codes[slot];
        s.Text = StreamText(codes[slot]);
        bool ok = (!F.WantRing || PackerInit(&s.Live, s.Code, rate, liveCapacity, false, ToRing, &s)) &&
                  (!F.WantArchive || PackerInit(&s.Archive, s.Code, rate, ARCHIVE_CAPACITY, true, ToArchive, &s));
        if (!ok) {
            if (error) *error = "cannot set up the miniSEED packer for " + s.Text;
            F.Active = true;
            FeedFinish();
            return false;
        }
        ++F.StreamCount;
    }
    F.Active = true;
    return true;
}

bool FeedActive() { return F.Active; }

void FeedBlock(const WAVEHDR* capturedBuffer) {
    if (!F.Active) return;
    const int perBuffer = 4 * F.RateFactor;
    const int offset = (BlockCounter - 1) * perBuffer;
    if (offset < 0 || offset + perBuffer > Configuration.ChannelBlocksize) return;
    // A buffer returned part-filled at a stop holds stale audio after its recorded part:
    // only the samples made wholly from recorded frames go out, and the segment ends.
    int take = perBuffer;
    bool partial = false;
    if (capturedBuffer != nullptr && capturedBuffer->dwBytesRecorded < capturedBuffer->dwBufferLength) {
        const int64_t frames = capturedBuffer->dwBytesRecorded / 4;
        take = static_cast<int>(frames / (512 / F.RateFactor));
        if (take > perBuffer) take = perBuffer;
        partial = true;
        if (take == 0) {
            FeedEndSegment();
            return;
        }
    }
    const int64_t clockNs = CapturedBufferStartNs(capturedBuffer);
    if (F.InSegment) {
        int64_t drift = clockNs - SegmentTimeNs(F.SegmentSamples);
        if (drift > CLOCK_STEP_NS || drift < -CLOCK_STEP_NS) {
            fprintf(stderr, "orvex: feed: the clock moved %.3f s against the audio; new segment\n", drift / 1e9);
            FeedEndSegment();
        } else if (drift > RetimeBoundNs(F.RateFactor) || drift < -RetimeBoundNs(F.RateFactor)) {
            F.SegmentStartNs += drift;
            ++F.Retimes;
            for (Stream& s : F.Streams) {
                if (!s.Active) continue;
                if (F.WantRing) PackerShiftTimeline(&s.Live, drift);
                if (F.WantArchive) PackerShiftTimeline(&s.Archive, drift);
            }
        }
    }
    if (!F.InSegment) BeginSegment(clockNs);
    const uint8_t quality = TimingQuality();
    // The newest sample of this buffer: live records whose first sample is older than
    // the bound by then are closed.
    const int64_t newestNs = SegmentTimeNs(F.SegmentSamples + take - 1);
    for (int slot = 0; slot < CHANNEL_SLOTS; ++slot) {
        Stream& s = F.Streams[slot];
        if (!s.Active || ChannelBufferSet[slot] == nullptr) continue;
        const int16_t* samples = ChannelBufferSet[slot] + offset;
        if (F.WantArchive) {
            s.Archive.TimingQuality = quality;
            PackerAdd(&s.Archive, samples, take);
        }
        if (F.WantRing) {
            s.Live.TimingQuality = quality;
            PackerAdd(&s.Live, samples, take);
            if (s.Live.Count > 0 && newestNs - PackerSampleTimeNs(&s.Live, s.Live.PendingIndex) >= F.LatencyNs)
                PackerFlush(&s.Live);
        }
        F.Samples += take;
    }
    F.SegmentSamples += take;
    if (partial) FeedEndSegment();
}

void FeedEndSegment() {
    if (!F.Active || !F.InSegment) return;
    for (Stream& s : F.Streams) {
        if (!s.Active) continue;
        if (F.WantRing) PackerFlush(&s.Live);
        if (F.WantArchive) PackerFlush(&s.Archive);
    }
    F.InSegment = false;
}

void FeedFinish() {
    if (!F.Active) return;
    FeedEndSegment();
    for (Stream& s : F.Streams) {
        if (s.Live.Template || s.Live.Samples) PackerFree(&s.Live);
        if (s.Archive.Template || s.Archive.Samples) PackerFree(&s.Archive);
    }
    if (F.WantArchive) SdsClose();
    if (F.WantRing) RingClose();
    F.Active = false;
}

FeedCounts CurrentFeedCounts() {
    FeedCounts c{};
    c.Streams = F.StreamCount;
    c.Samples = F.Samples;
    c.ArchiveRecords = SdsRecordsWritten();
    c.ArchiveFailures = SdsRecordsFailed();
    c.RingRecords = F.RingRecords;
    c.Segments = F.Segments;
    return c;
}

std::string FeedStreamList() {
    std::string list;
    for (const Stream& s : F.Streams)
        if (s.Active) list += s.Text + "\n";
    return list;
}
