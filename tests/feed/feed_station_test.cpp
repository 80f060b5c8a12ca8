// The station hook on its own: buffers of known samples on the signal clock, a loss, a
// clock step and a part-filled last buffer, read back from the SDS archive with libmseed.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <libmseed.h>
#include <vector>

#include "config/configuration_record.h"
#include "dsp/block_driver.h"
#include "feed/feed_station.h"
#include "platform/clock.h"
#include "platform/sample_clock.h"

namespace fs = std::filesystem;

namespace {

struct Segment {
    int64_t StartUs;
    std::vector<int32_t> Samples;
};

// The archive file's records joined into continuous runs (next start = last start +
// samples / rate, to the microsecond).
std::vector<Segment> ReadRuns(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<Segment> runs;
    int64_t expectedUs = 0;
    int64_t runSamples = 0;
    for (size_t r = 0; r + 512 <= bytes.size(); r += 512) {
        MSRecord* msr = nullptr;
        EXPECT_EQ(msr_unpack(bytes.data() + r, 512, &msr, 1, 0), MS_NOERROR);
        if (msr == nullptr) break;
        int64_t start = msr_starttime(msr);
        if (runs.empty() || std::llabs(start - expectedUs) > 1) {
            runs.push_back(Segment{start, {}});
            runSamples = 0;
        }
        const auto* s = static_cast<const int32_t*>(msr->datasamples);
        runs.back().Samples.insert(runs.back().Samples.end(), s, s + msr->numsamples);
        runSamples += msr->numsamples;
        // 128 / 11025 s a sample.
        expectedUs = runs.back().StartUs + (runSamples * 128 * 1000000 + 5512) / 11025;
        msr_free(&msr);
    }
    return runs;
}

class FeedStation : public ::testing::Test {
protected:
    fs::path Dir;
    WAVEHDR Header{};
    int Next = 0;  // value of the next sample
    static constexpr int64_t START_S = 1797076800;  // 2026-12-12T10:00:00Z

    void SetUp() override {
        char pattern[] = "/tmp/orvex-hook-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
        ResetConfigurationRecord();
        Configuration.ChannelBlocksize = 128;
        Configuration.RateFactor = 1;
        Configuration.DigitizationRate = 86.1328125;
        Configuration.ChannelPairCount = 1;
        Configuration.ChannelSlotCount = 2;
        Configuration.ChannelActive[0] = 1;
        Configuration.ChannelActive[1] = 2;
        strcpy(Configuration.StationNames[0], "ab");
        strcpy(Configuration.StationNames[1], "cd");
        AllocateChannelBuffers();
        BlockCounter = 0;
        UseSignalClock(START_S, 0);
        Header.dwBufferLength = 8192;
    }
    void TearDown() override {
        FeedFinish();
        UseSystemClock();
        fs::remove_all(Dir);
    }
    // One captured buffer as the block driver hands it over: the clock has counted it,
    // the demodulator has written 4 samples per slot and advanced the counter.
    void Buffer(DWORD bytes = 8192) {
        AdvanceSignalClock(bytes / 4);
        Header.dwBytesRecorded = bytes;
        BlockCounter = static_cast<int16_t>(BlockCounter % 32 + 1);
        for (int slot = 0; slot < 2; ++slot)
            for (int k = 0; k < 4; ++k)
                ChannelBufferSet[slot][(BlockCounter - 1) * 4 + k] = static_cast<int16_t>(slot * 5000 + (Next + k) % 4000);
        Next += 4;
        FeedBlock(&Header);
    }
    static int64_t Us(int64_t frames) { return (START_S * 1000000000LL + FramesToNanoseconds(frames) + 500) / 1000; }
};

TEST_F(FeedStation, LossClockStepAndPartFilledBufferStartAndEndSegments) {
    FeedOptions options;
    options.SdsDirectory = (Dir / "sds").string();
    std::string error;
    ASSERT_TRUE(FeedStart(options, &error)) << error;
    for (int i = 0; i < 100; ++i) Buffer();
    // A loss of 5000 frames the card reported: the segment ends, the clock moves on.
    FeedEndSegment();
    AdvanceSignalClock(5000);
    for (int i = 0; i < 100; ++i) Buffer();
    // The clock steps by two seconds with no loss reported.
    AdvanceSignalClock(2 * 44100);
    for (int i = 0; i < 50; ++i) Buffer();
    // The last buffer of a stop holds 1100 recorded frames: two whole samples.
    Buffer(1100 * 4);
    FeedFinish();

    FeedCounts counts = CurrentFeedCounts();
    EXPECT_EQ(counts.Streams, 2);
    EXPECT_EQ(counts.Segments, 3);
    EXPECT_EQ(counts.Samples, 2 * (400 + 400 + 202));
    std::vector<Segment> runs = ReadRuns(Dir / "sds/2026/XX/AB/EHZ.D/XX.AB..EHZ.D.2026.346");
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].StartUs, Us(0));
    EXPECT_EQ(runs[1].StartUs, Us(100 * 2048 + 5000));
    EXPECT_EQ(runs[2].StartUs, Us(200 * 2048 + 5000 + 2 * 44100));
    EXPECT_EQ(runs[0].Samples.size(), 400u);
    EXPECT_EQ(runs[1].Samples.size(), 400u);
    EXPECT_EQ(runs[2].Samples.size(), 202u);
    int value = 0;
    for (const Segment& r : runs)
        for (int32_t s : r.Samples) ASSERT_EQ(s, value++ % 4000);
    EXPECT_EQ(ReadRuns(Dir / "sds/2026/XX/CD/EHZ.D/XX.CD..EHZ.D.2026.346").size(), 3u);
}

// A card whose clock runs off the nominal rate (here the clock gains one frame every third
// buffer, 163 ppm, 13.6 ms over the run): the records stay one continuous run for a reader
// (every step between records inside half a sample period) and each record's start stays
// within half a period of the card's own time of its first sample.
TEST_F(FeedStation, TimelineFollowsACardThatRunsOffItsNominalRate) {
    FeedOptions options;
    options.SdsDirectory = (Dir / "sds").string();
    std::string error;
    ASSERT_TRUE(FeedStart(options, &error)) << error;
    for (int i = 0; i < 1800; ++i) {
        if (i % 3 == 2) AdvanceSignalClock(1);
        Buffer();
    }
    FeedFinish();
    EXPECT_EQ(CurrentFeedCounts().Segments, 1);

    std::ifstream in(Dir / "sds/2026/XX/AB/EHZ.D/XX.AB..EHZ.D.2026.346", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    const double periodUs = 512 * 1e6 / 44100;
    int64_t sample = 0;
    int64_t expectedNextUs = -1;
    int records = 0;
    for (size_t r = 0; r + 512 <= bytes.size(); r += 512, ++records) {
        MSRecord* msr = nullptr;
        ASSERT_EQ(msr_unpack(bytes.data() + r, 512, &msr, 1, 0), MS_NOERROR);
        const int64_t startUs = msr_starttime(msr);
        // Sample k lies in buffer b = k / 4, whose first frame the clock put at
        // b * 2048 + b / 3 frames; the sample is (k % 4) * 512 frames later.
        const int64_t b = sample / 4;
        const int64_t frames = b * 2048 + b / 3 + (sample % 4) * 512;
        EXPECT_LT(std::llabs(startUs - Us(frames)), periodUs / 2) << "record " << records;
        if (expectedNextUs >= 0) {
            EXPECT_LT(std::llabs(startUs - expectedNextUs), periodUs / 2) << "record " << records;
        }
        sample += msr->numsamples;
        expectedNextUs = startUs + static_cast<int64_t>(msr->numsamples * periodUs + 0.5);
        msr_free(&msr);
    }
    EXPECT_GT(records, 3);
    EXPECT_EQ(sample, 7200);
}

}  // namespace
