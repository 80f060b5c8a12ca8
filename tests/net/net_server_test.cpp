// The data server on real loopback sockets, with the ring filled by the test as the
// station would: a plain SeedLink session, HTTP and WebSocket refusals, the allow-list,
// and abuse (200 connections, a client that never reads, random bytes, a 1 MB command
// line) while a well-behaved client must keep receiving every packet promptly.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "feed/packet_ring.h"
#include "net/net_server.h"
#include "net/server_status.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

#include "loopback.h"

namespace {


void Send(int fd, const std::string& s) {
    size_t at = 0;
    while (at < s.size()) {
        ssize_t n = send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return;
        at += static_cast<size_t>(n);
    }
}

// Reads until `want` bytes are there, the peer closes, or the time is up.
std::string Receive(int fd, size_t want, int ms = 3000) {
    std::string out;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < want && Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[65536];
        ssize_t n = recv(fd, buf, std::min(sizeof buf, want - out.size()), 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// True when the server closed the connection within the time.
bool ClosedByServer(int fd, int ms = 3000) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return true;
    }
    return false;
}

class NetServerTest : public ::testing::Test {
protected:
    fs::path Dir;
    int Port = 0;
    void SetUp() override {
        char pattern[] = "/tmp/orvex-netserver-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
        std::string error;
        ASSERT_TRUE(RingOpen((Dir / "ring").c_str(), 4096, &error)) << error;
    }
    void StartServer(ServerOptions o = ServerOptions()) {
        o.Port = 0;
        std::string error;
        ASSERT_TRUE(ServerStart(o, &error)) << error;
        Port = ServerPort();
    }
    void TearDown() override {
        ServerStop();
        RingClose();
        fs::remove_all(Dir);
    }
    uint64_t Append(const char* id, int n) {
        uint8_t record[RING_RECORD_BYTES] = {};
        snprintf(reinterpret_cast<char*>(record), sizeof record, "record %d of %s", n, id);
        int64_t t = (1765000000LL + n) * 1000000000LL;
        return RingAppend(id, t, t + 1000000000LL, record);
    }
    // A client in multi-station mode that has finished its handshake.
    int Subscribe(const std::string& commands) {
        int fd = ConnectLoopback(Port);
        EXPECT_GE(fd, 0);
        Send(fd, "HELLO\r\n");
        std::string hello = Receive(fd, 2, 3000);
        // the two hello lines
        while (std::count(hello.begin(), hello.end(), '\n') < 2) {
            std::string more = Receive(fd, 1, 3000);
            if (more.empty()) break;
            hello += more;
        }
        EXPECT_EQ(hello.compare(0, 13, "SeedLink v3.1"), 0) << hello;
        Send(fd, commands);
        return fd;
    }
};

TEST_F(NetServerTest, PlainSessionGetsTheSelectedPacketsWithTheirSequences) {
    StartServer();
    uint64_t first = Append("XX.ORV..EHZ", 0);
    Append("XX.ORV..EHN", 0);
    int fd = Subscribe("STATION ORV XX\r\nSELECT EHZ\r\nDATA 000000\r\nEND\r\n");
    EXPECT_EQ(Receive(fd, 8), "OK\r\nOK\r\n");
    EXPECT_EQ(Receive(fd, 4), "OK\r\n");
    std::string p = Receive(fd, 520);
    ASSERT_EQ(p.size(), 520u);
    char head[9];
    snprintf(head, sizeof head, "SL%06X", static_cast<unsigned>(first));
    EXPECT_EQ(p.substr(0, 8), head);
    EXPECT_EQ(std::string(p.c_str() + 8), "record 0 of XX.ORV..EHZ");
    // Live: a packet appended now arrives; the other channel does not.
    Append("XX.ORV..EHN", 1);
    uint64_t live = Append("XX.ORV..EHZ", 1);
    p = Receive(fd, 520);
    ASSERT_EQ(p.size(), 520u);
    snprintf(head, sizeof head, "SL%06X", static_cast<unsigned>(live));
    EXPECT_EQ(p.substr(0, 8), head);
    EXPECT_NE(ServerClientsJson().find("\"protocol\":\"seedlink\""), std::string::npos) << ServerClientsJson();
    Send(fd, "BYE\r\n");
    EXPECT_TRUE(ClosedByServer(fd));
    close(fd);
}

TEST_F(NetServerTest, HttpAndWebSocketRequestsOnTheSamePort) {
    StartServer();
    struct Case {
        const char* request;
        const char* statusLine;
    } cases[] = {
        // A WebSocket upgrade elsewhere than /seedlink, or without the subprotocol.
        {"GET /other HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: SeedLink3.1\r\n\r\n",
         "HTTP/1.1 404"},
        {"GET /seedlink HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
         "HTTP/1.1 400"},
        {"GET /seedlink HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: chat, SeedLink3.1\r\n\r\n",
         "HTTP/1.1 101"},
        {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405"},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 "},  // the web routes answer
    };
    for (const Case& c : cases) {
        int fd = ConnectLoopback(Port);
        Send(fd, c.request);
        std::string reply = Receive(fd, strlen(c.statusLine));
        EXPECT_EQ(reply, c.statusLine) << c.request;
        close(fd);
    }
    // The upgraded one speaks the SeedLink subprotocol in its reply headers.
    int fd = ConnectLoopback(Port);
    Send(fd, cases[2].request);
    std::string reply = Receive(fd, 4096, 500);
    EXPECT_NE(reply.find("Sec-WebSocket-Protocol: SeedLink3.1"), std::string::npos) << reply;
    close(fd);
}

TEST_F(NetServerTest, AllowListAndClientLimitRefuse) {
    ServerOptions o;
    o.Allow = {"10.0.0.0/8"};
    StartServer(o);
    int fd = ConnectLoopback(Port);
    EXPECT_TRUE(ClosedByServer(fd, 2000)) << "loopback is not in 10.0.0.0/8";
    close(fd);
    ServerStop();

    o.Allow = {"127.0.0.0/8"};
    o.MaxClients = 2;
    StartServer(o);
    int a = ConnectLoopback(Port), b = ConnectLoopback(Port);
    Send(a, "HELLO\r\n");
    EXPECT_FALSE(Receive(a, 10).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int c = ConnectLoopback(Port);
    EXPECT_TRUE(ClosedByServer(c, 2000)) << "third client over the limit";
    close(a), close(b), close(c);
}

TEST_F(NetServerTest, AClientIdleInItsHandshakeIsClosed) {
    ServerOptions o;
    o.IdleSeconds = 1;
    StartServer(o);
    int idle = ConnectLoopback(Port);
    Send(idle, "HELLO\r\n");
    auto t0 = Clock::now();
    EXPECT_TRUE(ClosedByServer(idle, 4000));
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(900)) << "not before the time-out";
    close(idle);
    // A client that keeps talking is not idle.
    int talker = ConnectLoopback(Port);
    for (int i = 0; i < 6; ++i) {
        Send(talker, "HELLO\r\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    EXPECT_FALSE(ClosedByServer(talker, 200));
    close(talker);
}

TEST_F(NetServerTest, AbuseLeavesAWellBehavedClientOnTime) {
    StartServer();
    int good = Subscribe("STATION ORV XX\r\nEND\r\n");
    EXPECT_EQ(Receive(good, 4), "OK\r\n");

    // 200 connections at once, each saying HELLO and then nothing.
    std::vector<int> crowd;
    for (int i = 0; i < 200; ++i) {
        int fd = ConnectLoopback(Port);
        ASSERT_GE(fd, 0);
        Send(fd, "HELLO\r\n");
        crowd.push_back(fd);
    }
    // A client that asks for everything and never reads (small receive buffer).
    int stuck = ConnectLoopback(Port, 4096);
    ASSERT_GE(stuck, 0);
    Send(stuck, "DATA 000000\r\n");
    // Random bytes, and a 1 MB command line.
    std::mt19937 rng(13);
    std::string noise(65536, 0);
    for (char& ch : noise) ch = static_cast<char>(rng());
    int garbage = ConnectLoopback(Port);
    Send(garbage, noise);
    int longLine = ConnectLoopback(Port);
    std::thread sender([&] { Send(longLine, std::string(1 << 20, 'A')); });

    // Meanwhile the station appends 2000 packets (1 MB); the good client gets each one,
    // in order, soon after it is appended.
    std::vector<uint64_t> seqs;
    std::vector<Clock::time_point> appended;
    std::string got;
    double worstMs = 0;
    for (int n = 0; n < 2000; ++n) {
        seqs.push_back(Append("XX.ORV..EHZ", n));
        appended.push_back(Clock::now());
        if (n % 50 == 49) {
            got += Receive(good, (n + 1) * 520 - got.size(), 5000);
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - appended[n - 49]).count();
            worstMs = std::max(worstMs, ms);
        }
    }
    ASSERT_EQ(got.size(), 2000u * 520);
    for (int n = 0; n < 2000; ++n) {
        char head[9];
        snprintf(head, sizeof head, "SL%06X", static_cast<unsigned>(seqs[n]));
        ASSERT_EQ(got.substr(n * 520, 8), head) << n;
    }
    EXPECT_LT(worstMs, 2000) << "a batch took too long to arrive";
    EXPECT_TRUE(ClosedByServer(garbage)) << "random bytes: ERROR and close";
    EXPECT_TRUE(ClosedByServer(longLine)) << "a 1 MB line: ERROR and close";
    sender.join();
    // The crowd is still served: HELLO was answered for each.
    int answered = 0;
    for (int fd : crowd) answered += Receive(fd, 13, 2000).compare(0, 13, "SeedLink v3.1") == 0;
    EXPECT_EQ(answered, 200);
    for (int fd : crowd) close(fd);
    close(good), close(garbage), close(longLine), close(stuck);
}

}  // namespace
