// The SeedLink session on a real packet ring: handshake replies, selection, where DATA
// starts (sequence, time, wrap of the 24-bit numbers), time windows and FETCH.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "feed/packet_ring.h"
#include "net/seedlink_session.h"
#include "net/stream_table.h"

#include <libmseed.h>

namespace fs = std::filesystem;

namespace {

constexpr int64_t SECOND = 1000000000;
constexpr int64_t T0 = 1765000000LL * SECOND;  // 2025-12-06T05:46:40Z

class SeedLinkSessionTest : public ::testing::Test {
protected:
    fs::path Dir;
    void SetUp() override {
        char pattern[] = "/tmp/orvex-slsession-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
        std::string error;
        ASSERT_TRUE(RingOpen((Dir / "ring").c_str(), 64, &error)) << error;
    }
    void TearDown() override {
        RingClose();
        fs::remove_all(Dir);
    }
    // Packet n of a stream covers [T0 + n s, T0 + n s + 1 s); the record's first byte
    // holds the ring sequence so a wrong packet shows.
    uint64_t Append(const char* id, int n) {
        uint8_t record[RING_RECORD_BYTES] = {};
        uint64_t seq = RingNextSequence();
        memcpy(record, &seq, sizeof seq);
        return RingAppend(id, T0 + n * SECOND, T0 + (n + 1) * SECOND, record);
    }
    // Runs commands; returns the concatenated replies of the last one.
    std::string Say(SlSession* s, std::initializer_list<const char*> lines, SlAction* last = nullptr) {
        std::string text;
        for (const char* l : lines) {
            std::vector<std::string> replies;
            SlAction a = SlHandleCommand(s, l, &replies);
            if (last) *last = a;
            text.clear();
            for (auto& r : replies) text += r;
        }
        return text;
    }
    std::vector<uint64_t> Collect(SlSession* s, bool* finished = nullptr) {
        std::vector<std::string> out;
        bool done = false;
        SlCollectPackets(s, 1000, 1000, &out, &done);
        if (finished) *finished = done;
        std::vector<uint64_t> seqs;
        for (const std::string& p : out) {
            EXPECT_EQ(p.size(), SL_PACKET_BYTES);
            EXPECT_EQ(p.compare(0, 2, "SL"), 0);
            uint64_t seq;
            memcpy(&seq, p.data() + 8, sizeof seq);
            EXPECT_EQ(strtoul(p.substr(2, 6).c_str(), nullptr, 16), SlSequence24(seq)) << "header names its packet";
            seqs.push_back(seq);
        }
        return seqs;
    }
};

TEST_F(SeedLinkSessionTest, HandshakeRepliesAndRefusals) {
    struct Case {
        const char* line;
        const char* reply;
        SlAction action;
    } cases[] = {
        {"STATION ORV XX", "OK\r\n", SL_REPLY},
        {"station orv", "OK\r\n", SL_REPLY},
        {"STATION TOOLONG XX", "ERROR\r\n", SL_REPLY},
        {"STATION ORV XXX", "ERROR\r\n", SL_REPLY},
        {"STATION", "ERROR\r\n", SL_REPLY},
        {"SELECT EHZ.D", "OK\r\n", SL_REPLY},
        {"SELECT ??EH?.D !DHZ", "OK\r\n", SL_REPLY},
        {"SELECT --EHZ", "OK\r\n", SL_REPLY},
        {"SELECT EHZZ", "ERROR\r\n", SL_REPLY},
        {"SELECT EHZ.X", "ERROR\r\n", SL_REPLY},
        {"DATA 00000G", "ERROR\r\n", SL_REPLY},
        {"DATA 1234567", "ERROR\r\n", SL_REPLY},
        {"TIME 2025,13,01,00,00,00", "ERROR\r\n", SL_REPLY},
        {"TIME 2502,12,06,05,46,42", "ERROR\r\n", SL_REPLY},  // beyond 64-bit nanoseconds
        {"TIME 2025,12,06,00,00,00 2025,12,05,00,00,00", "ERROR\r\n", SL_REPLY},
        {"FROB", "ERROR\r\n", SL_REPLY},
        {"", "", SL_REPLY},
        {"BYE", "", SL_CLOSE},
        {"HELLO\x01\x02", "ERROR\r\n", SL_CLOSE},
        {"\xff\xfe garbage", "ERROR\r\n", SL_CLOSE},
    };
    for (const Case& c : cases) {
        SlSession s;
        SlAction a;
        EXPECT_EQ(Say(&s, {"STATION ORV", c.line}, &a), c.reply) << c.line;
        EXPECT_EQ(a, c.action) << c.line;
        EXPECT_EQ(s.Phase, SL_HANDSHAKE) << c.line;
    }
    SlSession s;
    std::string hello = Say(&s, {"HELLO"});
    ASSERT_EQ(hello.compare(0, 13, "SeedLink v3.1"), 0) << hello;
    size_t first = hello.find("\r\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(hello.find("\r\n", first + 2), hello.size() - 2) << "two lines";

    std::vector<std::string> replies;
    EXPECT_EQ(SlHandleCommand(&s, std::string(SL_MAX_COMMAND_BYTES + 1, 'A'), &replies), SL_CLOSE);
    EXPECT_EQ(replies, std::vector<std::string>{"ERROR\r\n"});
}

TEST(SeedLinkSequence, TwentyFourBitsMapBackToTheRing) {
    struct Case {
        uint32_t seq24;
        uint64_t oldest, next;
        bool found, older;
        uint64_t ring;
    } cases[] = {
        {0x000005, 0, 10, true, false, 5},
        {0x00000A, 0, 10, true, false, 10},                     // the next one: wait for it
        {0x00000B, 0, 10, false, false, 0},                     // not written yet
        {0xFFFFFE, 0x1000000 - 4, 0x1000003, true, false, 0xFFFFFE},  // before the wrap
        {0x000001, 0x1000000 - 4, 0x1000003, true, false, 0x1000001},  // after it
        {0x000002, 0x5000008, 0x5000010, false, true, 0},       // scrolled out
        {0x800000, 0, 16, false, false, 0},                     // from another ring
    };
    for (const Case& c : cases) {
        uint64_t ring = 0;
        bool older = false;
        EXPECT_EQ(SlRingSequenceOf(c.seq24, c.oldest, c.next, &ring, &older), c.found) << std::hex << c.seq24;
        EXPECT_EQ(older, c.older) << std::hex << c.seq24;
        if (c.found) {
            EXPECT_EQ(ring, c.ring) << std::hex << c.seq24;
        }
    }
}

TEST(SeedLinkSelect, PatternsAgainstStreams) {
    struct Case {
        const char* net;
        const char* sta;
        std::vector<const char*> selectors;
        const char* stream;
        bool match;
    } cases[] = {
        {"XX", "ORV", {}, "XX.ORV..EHZ", true},
        {"XX", "ORV", {}, "XX.ORVX..EHZ", false},
        {"YY", "ORV", {}, "XX.ORV..EHZ", false},
        {"??", "O?V", {}, "XX.ORV..EHZ", true},
        {"XX", "ORV", {"EHZ.D"}, "XX.ORV..EHZ", true},
        {"XX", "ORV", {"EHZ.E"}, "XX.ORV..EHZ", false},
        {"XX", "ORV", {"EH?"}, "XX.ORV..EHN", true},
        {"XX", "ORV", {"DHZ"}, "XX.ORV..EHZ", false},
        {"XX", "ORV", {"!EHZ"}, "XX.ORV..EHZ", false},
        {"XX", "ORV", {"!EHZ"}, "XX.ORV..DHZ", true},
        {"XX", "ORV", {"??EH?", "!EHE"}, "XX.ORV..EHE", false},
        {"XX", "ORV", {"--EHZ"}, "XX.ORV..EHZ", true},
        {"XX", "ORV", {"00EHZ"}, "XX.ORV..EHZ", false},
        {"XX", "ORV", {"00EHZ"}, "XX.ORV.00.EHZ", true},
    };
    for (const Case& c : cases) {
        SlStationRequest r;
        r.Network = c.net;
        r.Station = c.sta;
        for (const char* p : c.selectors) {
            SlSelector sel;
            ASSERT_TRUE(SlParseSelector(p, &sel)) << p;
            r.Selectors.push_back(sel);
        }
        EXPECT_EQ(SlStreamMatches(r, c.stream), c.match) << c.sta << " " << c.stream;
    }
}

TEST_F(SeedLinkSessionTest, DataResumesAfterTheLastSequenceAndFollowsTheSelection) {
    for (int n = 0; n < 4; ++n) Append("XX.ORV..EHZ", n), Append("XX.ORV..EHN", n), Append("XX.OTH..EHZ", n);
    // Multi-station: two stations, each with its own selection; DATA n is the next wanted.
    SlSession s;
    EXPECT_EQ(Say(&s, {"STATION ORV XX", "SELECT EHZ.D", "DATA 000004"}), "OK\r\n");
    EXPECT_EQ(Say(&s, {"STATION OTH XX", "DATA"}), "OK\r\n");
    EXPECT_EQ(Say(&s, {"END"}), "");
    EXPECT_EQ(s.Phase, SL_STREAMING);
    // ORV EHZ from sequence 4 (6, 9), OTH only what comes after the handshake.
    EXPECT_EQ(Collect(&s), (std::vector<uint64_t>{6, 9}));
    uint64_t a = Append("XX.OTH..EHZ", 4), b = Append("XX.ORV..EHN", 4), c = Append("XX.ORV..EHZ", 4);
    EXPECT_EQ(Collect(&s), (std::vector<uint64_t>{a, c}));
    (void)b;
    // Uni-station: DATA starts at once, with no OK, from a begin time when the
    // sequence is unknown to the ring.
    SlSession u;
    EXPECT_EQ(Say(&u, {"SELECT EHN", "DATA 900000 2025,12,06,05,46,42"}), "");
    EXPECT_EQ(u.Phase, SL_STREAMING);
    EXPECT_EQ(Collect(&u), (std::vector<uint64_t>{7, 10, b}));
}

TEST_F(SeedLinkSessionTest, TimeWindowAndFetchEndTheTransfer) {
    for (int n = 0; n < 6; ++n) Append("XX.ORV..EHZ", n);
    SlSession w;
    EXPECT_EQ(Say(&w, {"STATION ORV XX", "TIME 2025,12,06,05,46,41.5 2025,12,06,05,46,44"}), "OK\r\n");
    Say(&w, {"END"});
    bool finished = false;
    // Records overlapping [T0+1.5 s, T0+4 s): 1, 2, 3; record 4 starts at the end.
    EXPECT_EQ(Collect(&w, &finished), (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_TRUE(finished);

    SlSession open;
    Say(&open, {"STATION ORV XX", "TIME 2025,12,06,05,46,44", "END"});
    EXPECT_EQ(Collect(&open, &finished), (std::vector<uint64_t>{4, 5}));
    EXPECT_FALSE(finished) << "an open window goes on in real time";

    SlSession f;
    Say(&f, {"STATION ORV XX", "FETCH 000003", "END"});
    EXPECT_EQ(Collect(&f, &finished), (std::vector<uint64_t>{3, 4, 5}));
    EXPECT_TRUE(finished);
}

TEST_F(SeedLinkSessionTest, AClientBehindTheRingSkipsToTheOldestPacket) {
    for (int n = 0; n < 70; ++n) Append("XX.ORV..EHZ", n);  // capacity 64: 0..5 dropped
    ASSERT_EQ(RingOldestSequence(), 6u);
    SlSession s;
    Say(&s, {"DATA 000002"});
    std::vector<uint64_t> got = Collect(&s);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), 6u);
    EXPECT_EQ(got.back(), 69u);
}

}  // namespace

namespace {

// INFO answers are miniSEED log records an independent reader takes apart; the text of
// all of them, in order, is one XML document naming the streams.
TEST_F(SeedLinkSessionTest, InfoIsXmlInMiniseedLogRecords) {
    for (int n = 0; n < 40; ++n) Append(("XX.ST" + std::to_string(n % 20) + "..EHZ").c_str(), n);
    StreamTableClear();  // as the server does when it starts
    StreamTableUpdate();
    for (const char* level : {"ID", "STREAMS", "CAPABILITIES"}) {
        SlSession s;
        std::vector<std::string> replies;
        ASSERT_EQ(SlHandleCommand(&s, std::string("INFO ") + level, &replies), SL_REPLY);
        ASSERT_FALSE(replies.empty());
        std::string xml;
        for (size_t i = 0; i < replies.size(); ++i) {
            const std::string& p = replies[i];
            ASSERT_EQ(p.size(), SL_PACKET_BYTES);
            EXPECT_EQ(p.substr(0, 8), i + 1 == replies.size() ? "SLINFO  " : "SLINFO *") << level << " " << i;
            MSRecord* msr = nullptr;
            ASSERT_EQ(msr_unpack(const_cast<char*>(p.data() + 8), 512, &msr, 1, 0), MS_NOERROR) << level;
            EXPECT_EQ(msr->encoding, DE_ASCII);
            xml.append(static_cast<const char*>(msr->datasamples), static_cast<size_t>(msr->numsamples));
            msr_free(&msr);
        }
        EXPECT_EQ(xml.rfind("<?xml", 0), 0u) << xml;
        if (std::string(level) == "STREAMS") {
            EXPECT_GT(replies.size(), 1u) << "20 stations take more than one record";
            for (int k = 0; k < 20; ++k)
                EXPECT_NE(xml.find("<station name=\"ST" + std::to_string(k) + "\" network=\"XX\""), std::string::npos);
            EXPECT_NE(xml.find("seedname=\"EHZ\" type=\"D\""), std::string::npos);
            EXPECT_EQ(xml.substr(xml.size() - 12), "</seedlink>\n");
        }
    }
    SlSession s;
    std::vector<std::string> replies;
    SlHandleCommand(&s, "INFO CONNECTIONS", &replies);
    EXPECT_EQ(replies, std::vector<std::string>{"ERROR\r\n"}) << "other clients' addresses only for the local host";
    replies.clear();
    SlHandleCommand(&s, "INFO GAPS", &replies);
    EXPECT_EQ(replies, std::vector<std::string>{"ERROR\r\n"});
}

}  // namespace
