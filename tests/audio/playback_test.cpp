#include <cstring>

#include "engine_fixture.h"

namespace {

class Playback : public EngineTest {
protected:
    std::string FilePath() const { return Dir + "/play.wav"; }
    void WriteFile(const std::vector<Chunk>& chunks, const char* form = "WAVE") {
        WriteBytes(FilePath(), RiffFile(chunks, form));
    }
    int Open() { return PlaybackOpen(WAVE_MAPPER, FilePath().c_str()); }
};

}  // namespace

// PLAY_READ gives the data in blocks of 8192 bytes and a short last block, zero beyond
// what was read, and then the end of the data (also once the file is closed).
TEST_F(Playback, ReadsBlocksWithZeroFillAndThenTheEnd) {
    const Bytes samples = Pattern(20000);
    WriteFile({FormatChunk(1, 1, 22050, 16), DataChunk(samples)});
    ASSERT_EQ(PlayFile(PLAY_OPEN, FilePath().c_str(), nullptr), ENGINE_OK);
    std::vector<char> block(POOL_BUFFER_BYTES);
    WAVEHDR h{block.data(), 0, 0, 0, 0, 1, nullptr, 0};
    size_t offset = 0;
    for (DWORD expected : {8192u, 8192u, 3616u}) {
        std::memset(block.data(), 0x5A, block.size());
        ASSERT_EQ(PlayFile(PLAY_READ, nullptr, &h), ENGINE_OK);
        ASSERT_EQ(h.dwBufferLength, expected);
        EXPECT_EQ(std::memcmp(block.data(), samples.data() + offset, expected), 0);
        for (size_t i = expected; i < block.size(); ++i) ASSERT_EQ(block[i], 0) << i;
        offset += expected;
    }
    EXPECT_EQ(PlayFile(PLAY_READ, nullptr, &h), ENGINE_END_OF_DATA);
    EXPECT_EQ(PlayFile(PLAY_CLOSE, nullptr, nullptr), ENGINE_OK);
    EXPECT_EQ(PlayFile(PLAY_READ, nullptr, &h), ENGINE_END_OF_DATA) << "no file: no data";
    EXPECT_TRUE(Boxes().empty());
}

// Each malformed file fails the open with its own message, after a line naming the file
// and the reason; the pool is freed and the device never opened.
TEST_F(Playback, MalformedFilesFailWithTheirOwnMessage) {
    struct Case {
        Bytes File;
        const char* Reason;
        const char* Box;
    } cases[] = {
        {RiffFile({DataChunk(Pattern(100)), FormatChunk(1, 2, 44100, 16)}), "no data chunk after its format chunk",
         "[Error Messages] Bad Format in Wave file!"},
        {RiffFile({FormatChunk(1, 2, 44100, 16), DataChunk(Pattern(100))}, "AVI "), "not a RIFF WAVE file",
         "[Error Messages] Bad Wave Format!"},
        {RiffFile({FormatChunk(3, 2, 44100, 32), DataChunk(Pattern(100))}), "format tag 0x0003, not PCM",
         "[Error Messages] UnSupported Wave Format!"},
        {RiffFile({FormatChunk(1, 2, 44100, 16), DataChunk({})}), "its data chunk is empty",
         "[Error Messages] No wave data!"},
        {RiffFile({{"LIST", Pattern(30)}, DataChunk(Pattern(100))}), "no format chunk",
         "[Error Messages] Bad Riff Format!"},
        {Bytes{'R', 'I'}, "empty or unreadable", "[Error Messages] Cannot read file!"},
    };
    for (const Case& c : cases) {
        SetUp();
        WriteBytes(FilePath(), c.File);
        EXPECT_EQ(Open(), ENGINE_FAILED);
        EXPECT_EQ(Boxes(), (std::vector<std::string>{"[ORVEX] sound file " + FilePath() + ": " + c.Reason, c.Box}));
        EXPECT_FALSE(Engine.PlaybackDeviceOpen);
        EXPECT_FALSE(Engine.PlaybackPool.Allocated);
    }
    SetUp();
    EXPECT_EQ(PlaybackOpen(WAVE_MAPPER, (Dir + "/absent.wav").c_str()), ENGINE_FAILED);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"[ORVEX] sound file " + Dir + "/absent.wav: No such file or directory",
                                                 "[Error Messages] Cannot read file!"}));
}

// A 16-byte fmt chunk is accepted: its format is what GetPlaybackFormat reports.
TEST_F(Playback, SixteenByteFormatChunkIsAccepted) {
    UsePlaybackSink();
    WriteFile({FormatChunk(1, 1, 11025, 8, false), DataChunk(Pattern(500))});
    FormatDesc f{};
    EXPECT_EQ(GetPlaybackFormat(&f), ENGINE_FAILED) << "nothing open yet";
    ASSERT_EQ(Open(), ENGINE_OK);
    ASSERT_EQ(GetPlaybackFormat(&f), ENGINE_OK);
    EXPECT_EQ(f.Channels, 1);
    EXPECT_EQ(f.BitsPerSample, 8);
    EXPECT_EQ(f.SamplesPerSec, 11025u);
    EXPECT_EQ(PlaybackClose(), ENGINE_OK);
    EXPECT_FALSE(Engine.PlaybackPool.Allocated);
}

// A whole playback: priming queues what the file fills (stopping at the end of data),
// the refills follow, the last buffer back closes the file with one 953 (1, 1), and
// the wav: sink has received exactly the file's sample data.
TEST_F(Playback, PlaysTheWholeFileAndEndsWithOneNotification) {
    struct Case {
        size_t DataBytes;
        int Primed;
        int EndOfDataAfterStart;
    } cases[] = {{3 * 8192 - 100, 3, 1}, {64 * 8192, 64, 0}, {70 * 8192 + 1, 64, 0}};
    UsePlaybackSink();
    for (const Case& c : cases) {
        SetUp();
        const Bytes samples = Pattern(c.DataBytes);
        WriteFile({FormatChunk(1, 2, 44100, 16), DataChunk(samples)});
        ASSERT_EQ(Open(), ENGINE_OK);
        ASSERT_EQ(PlaybackStart(), ENGINE_OK);
        EXPECT_EQ(Engine.PlaybackOutstanding, c.Primed);
        EXPECT_EQ(Engine.PlaybackEndOfData, c.EndOfDataAfterStart);
        EXPECT_EQ(Open(), ENGINE_FAILED) << "a second playback is refused while one runs";
        RunOut();
        auto notes = PostedOf(MM_MCINOTIFY);
        ASSERT_EQ(notes.size(), 1u) << c.DataBytes;
        EXPECT_EQ(notes[0].WParam, MCI_NOTIFY_SUCCESSFUL);
        EXPECT_EQ(notes[0].LParam, 1);
        EXPECT_FALSE(Engine.Playing);
        EXPECT_EQ(Engine.PlaybackOutstanding, 0);
        EXPECT_EQ(PlaybackClose(), ENGINE_OK);
        EXPECT_EQ(ReadBytes(SinkPath()), RiffFile({FormatChunk(1, 2, 44100, 16, false), DataChunk(samples)}));
        EXPECT_TRUE(Boxes().empty());
    }
}

// A stop during playback: nothing is refilled after the reset and exactly one 953
// follows; the sink holds only what was played before the stop.
TEST_F(Playback, StopRefillsNothingAndNotifiesOnce) {
    UsePlaybackSink();
    const Bytes samples = Pattern(100 * 8192);
    WriteFile({FormatChunk(1, 2, 44100, 16), DataChunk(samples)});
    ASSERT_EQ(Open(), ENGINE_OK);
    ASSERT_EQ(PlaybackStart(), ENGINE_OK);
    Step();
    Step();
    ASSERT_EQ(PlaybackStop(), ENGINE_OK);
    EXPECT_FALSE(Engine.Playing);
    RunOut();
    EXPECT_EQ(PostedOf(MM_MCINOTIFY).size(), 1u);
    EXPECT_EQ(Engine.PlaybackOutstanding, 0);
    EXPECT_EQ(PlaybackStop(), ENGINE_FAILED);
    EXPECT_EQ(PlaybackClose(), ENGINE_OK);
    Bytes played(samples.begin(), samples.begin() + 2 * 8192);
    EXPECT_EQ(ReadBytes(SinkPath()), RiffFile({FormatChunk(1, 2, 44100, 16, false), DataChunk(played)}));
}

// A start that fails while priming: its message, the file closed, the buffers already
// written handed back before the caller's close frees the pool, and their completions
// reach nothing. A closed-right-after-open playback leaves nothing either.
TEST_F(Playback, FailedStartAndEarlyCloseLeaveNothingBehind) {
    struct Case {
        WaveCall Fails;
        const char* Box;
    } cases[] = {{WAVE_CALL_OUT_WRITE, "[Error Messages] Cannot Start Wave Out device!"},
                 {WAVE_CALL_OUT_PREPARE, "[Error Messages] WaveOutPrepareHeader Error"}};
    UsePlaybackSink();
    WriteFile({FormatChunk(1, 2, 44100, 16), DataChunk(Pattern(20 * 8192))});
    for (const Case& c : cases) {
        SetUp();
        ASSERT_EQ(Open(), ENGINE_OK);
        FailWaveCallAfter(c.Fails, 5);
        EXPECT_EQ(PlaybackStart(), ENGINE_FAILED);
        ClearWaveFaults();
        EXPECT_EQ(Boxes(), std::vector<std::string>{c.Box});
        EXPECT_EQ(PlaybackClose(), ENGINE_OK);
        RunOut();
        EXPECT_TRUE(PostedOf(MM_MCINOTIFY).empty());
    }
    SetUp();
    ASSERT_EQ(Open(), ENGINE_OK);
    EXPECT_EQ(PlaybackClose(), ENGINE_OK);
    EXPECT_FALSE(Engine.PlaybackPool.Allocated);
    ASSERT_EQ(Open(), ENGINE_OK) << "device and file were closed";
    ASSERT_EQ(PlaybackStart(), ENGINE_OK);
    RunOut();
    EXPECT_EQ(PostedOf(MM_MCINOTIFY).size(), 1u);
}

// A requeue the device refuses: its message, the file closed; the buffers still queued
// come back, find no more data, and the playback ends with one 953.
TEST_F(Playback, RefusedRefillClosesTheFileAndTheRestDrain) {
    UsePlaybackSink();
    WriteFile({FormatChunk(1, 2, 44100, 16), DataChunk(Pattern(100 * 8192))});
    ASSERT_EQ(Open(), ENGINE_OK);
    FailWaveCallAfter(WAVE_CALL_OUT_WRITE, 64 + 2);
    ASSERT_EQ(PlaybackStart(), ENGINE_OK);
    RunOut();
    ClearWaveFaults();
    EXPECT_EQ(Boxes(), std::vector<std::string>{"[Error Messages] Cannot Start Wave Out device!"});
    EXPECT_EQ(PostedOf(MM_MCINOTIFY).size(), 1u);
    EXPECT_EQ(Engine.PlaybackOutstanding, 0);
}
