// orvex-seedlink: a small SeedLink client for checking a station's data server by hand,
// in the demo and in the benchmarks. It connects, asks for streams, and counts (or lists)
// the records until the server closes the connection or the time is up.
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libmseed.h>
#include <map>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

void Usage() {
    fputs("usage: orvex-seedlink [options] HOST:PORT\n"
          "  --station STA[.NET]  multi-station mode; repeat for more stations (default: every stream)\n"
          "  --select PATTERN     SELECT for the station before it (or for all), e.g. EHZ.D\n"
          "  --seq HEX            start after a sequence number: DATA HEX+1 (default: from now)\n"
          "  --all                start at the ring's oldest record (DATA 000000 is not that on an\n"
          "                       old ring; this uses a time far back)\n"
          "  --seconds N          stop after N seconds (default: until the server closes)\n"
          "  --list               one line per record: sequence, stream, start, samples\n"
          "  --latency            per record: arrival minus the time of its samples (system clock)\n",
          stderr);
}

double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int Connect(const std::string& hostPort) {
    size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos) return -1;
    std::string host = hostPort.substr(0, colon), port = hostPort.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    addrinfo hints{}, *res = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = res; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) close(fd), fd = -1;
    }
    freeaddrinfo(res);
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    std::string target, startArgs;
    std::vector<std::pair<std::string, std::vector<std::string>>> stations;  // "STA NET", selects
    std::vector<std::string> globalSelects;
    double seconds = 0;
    bool list = false, latency = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage();
                exit(2);
            }
            return argv[++i];
        };
        if (a == "--station") {
            std::string v = value();
            size_t dot = v.find('.');
            stations.push_back({dot == std::string::npos ? v : v.substr(0, dot) + " " + v.substr(dot + 1), {}});
        } else if (a == "--select") {
            (stations.empty() ? globalSelects : stations.back().second).push_back(value());
        } else if (a == "--seq") {
            unsigned long seq = strtoul(value().c_str(), nullptr, 16);
            char b[16];
            snprintf(b, sizeof b, " %06lX", (seq + 1) & 0xFFFFFF);
            startArgs = b;
        } else if (a == "--all") {
            startArgs = "TIME 1970,01,02,00,00,00";
        } else if (a == "--seconds") {
            seconds = atof(value().c_str());
        } else if (a == "--list") {
            list = true;
        } else if (a == "--latency") {
            latency = true;
        } else if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else if (target.empty() && a[0] != '-') {
            target = a;
        } else {
            Usage();
            return 2;
        }
    }
    if (target.empty()) {
        Usage();
        return 2;
    }
    int fd = Connect(target);
    if (fd < 0) {
        fprintf(stderr, "orvex-seedlink: cannot connect to %s\n", target.c_str());
        return 1;
    }
    // TIME replaces DATA; otherwise DATA with the optional sequence.
    std::string start = startArgs.rfind("TIME", 0) == 0 ? startArgs : "DATA" + startArgs;
    std::string cmds = "HELLO\r\n";
    int expectOk = 0;
    for (const std::string& s : globalSelects) cmds += "SELECT " + s + "\r\n", ++expectOk;
    for (auto& st : stations) {
        cmds += "STATION " + st.first + "\r\n", ++expectOk;
        for (const std::string& s : st.second) cmds += "SELECT " + s + "\r\n", ++expectOk;
        cmds += start + "\r\n", ++expectOk;
    }
    cmds += stations.empty() ? start + "\r\n" : "END\r\n";
    if (send(fd, cmds.data(), cmds.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(cmds.size())) return 1;

    std::string buf;
    int lines = 0;
    const int wantLines = 2 + expectOk;
    std::map<std::string, std::pair<long, long>> perStream;  // records, samples
    std::vector<double> latencies;
    long records = 0, samples = 0;
    double end = seconds > 0 ? NowSeconds() + seconds : 0;
    for (;;) {
        if (end > 0 && NowSeconds() >= end) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char in[65536];
        ssize_t n = recv(fd, in, sizeof in, 0);
        if (n <= 0) break;
        double arrival = NowSeconds();
        buf.append(in, static_cast<size_t>(n));
        while (lines < wantLines) {
            size_t eol = buf.find("\r\n");
            if (eol == std::string::npos) break;
            std::string line = buf.substr(0, eol);
            if (lines >= 2 && line != "OK") fprintf(stderr, "orvex-seedlink: server said '%s'\n", line.c_str());
            buf.erase(0, eol + 2);
            ++lines;
        }
        if (lines < wantLines) continue;
        while (buf.size() >= 520) {
            if (buf.compare(0, 3, "END") == 0) break;
            MSRecord* msr = nullptr;
            if (buf.compare(0, 2, "SL") != 0 || msr_unpack(&buf[8], 512, &msr, 0, 0) != MS_NOERROR) {
                fprintf(stderr, "orvex-seedlink: not a SeedLink packet\n");
                return 1;
            }
            char id[64];
            msr_srcname(msr, id, 0);
            ++records;
            samples += msr->samplecnt;
            perStream[id].first++;
            perStream[id].second += msr->samplecnt;
            double startS = msr->starttime / 1e6;
            if (list)
                printf("%.6s %s %.4f %ld\n", buf.c_str() + 2, id, startS, static_cast<long>(msr->samplecnt));
            if (latency)
                for (long k = 0; k < msr->samplecnt; ++k) latencies.push_back(arrival - (startS + k / msr->samprate));
            msr_free(&msr);
            buf.erase(0, 520);
        }
        if (buf.compare(0, 3, "END") == 0) break;
    }
    close(fd);
    printf("received %ld records, %ld samples, %zu streams from %s\n", records, samples, perStream.size(),
           target.c_str());
    for (auto& [id, c] : perStream) printf("  %-20s %6ld records %9ld samples\n", id.c_str(), c.first, c.second);
    if (latency && !latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        auto q = [&](double f) { return latencies[static_cast<size_t>(f * (latencies.size() - 1))]; };
        printf("latency from sample time to arrival: median %.3f s, p99 %.3f s, max %.3f s (%zu samples)\n", q(0.5),
               q(0.99), latencies.back(), latencies.size());
    }
    return 0;
}
