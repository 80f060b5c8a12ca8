// Files the station and its tools read that nobody vouches for: sound files played as the
// alarm, data files shown by orvex-suds. The fuzz targets' seeds and every input they
// ever crashed on are replayed here.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "audio/engine.h"
#include "output/suds_layout.h"
#include "output/suds_reader.h"
#include "output/suds_text.h"
#include "platform/backends/wave_file.h"
#include "platform/paths.h"
#include "station_program.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> FuzzInputs(const std::string& target)
{
    std::vector<fs::path> files;
    for (const char* kind : {"seeds", "regressions"}) {
        const fs::path dir = fs::path(ORVEX_SOURCE_DIR) / "fuzz" / kind / target;
        if (!fs::exists(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
}

TEST(HostileFiles, SudsFuzzInputsReadBackInsideTheFile)
{
    const auto inputs = FuzzInputs("suds");
    ASSERT_FALSE(inputs.empty());
    FILE* sink = fopen("/dev/null", "w");
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.string());
        SudsFileContents file;
        file.Bytes = ReadBytes(input.string());
        ParseSudsBytes(&file);
        for (const SudsRecordInfo& record : file.Records)
            EXPECT_LE(record.Offset + SUDS_RECORD_HEADER_BYTES + 2L * record.ChannelCount * record.BlockSize,
                      static_cast<long>(file.Bytes.size()));
        PrintSudsInfo(sink, input.c_str(), file);
        PrintSudsDump(sink, file);
    }
    fclose(sink);
}

TEST(HostileFiles, WavFuzzInputsAreReadWithinTheirBytes)
{
    const auto inputs = FuzzInputs("wav");
    ASSERT_FALSE(inputs.empty());
    std::vector<char> block(POOL_BUFFER_BYTES);
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.string());
        const uint64_t size = fs::file_size(input);
        FILE* file = fopen(input.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        WavFileInfo info;
        std::string error;
        if (ReadWavHeader(file, &info, &error)) {
            EXPECT_LE(info.DataOffset + info.DataBytes, size);
        }
        fclose(file);

        WAVEHDR header{};
        header.lpData = block.data();
        uint64_t played = 0;
        SetDriveRoot("/");
        if (PlayFile(PLAY_OPEN, input.c_str(), nullptr) == ENGINE_OK)
            while (PlayFile(PLAY_READ, nullptr, &header) == ENGINE_OK && played <= size) played += header.dwBufferLength;
        PlayFile(PLAY_CLOSE, nullptr, nullptr);
        EXPECT_LE(played, size);
    }
}

// A data file made by hand, layout as the station writes it.
std::vector<uint8_t> SudsFile(int channelHeaders, int16_t recordChannels, int32_t dataBytes, double time)
{
    std::vector<uint8_t> bytes;
    uint8_t header[SUDS_CHANNEL_HEADER_BYTES];
    EncodeChannelHeader("STA", header);
    for (int c = 0; c < channelHeaders; ++c) bytes.insert(bytes.end(), header, header + sizeof header);
    uint8_t record[SUDS_RECORD_HEADER_BYTES];
    EncodeRecordHeader(time, recordChannels, 86.1328125f, 1, record);
    PutInt32(record + 8, dataBytes);
    bytes.insert(bytes.end(), record, record + sizeof record);
    bytes.resize(bytes.size() + static_cast<size_t>(dataBytes > 0 ? dataBytes : 0), 0);
    return bytes;
}

TEST_F(StationProgram, OrvexSudsShowsHostileTimesAndCountsAndRoundsWithCarry)
{
    struct Case {
        const char* What;
        std::vector<uint8_t> Bytes;
        int Status;
        const char* Shows;
    } cases[] = {
        {"a time that is not a number", SudsFile(1, 1, 2, std::nan("")), 0, "first record: (not a time: nan)"},
        {"a time beyond the calendar", SudsFile(1, 1, 2, 1e300), 0, "first record: (not a time: 1e+300)"},
        // 65514 headers make the 16-bit count -22: the record then announces -44 bytes.
        {"more channel headers than the count holds", SudsFile(65514, -22, -44, 1796983200.0), 1,
         "record does not match the channel headers"},
        {"a fraction that rounds up into the next second", SudsFile(1, 1, 2, 1796983199.9996), 0,
         "first record: 2026-12-11T10:00:00.000Z"},
        {"a fraction that stays", SudsFile(1, 1, 2, 1796983199.9994), 0, "first record: 2026-12-11T09:59:59.999Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        WriteBytes(dir + "/file.dem", c.Bytes);
        std::string output;
        EXPECT_EQ(Shell("timeout 20 " + BuildDir() + "/orvex-suds info " + dir + "/file.dem", &output), c.Status)
            << output;
        EXPECT_NE(output.find(c.Shows), std::string::npos) << output;
    }
}

// The alarm sound is played at the first event; a sismo.wav the station cannot use keeps
// its box, and the log says which file and why.
TEST_F(StationProgram, UnusableAlarmSoundIsNamedWithTheReason)
{
    auto wav = [](uint32_t rate, uint16_t bits, uint16_t tag, uint32_t announced, uint32_t present) {
        std::vector<uint8_t> b;
        auto u32 = [&b](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i))); };
        auto u16 = [&b](uint16_t v) { b.push_back(static_cast<uint8_t>(v)); b.push_back(static_cast<uint8_t>(v >> 8)); };
        b = {'R', 'I', 'F', 'F'};
        u32(36 + announced);
        for (char ch : std::string("WAVEfmt ")) b.push_back(static_cast<uint8_t>(ch));
        u32(16), u16(tag), u16(2), u32(rate), u32(rate * 2 * bits / 8), u16(static_cast<uint16_t>(2 * bits / 8)), u16(bits);
        for (char ch : std::string("data")) b.push_back(static_cast<uint8_t>(ch));
        u32(announced);
        b.resize(b.size() + present, 0);
        return b;
    };
    struct Case {
        const char* What;
        std::vector<uint8_t> Sound;
        const char* Box;
        const char* Reason;
    } cases[] = {
        {"truncated", wav(44100, 16, 1, 40000, 1000), "[Error Messages] Failed to read data chunk!",
         "[ORVEX] sound file sismo.wav: truncated: 39000 bytes of its data chunk are missing"},
        {"another rate", wav(22050, 16, 1, 4000, 4000), "",
         "[ORVEX] sound file sismo.wav: 22050 Hz, while the capture runs at 44100 Hz"},
        {"not PCM", wav(44100, 32, 3, 4000, 4000), "[Error Messages] UnSupported Wave Format!",
         "[ORVEX] sound file sismo.wav: format tag 0x0003, not PCM"},
        {"not 16-bit", wav(44100, 12, 1, 4000, 4000), "",
         "[ORVEX] sound file sismo.wav (44100 Hz, 2 channels, 12-bit): the playback device is in use or cannot play it"},
    };
    Configure({{"EventAlertBell=OFF;", "EventAlertBell=ON;"}});
    WriteTelemetry(36, "quake");  // an event from 30 s on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        WriteBytes(dir + "/sismo.wav", c.Sound);
        std::string output;
        EXPECT_EQ(RunStation("--capture wav:in.wav --fast --run --clock-start 2026-12-11T10:00:00Z", "",
                             &output),
                  0);
        const auto log = Log();
        ASSERT_GE(CountContaining(log, c.Reason), 1) << output;
        if (*c.Box) {
            EXPECT_EQ(CountContaining(log, c.Box), CountContaining(log, c.Reason)) << output;
        }
    }
}

// A recording given as the line input that the station cannot take is refused at start,
// and one that is cut short is played as far as it goes: both named with the reason.
TEST_F(StationProgram, CaptureFileProblemsAreNamedWithTheReason)
{
    Configure();
    auto header = [](uint32_t rate, uint16_t bits, uint32_t announced) {
        std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
        auto u32 = [&b](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i))); };
        auto u16 = [&b](uint16_t v) { b.push_back(static_cast<uint8_t>(v)); b.push_back(static_cast<uint8_t>(v >> 8)); };
        u16(1), u16(2), u32(rate), u32(rate * 2 * bits / 8), u16(static_cast<uint16_t>(2 * bits / 8)), u16(bits);
        b.insert(b.end(), {'d', 'a', 't', 'a'});
        u32(announced);
        return b;
    };
    struct Case {
        const char* What;
        std::vector<uint8_t> File;
        int Status;
        const char* Said;
    } cases[] = {
        {"another rate", header(22050, 16, 0), 2,
         "[ORVEX] capture file in.wav holds 22050 Hz, 2 channels, 16-bit PCM; the line input takes 44100 Hz"},
        {"not 16-bit", header(44100, 8, 0), 2,
         "[ORVEX] capture file in.wav holds 44100 Hz, 2 channels, 8-bit PCM; the line input takes 44100 Hz"},
        {"truncated", header(44100, 16, 4000000), 0,
         "[ORVEX] capture file in.wav is truncated: its data chunk announces 4000000 bytes, 81920 are there"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.Status == 0) c.File.resize(c.File.size() + 81920, 0);
        WriteBytes(dir + "/in.wav", c.File);
        std::string output;
        EXPECT_EQ(RunStation("--capture wav:in.wav --fast --run --clock-start 2026-12-11T10:00:00Z", "", &output),
                  c.Status)
            << output;
        EXPECT_EQ(CountContaining(Log(), c.Said), 1) << output;
    }
}

}  // namespace
