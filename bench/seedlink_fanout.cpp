// Fan-out of the data server: 100 clients (half plain TCP SeedLink, half SeedLink over
// WebSocket), each taking every stream, while 16 streams append one record a second each
// as the station does at the default latency bound. Reports the time from a record's
// append to its arrival at the slowest client (p50, p99, max) and the server thread's
// CPU cost. Run: build/bench/bench_seedlink_fanout [SECONDS] [CLIENTS]
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "feed/packet_ring.h"
#include "net/net_server.h"

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        perror("connect");
        exit(1);
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

std::string ReadUntil(int fd, const std::string& end) {
    std::string s;
    char c;
    while (s.find(end) == std::string::npos && recv(fd, &c, 1, 0) == 1) s += c;
    return s;
}

// A masked client frame (key 0: the payload goes as it is).
std::string WsFrame(const std::string& payload) {
    std::string f;
    f += static_cast<char>(0x82);
    f += static_cast<char>(0x80 | payload.size());
    f += std::string(4, '\0');
    return f + payload;
}

double CpuSeconds(clockid_t id) {
    timespec t;
    clock_gettime(id, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? atoi(argv[1]) : 20;
    int clients = argc > 2 ? atoi(argv[2]) : 100;
    const int streams = 16;
    char pattern[] = "/tmp/orvex-fanout-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    fs::path dir = pattern;
    std::string error;
    if (!RingOpen((dir / "ring").c_str(), 65536, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    ServerOptions o;
    o.Port = 0;
    if (!ServerStart(o, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    int port = ServerPort();

    struct Client {
        int Fd;
        bool Ws;
        std::string Buf;
    };
    std::vector<Client> cs;
    for (int i = 0; i < clients; ++i) {
        Client c{Connect(port), i % 2 == 1, {}};
        if (c.Ws) {
            std::string req = "GET /seedlink HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                              "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                              "Sec-WebSocket-Protocol: SeedLink3.1\r\n\r\n";
            send(c.Fd, req.data(), req.size(), 0);
            if (ReadUntil(c.Fd, "\r\n\r\n").find(" 101 ") == std::string::npos) {
                fprintf(stderr, "WebSocket upgrade refused\n");
                return 1;
            }
            std::string f = WsFrame("DATA\r");
            send(c.Fd, f.data(), f.size(), 0);
        } else {
            send(c.Fd, "DATA\r\n", 6, 0);
        }
        cs.push_back(c);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // every DATA taken

    const int total = seconds * streams;
    std::vector<Clock::time_point> appended(static_cast<size_t>(total) + 1);
    std::vector<Clock::time_point> slowest(static_cast<size_t>(total) + 1, Clock::time_point::min());
    std::vector<int> arrivals(static_cast<size_t>(total) + 1, 0);
    uint64_t firstSeq = RingNextSequence();
    std::atomic<bool> done{false};
    double appenderCpu = 0;

    std::thread appender([&] {
        uint8_t record[RING_RECORD_BYTES] = {};
        auto start = Clock::now();
        for (int n = 0; n < total; ++n) {
            // The streams close their records spread over each second.
            std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * n / streams));
            char id[32];
            snprintf(id, sizeof id, "XX.S%02d..EHZ", n % streams);
            appended[static_cast<size_t>(n)] = Clock::now();
            RingAppend(id, n * 62500000LL, n * 62500000LL + 1000000000LL, record);
        }
        appenderCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        done = true;
    });

    rusage r0;
    getrusage(RUSAGE_SELF, &r0);
    double readerCpu0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    auto wall0 = Clock::now();
    std::vector<pollfd> pfds;
    for (auto& c : cs) pfds.push_back({c.Fd, POLLIN, 0});
    while (!done) {
        if (poll(pfds.data(), pfds.size(), 50) <= 0) continue;
        auto now = Clock::now();
        for (size_t i = 0; i < pfds.size(); ++i) {
            if (!(pfds[i].revents & POLLIN)) continue;
            char buf[65536];
            ssize_t n = recv(pfds[i].fd, buf, sizeof buf, 0);
            if (n <= 0) continue;
            Client& c = cs[i];
            c.Buf.append(buf, static_cast<size_t>(n));
            size_t frame = c.Ws ? 4 + 520 : 520;  // binary frame: 0x82, 126, 16-bit length
            while (c.Buf.size() >= frame) {
                const char* p = c.Buf.data() + (c.Ws ? 4 : 0);
                unsigned long seq = strtoul(std::string(p + 2, 6).c_str(), nullptr, 16);
                size_t k = seq - (firstSeq & 0xFFFFFF);
                if (k < slowest.size()) {
                    if (now > slowest[k]) slowest[k] = now;
                    arrivals[k]++;
                }
                c.Buf.erase(0, frame);
            }
        }
    }
    appender.join();
    double readerCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - readerCpu0;
    rusage r1;
    getrusage(RUSAGE_SELF, &r1);
    double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    auto tv = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    double processCpu = tv(r1.ru_utime) + tv(r1.ru_stime) - tv(r0.ru_utime) - tv(r0.ru_stime);
    double serverCpu = processCpu - readerCpu - appenderCpu;

    std::vector<double> lat;
    int complete = 0;
    for (int n = 0; n < total; ++n) {
        if (arrivals[static_cast<size_t>(n)] != clients) continue;
        ++complete;
        lat.push_back(std::chrono::duration<double, std::milli>(slowest[static_cast<size_t>(n)] -
                                                                appended[static_cast<size_t>(n)])
                          .count());
    }
    std::sort(lat.begin(), lat.end());
    auto q = [&](double f) { return lat.empty() ? 0.0 : lat[static_cast<size_t>(f * (lat.size() - 1))]; };
    printf("fan-out: %d clients (%d TCP, %d WebSocket), %d streams, %d records in %d s\n", clients, (clients + 1) / 2,
           clients / 2, streams, total, seconds);
    printf("records that reached every client: %d of %d\n", complete, total);
    printf("append -> slowest client: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", q(0.5), q(0.99), q(1.0));
    printf("server thread CPU: %.3f s in %.1f s wall (%.2f%% of one core)\n", serverCpu, wall, 100 * serverCpu / wall);
    ServerStop();
    RingClose();
    fs::remove_all(dir);
    return complete == total ? 0 : 1;
}
