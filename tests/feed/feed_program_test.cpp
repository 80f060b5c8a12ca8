// The station program with its data feed on, across midnight: the SDS archive read back
// by an independent reader (mseed2sac) against the SUDS data files, the packet ring's
// live records against the same samples, and the converter's archive against the live one.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <libmseed.h>
#include <map>
#include <string>
#include <vector>

#include "feed/packet_ring.h"
#include "feed/sds_archive.h"
#include "output/suds_reader.h"

namespace fs = std::filesystem;

namespace {

std::string BuildDir() {
    const char* env = getenv("ORVEX_BUILD_DIR");
    return env != nullptr && *env ? env : ORVEX_BUILD_DIR;
}

int Shell(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    std::string text;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
    const int status = pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A SAC file as mseed2sac writes it (host byte order): start and samples.
struct Sac {
    int Year = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
    float Begin = 0, Delta = 0;
    std::vector<float> Samples;
};

Sac ReadSac(const fs::path& path) {
    std::vector<uint8_t> b = ReadBytes(path);
    Sac s;
    if (b.size() < 632) return s;
    auto f = [&](int i) { float v; memcpy(&v, b.data() + 4 * i, 4); return v; };
    auto n = [&](int i) { int32_t v; memcpy(&v, b.data() + 280 + 4 * i, 4); return v; };
    s.Delta = f(0);
    s.Begin = f(5);
    s.Year = n(0), s.Day = n(1), s.Hour = n(2), s.Minute = n(3), s.Second = n(4), s.Millisecond = n(5);
    int npts = n(9);
    for (int i = 0; i < npts && 632 + 4 * static_cast<size_t>(i) + 4 <= b.size(); ++i) s.Samples.push_back(f(158 + i));
    return s;
}

// libmseed's view of one 512-byte record.
struct Unpacked {
    int64_t StartUs = 0;
    std::vector<int32_t> Samples;
    std::string Source;
};

Unpacked Unpack(const uint8_t* record) {
    std::vector<char> copy(record, record + 512);
    MSRecord* msr = nullptr;
    Unpacked u;
    if (msr_unpack(copy.data(), 512, &msr, 1, 0) != MS_NOERROR || msr == nullptr) return u;
    u.StartUs = msr_starttime(msr);
    const auto* s = static_cast<const int32_t*>(msr->datasamples);
    u.Samples.assign(s, s + msr->numsamples);
    u.Source = std::string(msr->network) + "." + msr->station + "." + msr->location + "." + msr->channel;
    msr_free(&msr);
    return u;
}

class FeedProgram : public ::testing::Test {
protected:
    fs::path Dir;
    void SetUp() override {
        char pattern[] = "/tmp/orvex-feed-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
        fs::create_directories(Dir / "c/rezu/pni");
        fs::copy_file(fs::path(ORVEX_SOURCE_DIR) / "tests/shell/fixtures/station.inp", Dir / "c/rezu/pni/uno.inp");
        ASSERT_EQ(Shell(Cd() + BuildDir() + "/orvex-convert --root c >/dev/null"), 0);
    }
    void TearDown() override { fs::remove_all(Dir); }
    std::string Cd() const { return "cd " + Dir.string() + " && "; }

    // The samples of every station in the SUDS data files, in time order.
    std::map<std::string, std::vector<int16_t>> SudsSamples(std::vector<std::string>* files) {
        std::map<std::string, std::vector<int16_t>> samples;
        std::vector<std::pair<double, std::string>> ordered;
        for (auto& e : fs::recursive_directory_iterator(Dir / "c/rezu")) {
            std::string ext = e.path().extension().string();
            if (ext != ".DEM" && ext != ".dem") continue;
            SudsFileContents file;
            EXPECT_EQ(ReadSudsFile(e.path().c_str(), &file), 0) << e.path();
            ordered.emplace_back(file.Records.empty() ? 0 : file.Records.front().StartTime, e.path().string());
        }
        std::sort(ordered.begin(), ordered.end());
        for (auto& [t, path] : ordered) {
            files->push_back(path);
            SudsFileContents file;
            ReadSudsFile(path.c_str(), &file);
            for (const SudsRecordInfo& r : file.Records)
                for (int c = 0; c < r.ChannelCount; ++c)
                    for (int j = 0; j < r.BlockSize; ++j)
                        samples[file.Stations[static_cast<size_t>(c)]].push_back(RecordSample(file, r, c, j));
        }
        return samples;
    }
};

// Sixteen records of 128 samples (32 buffers each) from 23:59:50 on: ten seconds before
// midnight, fourteen after.
TEST_F(FeedProgram, ArchiveRingAndConverterCarryTheSudsSamplesAcrossMidnight) {
    const int records = 16, perRecord = 128;
    const double seconds = records * 32 * 2048 / 44100.0 + 1e-6;
    char synth[256];
    snprintf(synth, sizeof synth, "/orvex-synth --seconds %.9f --seed 3 --pni c/rezu/pni/uno.pni --kind noise:3 in.wav >/dev/null",
             seconds);
    ASSERT_EQ(Shell(Cd() + BuildDir() + synth), 0);
    std::string err;
    ASSERT_EQ(Shell(Cd() + BuildDir() + "/orvex --root c --capture wav:in.wav --playback null --headless --fast --run"
                    " --clock-start 2026-12-12T23:59:50Z --sds sds --ring ring --ring-size 1M 2>&1", &err), 0) << err;
    EXPECT_NE(err.find("network code XX"), std::string::npos) << err;

    std::vector<std::string> sudsFiles;
    auto suds = SudsSamples(&sudsFiles);
    ASSERT_EQ(suds.size(), 10u);
    const int64_t midnightUs = 1797120000LL * 1000000;

    for (auto& [station, expected] : suds) {
        ASSERT_EQ(expected.size(), static_cast<size_t>(records * perRecord)) << station;
        const std::string id = "XX." + station + "..EHZ";
        fs::path days[2] = {Dir / "sds/2026/XX" / station / "EHZ.D" / (id + ".D.2026.346"),
                            Dir / "sds/2026/XX" / station / "EHZ.D" / (id + ".D.2026.347")};
        for (const fs::path& day : days) {
            ASSERT_TRUE(fs::exists(day)) << day;
            EXPECT_EQ(fs::file_size(day) % 512, 0u) << day;
        }
        // The independent reader makes one trace of both days: no gap, no overlap.
        fs::path sac = Dir / ("sac-" + station);
        fs::create_directories(sac);
        ASSERT_EQ(Shell("cd " + sac.string() + " && mseed2sac " + days[0].string() + " " + days[1].string() +
                        " >/dev/null 2>&1"), 0);
        std::vector<fs::path> traces;
        for (auto& e : fs::directory_iterator(sac)) traces.push_back(e.path());
        ASSERT_EQ(traces.size(), 1u) << station << ": the archive has a gap or an overlap";
        Sac trace = ReadSac(traces[0]);
        EXPECT_EQ(trace.Year, 2026);
        EXPECT_EQ(trace.Day, 346);
        EXPECT_EQ(trace.Hour * 3600 + trace.Minute * 60 + trace.Second, 23 * 3600 + 59 * 60 + 50);
        EXPECT_EQ(trace.Millisecond, 0);
        EXPECT_FLOAT_EQ(trace.Delta, 128.0f / 11025.0f);
        ASSERT_EQ(trace.Samples.size(), expected.size()) << station;
        for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(trace.Samples[i], expected[i]) << station << " " << i;

        // The day's last record ends before midnight; the next day's file starts after it.
        std::vector<uint8_t> before = ReadBytes(days[0]), after = ReadBytes(days[1]);
        Unpacked last = Unpack(before.data() + before.size() - 512);
        int64_t periodUs = 128LL * 1000000 / 11025;
        EXPECT_LT(last.StartUs + static_cast<int64_t>(last.Samples.size() - 1) * periodUs, midnightUs);
        EXPECT_GE(Unpack(after.data()).StartUs, midnightUs);
        EXPECT_LT(Unpack(after.data()).StartUs, midnightUs + periodUs + 1);
    }

    // The ring: live records of at most about a second, the same samples in order.
    std::string error;
    ASSERT_TRUE(RingOpen((Dir / "ring").c_str(), 1024 * 1024 / RingSlotBytes(), &error)) << error;
    EXPECT_EQ(RingOldestSequence(), 0u);
    std::map<std::string, std::vector<int32_t>> live;
    RingPacket packet;
    for (uint64_t s = 0; s < RingNextSequence(); ++s) {
        ASSERT_TRUE(RingRead(s, &packet)) << s;
        Unpacked u = Unpack(packet.Record);
        EXPECT_EQ(u.Source, packet.StreamId);
        EXPECT_EQ(u.StartUs, (packet.StartNs + 500) / 1000);
        EXPECT_LE(packet.EndNs - packet.StartNs, 1000000000LL + 2048LL * 1000000000 / 44100);
        auto& samples = live[packet.StreamId];
        samples.insert(samples.end(), u.Samples.begin(), u.Samples.end());
    }
    RingClose();
    ASSERT_EQ(live.size(), 10u);
    for (auto& [station, expected] : suds) {
        const auto& got = live["XX." + station + "..EHZ"];
        ASSERT_EQ(got.size(), expected.size()) << station;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin())) << station;
    }

    // The converter: the same files and records. The data files stamp records to the
    // centisecond, and this replay starts on a whole one, so the timelines agree too;
    // only the timing quality differs (the files do not say how the clock was kept).
    std::string list;
    for (const std::string& f : sudsFiles) list += " " + f;
    ASSERT_EQ(Shell(Cd() + BuildDir() + "/orvex-suds mseed" + list + " --out conv >/dev/null"), 0);
    std::vector<std::string> liveFiles, convFiles;
    for (auto& e : fs::recursive_directory_iterator(Dir / "sds"))
        if (e.is_regular_file()) liveFiles.push_back(fs::relative(e.path(), Dir / "sds").string());
    for (auto& e : fs::recursive_directory_iterator(Dir / "conv"))
        if (e.is_regular_file()) convFiles.push_back(fs::relative(e.path(), Dir / "conv").string());
    std::sort(liveFiles.begin(), liveFiles.end());
    std::sort(convFiles.begin(), convFiles.end());
    ASSERT_EQ(convFiles, liveFiles);
    for (const std::string& f : liveFiles) {
        std::vector<uint8_t> a = ReadBytes(Dir / "sds" / f), b = ReadBytes(Dir / "conv" / f);
        ASSERT_EQ(a.size(), b.size()) << f;
        for (size_t r = 0; r < a.size(); r += 512) {
            int64_t d = Unpack(b.data() + r).StartUs - Unpack(a.data() + r).StartUs;
            EXPECT_EQ(d, 0) << f << " record " << r / 512;
            EXPECT_EQ(a[r + 60], 100);  // signal clock
            EXPECT_EQ(b[r + 60], 0);
            a[r + 60] = b[r + 60] = 0;
        }
        EXPECT_TRUE(a == b) << f;
    }
}

// A stop in the middle of a record: the data file drops the unfinished record, the feed
// keeps its samples (those made from recorded audio only). Live records at a latency of
// 0.25 s are closed with the buffer in which their first sample turns 0.25 s old.
TEST_F(FeedProgram, StopInTheMiddleOfARecordKeepsTheFeedsSamples) {
    // 43 full buffers and 136 frames: one record of 128 samples for the data file, 172
    // samples (4 per full buffer) for the feed.
    ASSERT_EQ(Shell(Cd() + BuildDir() + "/orvex-synth --seconds 2 --seed 5 --pni c/rezu/pni/uno.pni in.wav >/dev/null"), 0);
    ASSERT_EQ(Shell(Cd() + BuildDir() + "/orvex --root c --capture wav:in.wav --playback null --headless --fast --run"
                    " --clock-start 2026-12-12T10:00:00Z --network GE --sds sds --ring ring --ring-size 1M --latency 0.25"
                    " 2>/dev/null"), 0);
    std::vector<std::string> files;
    auto suds = SudsSamples(&files);
    ASSERT_EQ(suds.size(), 10u);
    for (auto& [station, expected] : suds) {
        ASSERT_EQ(expected.size(), 128u);
        std::vector<uint8_t> bytes = ReadBytes(Dir / "sds/2026/GE" / station / "EHZ.D" / ("GE." + station + "..EHZ.D.2026.346"));
        std::vector<int32_t> got;
        for (size_t r = 0; r + 512 <= bytes.size(); r += 512) {
            Unpacked u = Unpack(bytes.data() + r);
            got.insert(got.end(), u.Samples.begin(), u.Samples.end());
        }
        ASSERT_EQ(got.size(), 172u) << station;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin())) << station;
    }
    std::string error;
    ASSERT_TRUE(RingOpen((Dir / "ring").c_str(), 1024 * 1024 / RingSlotBytes(), &error)) << error;
    std::map<std::string, std::vector<int64_t>> spans;
    RingPacket packet;
    for (uint64_t s = 0; s < RingNextSequence(); ++s) {
        ASSERT_TRUE(RingRead(s, &packet));
        spans[packet.StreamId].push_back(packet.EndNs - packet.StartNs);
    }
    RingClose();
    ASSERT_EQ(spans.size(), 10u);
    const int64_t buffer = 2048LL * 1000000000 / 44100;
    for (auto& [id, list] : spans) {
        ASSERT_EQ(list.size(), 8u) << id;  // 172 samples at 21 or 22 a record, the last one short
        for (size_t i = 0; i + 1 < list.size(); ++i) {
            EXPECT_GE(list[i], 250000000 - buffer) << id << " " << i;
            EXPECT_LE(list[i], 250000000 + buffer) << id << " " << i;
        }
    }
}

TEST_F(FeedProgram, InvalidCodesAndOptionsAreRefusedBeforeAnythingIsWritten) {
    struct Case { std::string options; std::string inpEdit; const char* message; };
    const Case cases[] = {
        {"--sds sds --network XYZ", "", "data feed: invalid network code 'XYZ'"},
        {"--sds sds --network xx", "", "data feed: invalid network code 'xx'"},
        {"--sds sds --stream-map nomap", "", "nomap: cannot read the stream map"},
        {"--ring ring --ring-size 100", "", "--ring-size takes a size"},
        {"--sds sds --latency 0", "", "--latency takes 0.05 to 60 seconds"},
        {"--sds sds", "s/StName=NOR2;/StName=N_2;/", "channel 2: invalid station code 'N_2'"},
        {"--sds sds", "s/StName=NOR2;/StName=NOR1;/", "channels 1 and 2 would both be XX.NOR1..EHZ"},
    };
    ASSERT_EQ(Shell(Cd() + BuildDir() + "/orvex-synth --seconds 0.2 --pni c/rezu/pni/uno.pni in.wav >/dev/null"), 0);
    for (const Case& c : cases) {
        if (!c.inpEdit.empty()) {
            ASSERT_EQ(Shell(Cd() + "sed -i '" + c.inpEdit + "' c/rezu/pni/uno.inp && " + BuildDir() +
                            "/orvex-convert --root c >/dev/null"), 0);
        }
        std::string err;
        EXPECT_EQ(Shell(Cd() + BuildDir() + "/orvex --root c --capture wav:in.wav --playback null --headless --fast --run " +
                        c.options + " 2>&1", &err), 2) << c.options;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.options << ": " << err;
        EXPECT_FALSE(fs::exists(Dir / "sds")) << c.options;
        EXPECT_FALSE(fs::exists(Dir / "ring")) << c.options;
        fs::copy_file(fs::path(ORVEX_SOURCE_DIR) / "tests/shell/fixtures/station.inp", Dir / "c/rezu/pni/uno.inp",
                      fs::copy_options::overwrite_existing);
        ASSERT_EQ(Shell(Cd() + BuildDir() + "/orvex-convert --root c >/dev/null"), 0);
    }
}

// Two stations appending to one ring would overwrite each other's packets.
TEST_F(FeedProgram, RingInUseByAnotherProcessIsRefused) {
    std::string error;
    ASSERT_TRUE(RingOpen((Dir / "ring").c_str(), 64, &error)) << error;
    ASSERT_EQ(Shell(Cd() + BuildDir() + "/orvex-synth --seconds 0.2 --pni c/rezu/pni/uno.pni in.wav >/dev/null"), 0);
    std::string err;
    EXPECT_EQ(Shell(Cd() + BuildDir() + "/orvex --root c --capture wav:in.wav --playback null --headless --fast --run"
                    " --ring ring --ring-size 64K 2>&1", &err), 2);
    EXPECT_NE(err.find("packets.ring: the packet ring is in use by another process"), std::string::npos) << err;
    RingClose();
    EXPECT_EQ(Shell(Cd() + BuildDir() + "/orvex --root c --capture wav:in.wav --playback null --headless --fast --run"
                    " --ring ring --ring-size 64K 2>&1", &err), 0) << err;
}

TEST(SdsArchive, TornFileIsCutBackToItsLastWholeRecordBeforeAppending) {
    char pattern[] = "/tmp/orvex-sds-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path dir = pattern;
    StreamCode code{};
    strcpy(code.Network, "XX");
    strcpy(code.Station, "ABC");
    strcpy(code.Channel, "EHZ");
    const int64_t t = 1797076800LL * 1000000000LL;
    fs::path file = dir / SdsRelativePath(code, t);
    EXPECT_EQ(SdsRelativePath(code, t), "2026/XX/ABC/EHZ.D/XX.ABC..EHZ.D.2026.346");
    fs::create_directories(file.parent_path());
    std::vector<uint8_t> whole(512, 'a'), torn(300, 'b'), next(512, 'c');
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<char*>(whole.data()), 512);
        out.write(reinterpret_cast<char*>(torn.data()), 300);
    }
    std::string error;
    ASSERT_TRUE(SdsOpen(dir.c_str(), &error)) << error;
    ASSERT_TRUE(SdsAppend(code, t, next.data()));
    SdsClose();
    std::vector<uint8_t> bytes = ReadBytes(file);
    ASSERT_EQ(bytes.size(), 1024u);
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), bytes.begin()));
    EXPECT_TRUE(std::equal(next.begin(), next.end(), bytes.begin() + 512));
    fs::remove_all(dir);
}

}  // namespace
