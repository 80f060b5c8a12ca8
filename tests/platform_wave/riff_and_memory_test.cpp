#include <gtest/gtest.h>

#include <cstring>

#include "../audio/riff_fixture.h"
#include "platform/memory.h"
#include "platform/mmio.h"

namespace {

const std::string Dir = ScratchDirectory("riff");

uint32_t Le32At(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

}  // namespace

// Written chunks get their true sizes on the way out, odd data gets its pad byte, and
// the provisional size given at creation is replaced.
TEST(Riff, AscendWritesTrueSizesAndPadsOddChunks) {
    const std::string path = Dir + "/sizes.riff";
    HMMIO f = mmioOpen(path.c_str(), nullptr, MMIO_CREATE | MMIO_WRITE);
    ASSERT_NE(f, nullptr);
    MMCKINFO riff{}, sub{};
    riff.fccType = mmioFOURCC('T', 'E', 'S', 'T');
    ASSERT_EQ(mmioCreateChunk(f, &riff, MMIO_CREATERIFF), 0u);
    sub.ckid = mmioFOURCC('o', 'd', 'd', ' ');
    sub.cksize = 1000;  // provisional, wrong
    ASSERT_EQ(mmioCreateChunk(f, &sub, 0), 0u);
    ASSERT_EQ(mmioWrite(f, "abc", 3), 3);
    ASSERT_EQ(mmioAscend(f, &sub, 0), 0u);
    EXPECT_EQ(sub.cksize, 3u);
    sub.ckid = mmioFOURCC('n', 'e', 'x', 't');
    ASSERT_EQ(mmioCreateChunk(f, &sub, 0), 0u);
    ASSERT_EQ(mmioAscend(f, &sub, 0), 0u);
    ASSERT_EQ(mmioAscend(f, &riff, 0), 0u);
    ASSERT_EQ(mmioClose(f, 0), 0u);

    Bytes b = ReadBytes(path);
    ASSERT_EQ(b.size(), 12u + 8 + 4 + 8);  // header, "odd " + 3 + pad, "next" + 0
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(Le32At(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "TEST");
    EXPECT_EQ(Le32At(b, 16), 3u);
    EXPECT_EQ(b[23], 0);  // pad
    EXPECT_EQ(std::string(b.begin() + 24, b.begin() + 28), "next");
    EXPECT_EQ(Le32At(b, 28), 0u);
}

// Finding a chunk skips others (odd ones with their pad) and stays inside the parent: a
// chunk after the RIFF chunk's end is not found from inside it.
TEST(Riff, DescendFindsChunksInsideTheParentOnly) {
    const std::string path = Dir + "/find.wav";
    Bytes file = RiffFile({{"junk", Bytes(5, 'j')}, FormatChunk(1, 2, 44100, 16), DataChunk(Pattern(10))});
    Bytes trailing = {'e', 'x', 't', 'r', 4, 0, 0, 0, 1, 2, 3, 4};
    file.insert(file.end(), trailing.begin(), trailing.end());
    WriteBytes(path, file);

    HMMIO f = mmioOpen(path.c_str(), nullptr, MMIO_ALLOCBUF);
    ASSERT_NE(f, nullptr);
    MMCKINFO riff{}, chunk{};
    ASSERT_EQ(mmioDescend(f, &riff, nullptr, 0), 0u);
    EXPECT_EQ(riff.ckid, FOURCC_RIFF);
    EXPECT_EQ(riff.fccType, mmioFOURCC('W', 'A', 'V', 'E'));
    EXPECT_EQ(riff.dwDataOffset, 8u);

    chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
    ASSERT_EQ(mmioDescend(f, &chunk, &riff, MMIO_FINDCHUNK), 0u);
    EXPECT_EQ(chunk.cksize, 18u);
    EXPECT_EQ(chunk.dwDataOffset, 12u + 8 + 6 + 8);
    ASSERT_EQ(mmioAscend(f, &chunk, 0), 0u);

    chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    ASSERT_EQ(mmioDescend(f, &chunk, &riff, MMIO_FINDCHUNK), 0u);
    char data[10];
    ASSERT_EQ(mmioRead(f, data, 10), 10);
    EXPECT_EQ(std::memcmp(data, Pattern(10).data(), 10), 0);

    ASSERT_EQ(mmioAscend(f, &chunk, 0), 0u);
    chunk.ckid = mmioFOURCC('e', 'x', 't', 'r');
    EXPECT_EQ(mmioDescend(f, &chunk, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    mmioClose(f, 0);
}

TEST(Riff, OpenAndDescendFailCleanly) {
    EXPECT_EQ(mmioOpen((Dir + "/missing/none.wav").c_str(), nullptr, MMIO_ALLOCBUF), nullptr);
    const std::string path = Dir + "/short.bin";
    WriteBytes(path, {'R', 'I', 'F'});
    HMMIO f = mmioOpen(path.c_str(), nullptr, MMIO_ALLOCBUF);
    ASSERT_NE(f, nullptr);
    MMCKINFO chunk{};
    EXPECT_EQ(mmioDescend(f, &chunk, nullptr, 0), MMIOERR_CHUNKNOTFOUND);
    mmioClose(f, 0);
}

TEST(GlobalMemory, ZeroFilledLockedBlocksAndTheFailureHook) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64);
    ASSERT_NE(h, nullptr);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0);
    EXPECT_EQ(GlobalUnlock(h), FALSE);  // lock count back to 0
    EXPECT_EQ(GlobalUnlock(h), FALSE);
    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(GlobalLock(nullptr), nullptr);

    FailGlobalAllocAfter(2);
    HGLOBAL a = GlobalAlloc(GMEM_FIXED, 8), b = GlobalAlloc(GMEM_FIXED, 8), c = GlobalAlloc(GMEM_FIXED, 8);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 8), nullptr) << "failures go on until the hook is reset";
    FailGlobalAllocAfter(0);
    HGLOBAL d = GlobalAlloc(GMEM_FIXED, 8);
    EXPECT_NE(d, nullptr);
    for (HGLOBAL m : {a, b, d}) GlobalFree(m);
}
