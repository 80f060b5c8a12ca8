// The packet ring on a real mapped file: wrap-around, restart, resize, a kill -9 in the
// middle of appends, a damaged header, and a reader racing the appender.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "feed/packet_ring.h"

namespace fs = std::filesystem;

namespace {

// A record whose every byte follows from its sequence number, so a torn or mixed-up
// copy shows.
void FillRecord(uint64_t seq, uint8_t* record) {
    for (int i = 0; i < RING_RECORD_BYTES; ++i) record[i] = static_cast<uint8_t>(seq * 31 + i);
}

uint64_t Append(uint64_t seqHint) {
    uint8_t record[RING_RECORD_BYTES];
    FillRecord(seqHint, record);
    std::string id = "XX.S" + std::to_string(seqHint % 4) + "..EHZ";
    return RingAppend(id.c_str(), static_cast<int64_t>(seqHint) * 1000,
                      static_cast<int64_t>(seqHint) * 1000 + 1000, record);
}

// True when the packet is exactly what Append wrote for its sequence.
bool PacketIsWhole(const RingPacket& p) {
    uint8_t record[RING_RECORD_BYTES];
    FillRecord(p.Sequence, record);
    std::string id = "XX.S" + std::to_string(p.Sequence % 4) + "..EHZ";
    return memcmp(record, p.Record, sizeof record) == 0 && id == p.StreamId &&
           p.StartNs == static_cast<int64_t>(p.Sequence) * 1000 &&
           p.EndNs == p.StartNs + 1000;
}

class PacketRingTest : public ::testing::Test {
protected:
    fs::path Dir;
    void SetUp() override {
        char pattern[] = "/tmp/orvex-ring-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = fs::path(pattern) / "ring";  // the ring makes its own directory
    }
    void TearDown() override {
        RingClose();
        fs::remove_all(Dir.parent_path());
    }
    void Open(uint64_t capacity) {
        std::string error;
        ASSERT_TRUE(RingOpen(Dir.c_str(), capacity, &error)) << error;
    }
    // Every held packet is readable and whole; nothing outside the range is.
    void ExpectHeld(uint64_t oldest, uint64_t next) {
        EXPECT_EQ(RingOldestSequence(), oldest);
        EXPECT_EQ(RingNextSequence(), next);
        RingPacket p;
        for (uint64_t s = oldest; s < next; ++s) {
            ASSERT_TRUE(RingRead(s, &p)) << s;
            EXPECT_EQ(p.Sequence, s);
            EXPECT_TRUE(PacketIsWhole(p)) << s;
        }
        if (oldest > 0) {
            EXPECT_FALSE(RingRead(oldest - 1, &p));
        }
        EXPECT_FALSE(RingRead(next, &p));
    }
};

TEST_F(PacketRingTest, WrapsAroundAndContinuesAfterRestart) {
    Open(8);
    ExpectHeld(0, 0);
    for (uint64_t s = 0; s < 20; ++s) EXPECT_EQ(Append(s), s);
    ExpectHeld(12, 20);
    RingClose();
    EXPECT_FALSE(RingIsOpen());
    RingPacket p;
    EXPECT_FALSE(RingRead(15, &p));

    Open(8);
    ExpectHeld(12, 20);
    EXPECT_EQ(Append(20), 20u);
    ExpectHeld(13, 21);
}

TEST_F(PacketRingTest, ResizeKeepsTheNewestPacketsThatFit) {
    struct Case { uint64_t capacity; uint64_t oldest; };
    Open(10);
    for (uint64_t s = 0; s < 25; ++s) Append(s);
    ExpectHeld(15, 25);
    // Larger keeps all ten; smaller keeps the newest four; larger again cannot bring back
    // what was dropped; the same size changes nothing.
    for (Case c : {Case{16, 15}, Case{4, 21}, Case{12, 21}, Case{12, 21}}) {
        RingClose();
        Open(c.capacity);
        ExpectHeld(c.oldest, 25);
        EXPECT_EQ(fs::file_size(Dir / "packets.ring"), 4096 + c.capacity * 592) << c.capacity;
    }
    for (uint64_t s = 25; s < 40; ++s) EXPECT_EQ(Append(s), s);
    ExpectHeld(28, 40);
}

TEST_F(PacketRingTest, TornLastPacketAndDamagedHeaderAreRecovered) {
    Open(16);
    for (uint64_t s = 0; s < 21; ++s) Append(s);
    RingClose();
    auto path = Dir / "packets.ring";
    {
        // A kill in the middle of packet 20: its state says "being written".
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        uint64_t writing = 2 * 20 + 1;
        f.seekp(4096 + (20 % 16) * 592);
        f.write(reinterpret_cast<char*>(&writing), 8);
        // Half of packet 19's record overwritten: its checksum fails.
        f.seekp(4096 + (19 % 16) * 592 + 8 + 100);
        f.write("garbage", 7);
        // The header's checksum no longer matches.
        f.seekp(24);
        f.write("\xff", 1);
    }
    Open(16);
    // Packet 19's slot is unreadable so the ring ends at 18; 20 is gone with it, and 4
    // (overwritten by 20) went before.
    ExpectHeld(5, 19);
    EXPECT_EQ(Append(19), 19u);
    ExpectHeld(5, 20);
}

TEST_F(PacketRingTest, ForeignFileIsRefusedAndLeftAlone) {
    fs::create_directories(Dir);
    { std::ofstream(Dir / "packets.ring") << std::string(8192, 'x'); }
    std::string error;
    EXPECT_FALSE(RingOpen(Dir.c_str(), 8, &error));
    EXPECT_NE(error.find("not a packet ring"), std::string::npos) << error;
    EXPECT_EQ(fs::file_size(Dir / "packets.ring"), 8192u);
    EXPECT_FALSE(RingOpen(Dir.c_str(), 0, &error));
}

TEST_F(PacketRingTest, KillDuringAppendsLeavesWholePackets) {
    Open(64);
    for (uint64_t s = 0; s < 10; ++s) Append(s);
    RingClose();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string error;
        if (!RingOpen(Dir.c_str(), 64, &error)) _exit(2);
        for (uint64_t s = 10;; ++s) Append(s);
    }
    usleep(200 * 1000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    Open(64);
    uint64_t next = RingNextSequence();
    EXPECT_GT(next, 10u);
    // At most the packet being written when the kill came is missing from a full ring.
    EXPECT_GE(RingOldestSequence() + 64, next);
    EXPECT_LE(RingOldestSequence() + 63, next);
    ExpectHeld(RingOldestSequence(), next);
    EXPECT_EQ(Append(next), next);
}

TEST_F(PacketRingTest, ReaderNeverSeesATornOrForeignPacket) {
    Open(8);  // small, so the appender overwrites slots the reader is copying
    std::atomic<bool> done{false};
    std::atomic<uint64_t> whole{0}, bad{0};
    std::thread reader([&] {
        RingPacket p;
        while (!done.load()) {
            uint64_t next = RingNextSequence();
            for (uint64_t s = next > 8 ? next - 8 : 0; s < next; ++s) {
                if (!RingRead(s, &p)) continue;
                if (p.Sequence == s && PacketIsWhole(p)) whole.fetch_add(1);
                else bad.fetch_add(1);
            }
        }
    });
    for (uint64_t s = 0; s < 200000; ++s) Append(s);
    done.store(true);
    reader.join();
    EXPECT_EQ(bad.load(), 0u);
    EXPECT_GT(whole.load(), 0u);
}

TEST_F(PacketRingTest, FindsFirstPacketEndingAfterATime) {
    Open(6);
    // Two streams whose ends interleave out of order: packet s ends at the given time.
    const int64_t ends[] = {100, 300, 200, 400, 350, 500, 600, 550};
    uint8_t record[RING_RECORD_BYTES] = {};
    for (int64_t end : ends) RingAppend("XX.A..EHZ", end - 50, end, record);
    // Held: 2..7, ends 200 400 350 500 600 550.
    struct Case { int64_t time; bool found; uint64_t seq; };
    for (Case c : {Case{0, true, 2}, Case{199, true, 2}, Case{200, true, 3}, Case{360, true, 3},
                   Case{400, true, 5}, Case{549, true, 6}, Case{600, false, 0}}) {
        uint64_t seq = 99;
        EXPECT_EQ(RingFindFirstAfter(c.time, &seq), c.found) << c.time;
        if (c.found) {
            EXPECT_EQ(seq, c.seq) << c.time;
        }
    }
}

}  // namespace
