// The record packer against libmseed's own unpacking: the samples, the exact rate, the
// start times of consecutive records, the blockettes, and the split at midnight.
#include <gtest/gtest.h>

#include <cstring>
#include <libmseed.h>
#include <random>
#include <vector>

#include "feed/record_packer.h"

namespace {

struct Collected {
    std::vector<std::vector<uint8_t>> Records;
    std::vector<PackedRecord> Info;
};

void Collect(void* context, const StreamCode&, const PackedRecord& r) {
    auto* c = static_cast<Collected*>(context);
    c->Records.emplace_back(r.Bytes, r.Bytes + MSEED_RECORD_BYTES);
    PackedRecord copy = r;
    copy.Bytes = nullptr;
    c->Info.push_back(copy);
}

int Get16(const std::vector<uint8_t>& r, int at) { return static_cast<int16_t>((r[at] << 8) | r[at + 1]); }

// A 12-bit random walk with bursts, as the demodulator's output looks.
std::vector<int16_t> Signal(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<int16_t> s(static_cast<size_t>(n));
    int v = 2048;
    for (int i = 0; i < n; ++i) {
        int step = (i / 500) % 3 == 1 ? 400 : 6;
        v += static_cast<int>(rng() % (2 * step + 1)) - step;
        v = std::max(0, std::min(4095, v));
        s[static_cast<size_t>(i)] = static_cast<int16_t>(v);
    }
    return s;
}

StreamCode Code() {
    StreamCode c{};
    strcpy(c.Network, "XX");
    strcpy(c.Station, "ABC");
    strcpy(c.Channel, "EHZ");
    return c;
}

// Unpacks every record with libmseed; checks the header against the packer's account
// and returns the samples in order.
std::vector<int32_t> Unpack(const Collected& c, const RecordPacker& p) {
    std::vector<int32_t> all;
    for (size_t k = 0; k < c.Records.size(); ++k) {
        std::vector<uint8_t> bytes = c.Records[k];
        MSRecord* msr = nullptr;
        EXPECT_EQ(msr_unpack(reinterpret_cast<char*>(bytes.data()), MSEED_RECORD_BYTES, &msr, 1, 0), MS_NOERROR);
        if (msr == nullptr) continue;
        EXPECT_EQ(msr->reclen, MSEED_RECORD_BYTES);
        EXPECT_EQ(msr->encoding, DE_STEIM2);
        EXPECT_STREQ(msr->network, "XX");
        EXPECT_STREQ(msr->station, "ABC");
        EXPECT_EQ(msr->numsamples, c.Info[k].Samples);
        EXPECT_NE(msr->Blkt1000, nullptr);
        EXPECT_NE(msr->Blkt1001, nullptr);
        if (msr->Blkt1001) {
            EXPECT_EQ(msr->Blkt1001->timing_qual, 100);
        }
        // Start time to the microsecond, from the exact time of the record's first sample.
        int64_t exactUs = (c.Info[k].StartNs + 500) / 1000;
        EXPECT_EQ(msr_starttime(msr), exactUs) << "record " << k;
        // The rate exactly, as factor and multiplier.
        EXPECT_EQ(Get16(c.Records[k], 32), 11025);
        EXPECT_EQ(Get16(c.Records[k], 34), -128 / static_cast<int>(p.Rate.Numerator / 44100));
        const int32_t* s = static_cast<const int32_t*>(msr->datasamples);
        all.insert(all.end(), s, s + msr->numsamples);
        msr_free(&msr);
    }
    return all;
}

TEST(RecordPacker, SamplesRateAndTimesAreExactForEveryStationRate) {
    for (int factor : {1, 2, 4}) {
        Collected c;
        RecordPacker p;
        ASSERT_TRUE(PackerInit(&p, Code(), StationSampleRate(factor), 4096, false, Collect, &c));
        p.TimingQuality = 100;
        const int64_t start = 1797076800LL * 1000000000LL + 123456789;  // 2026-12-12T10:00:00.123456789
        PackerStartSegment(&p, start);
        std::vector<int16_t> in = Signal(5000, static_cast<unsigned>(factor));
        // In buffer-sized pieces, as the station hands them over.
        for (size_t i = 0; i < in.size(); i += static_cast<size_t>(4 * factor))
            PackerAdd(&p, in.data() + i, static_cast<int>(std::min<size_t>(4 * factor, in.size() - i)));
        EXPECT_GT(c.Records.size(), 5u);
        PackerFlush(&p);
        std::vector<int32_t> out = Unpack(c, p);
        ASSERT_EQ(out.size(), in.size()) << factor;
        for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], in[i]) << factor << " sample " << i;
        // Consecutive records: each starts where the last ended, at start + n / rate.
        int64_t n = 0;
        for (const PackedRecord& r : c.Info) {
            int64_t exact = start + static_cast<int64_t>(static_cast<__int128>(n) * 512 * 1000000000LL / (44100 * factor));
            EXPECT_EQ(r.StartNs, exact);
            n += r.Samples;
            EXPECT_EQ(r.EndNs, start + static_cast<int64_t>(static_cast<__int128>(n) * 512 * 1000000000LL / (44100 * factor)));
        }
        PackerFree(&p);
    }
}

TEST(RecordPacker, NoRecordHoldsSamplesOfTwoDays) {
    for (bool split : {true, false}) {
        Collected c;
        RecordPacker p;
        ASSERT_TRUE(PackerInit(&p, Code(), StationSampleRate(1), 4096, split, Collect, &c));
        p.TimingQuality = 100;
        const int64_t midnight = 1797120000LL * 1000000000LL;  // 2026-12-13T00:00:00Z
        PackerStartSegment(&p, midnight - 3 * 1000000000LL - 1);
        std::vector<int16_t> in = Signal(3000, 7);
        for (size_t i = 0; i < in.size(); i += 4) PackerAdd(&p, in.data() + i, 4);
        PackerFlush(&p);
        // A record crosses midnight when its first sample is before and its last after.
        int crossing = 0;
        int64_t n = 0;
        for (const PackedRecord& r : c.Info) {
            n += r.Samples;
            if (r.StartNs < midnight && PackerSampleTimeNs(&p, n - 1) >= midnight) ++crossing;
        }
        EXPECT_EQ(crossing, split ? 0 : 1);
        ASSERT_EQ(Unpack(c, p).size(), in.size());
        if (split) {
            // The first record of the day begins with the day's first sample.
            size_t k = 0;
            while (c.Info[k].StartNs < midnight) ++k;
            int64_t firstIndex = 0;
            for (size_t j = 0; j < k; ++j) firstIndex += c.Info[j].Samples;
            EXPECT_GE(c.Info[k].StartNs, midnight);
            EXPECT_LT(PackerSampleTimeNs(&p, firstIndex - 1), midnight);
        }
        PackerFree(&p);
    }
}

}  // namespace
