// Plain TCP SeedLink clients against the orvex program capturing in real time. One takes
// two stations live, the station stops and starts again with more audio, and the client
// resumes with DATA after the last sequence it saw. Another keeps up while the server is
// abused. Every record they got, decoded with libmseed, must give exactly the samples of
// the SDS archive, with none missing and none twice.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <libmseed.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

#include "loopback.h"

namespace {

std::string Build() { return ORVEX_BUILD_DIR; }

int RunTool(const std::string& cmd) { return system((cmd + " >/dev/null 2>&1").c_str()); }

struct Station {
    pid_t Pid = -1;
    int Port = 0;
};

// Starts orvex with its standard error in a file and waits for the server's port.
Station StartStation(const fs::path& dir, const std::vector<std::string>& args, const std::string& errName) {
    Station s;
    fs::path err = dir / errName;
    s.Pid = fork();
    if (s.Pid == 0) {
        FILE* f = freopen(err.c_str(), "w", stderr);
        (void)f;
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::vector<std::string> all = {Build() + "/orvex"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end && s.Port == 0) {
        std::ifstream in(err);
        std::string line;
        while (std::getline(in, line)) {
            size_t at = line.find("SeedLink and HTTP on 127.0.0.1:");
            if (at != std::string::npos) s.Port = atoi(line.c_str() + at + 31);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return s;
}

int WaitExit(pid_t pid, int seconds) {
    auto end = Clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (Clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2;
}


// Reads everything until the server closes (or the time is up).
std::string ReadToClose(int fd, int seconds) {
    std::string out;
    auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[65536];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

struct Record {
    int64_t StartUs;
    std::vector<int32_t> Samples;
};
using Streams = std::map<std::string, std::vector<Record>>;

bool Decode(const char* data, Streams* out) {
    MSRecord* msr = nullptr;
    if (msr_unpack(const_cast<char*>(data), 512, &msr, 1, 0) != MS_NOERROR) return false;
    char id[64];
    msr_srcname(msr, id, 0);
    Record r{msr->starttime, {}};
    const int32_t* s = static_cast<const int32_t*>(msr->datasamples);
    r.Samples.assign(s, s + msr->numsamples);
    (*out)[id].push_back(r);
    msr_free(&msr);
    return true;
}

// The client's part: the handshake, then "SL" packets; returns the sequences seen.
std::vector<uint32_t> Session(int port, const std::string& dataArgs, Streams* got, std::string* replies,
                              const std::string& verb = "DATA") {
    int fd = ConnectLoopback(port);
    EXPECT_GE(fd, 0);
    std::string cmds = "HELLO\r\nSTATION NOR1 XX\r\nSELECT EHZ.D\r\n" + verb + dataArgs +
                       "\r\nSTATION SUR2 XX\r\n" + verb + dataArgs + "\r\nEND\r\n";
    EXPECT_EQ(send(fd, cmds.data(), cmds.size(), MSG_NOSIGNAL), static_cast<ssize_t>(cmds.size()));
    std::string all = ReadToClose(fd, 40);
    close(fd);
    // Two hello lines and five OKs, then the packets.
    size_t at = 0;
    for (int lines = 0; lines < 7 && at != std::string::npos; ++lines) {
        at = all.find("\r\n", at);
        if (at != std::string::npos) at += 2;
    }
    if (at == std::string::npos) at = all.size();
    *replies = all.substr(0, at);
    std::vector<uint32_t> seqs;
    while (at != std::string::npos && at + 520 <= all.size() && all.compare(at, 2, "SL") == 0 &&
           all.compare(at, 6, "SLINFO") != 0) {
        seqs.push_back(static_cast<uint32_t>(strtoul(all.substr(at + 2, 6).c_str(), nullptr, 16)));
        EXPECT_TRUE(Decode(all.data() + at + 8, got));
        at += 520;
    }
    // FETCH ends with END once the ring's packets are sent.
    EXPECT_EQ(all.substr(at), verb == "FETCH" ? "END" : "") << "nothing but whole packets after the replies";
    return seqs;
}

Streams ReadArchive(const fs::path& sds) {
    Streams out;
    std::vector<fs::path> files;
    for (auto& e : fs::recursive_directory_iterator(sds))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.size() % 512, 0u) << f;
        for (size_t at = 0; at + 512 <= bytes.size(); at += 512) EXPECT_TRUE(Decode(bytes.data() + at, &out));
    }
    return out;
}

std::vector<int32_t> Flatten(std::vector<Record> recs) {
    std::stable_sort(recs.begin(), recs.end(), [](const Record& a, const Record& b) { return a.StartUs < b.StartUs; });
    std::vector<int32_t> all;
    for (auto& r : recs) all.insert(all.end(), r.Samples.begin(), r.Samples.end());
    return all;
}

TEST(SeedLinkRestart, TcpClientResumesAfterItsLastSequenceAndGetsTheArchiveSamples) {
    char pattern[] = "/tmp/orvex-slrestart-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path dir = pattern;
    fs::create_directories(dir / "c/rezu/pni");
    fs::copy_file(fs::path(ORVEX_SOURCE_DIR) / "tests/config/fixtures/demo_uno.inp", dir / "c/rezu/pni/uno.inp");
    ASSERT_EQ(RunTool(Build() + "/orvex-convert --root " + (dir / "c").string()), 0);
    const std::string pni = (dir / "c/rezu/pni/uno.pni").string();
    ASSERT_EQ(RunTool(Build() + "/orvex-synth --seconds 5 --seed 3 --pni " + pni + " " + (dir / "one.wav").string()), 0);
    ASSERT_EQ(RunTool(Build() + "/orvex-synth --seconds 5 --seed 4 --pni " + pni + " " + (dir / "two.wav").string()), 0);

    auto stationArgs = [&](const char* wav, const char* start) {
        return std::vector<std::string>{"--root", "c", "--headless", "--run", "--capture", std::string("wav:") + wav,
                                        "--playback", "null", "--clock-start", start, "--ring", "ring", "--sds",
                                        "sds", "--seedlink", "0"};
    };
    Streams got;
    std::string replies;
    // First run, in real time: the client takes everything from the ring's first packet.
    Station one = StartStation(dir, stationArgs("one.wav", "2026-12-12T10:00:00Z"), "one.err");
    ASSERT_GT(one.Port, 0);
    std::vector<uint32_t> first = Session(one.Port, " 000000", &got, &replies);
    EXPECT_EQ(replies, "SeedLink v3.1 (ORVEX station) :: SLPROTO:3.1 CAP EXTREPLY NSWILDCARD BATCH WS:13\r\n"
                       "ORVEX seismic acquisition station\r\nOK\r\nOK\r\nOK\r\nOK\r\nOK\r\n");
    EXPECT_EQ(WaitExit(one.Pid, 30), 0);
    ASSERT_FALSE(first.empty());

    // Second run: the client comes back late, when records of this run are already in
    // the ring, and asks for the packet after its last one.
    Station two = StartStation(dir, stationArgs("two.wav", "2026-12-12T10:00:20Z"), "two.err");
    ASSERT_GT(two.Port, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    char resume[16];
    snprintf(resume, sizeof resume, " %06X", (first.back() + 1) & 0xFFFFFF);
    std::vector<uint32_t> second = Session(two.Port, resume, &got, &replies);
    EXPECT_EQ(WaitExit(two.Pid, 30), 0);
    ASSERT_FALSE(second.empty());
    EXPECT_GT(second.front(), first.back());

    Streams archive = ReadArchive(dir / "sds");
    ASSERT_EQ(got.size(), 2u);
    for (const char* id : {"XX_NOR1__EHZ", "XX_SUR2__EHZ"}) {
        ASSERT_TRUE(got.count(id)) << id;
        std::vector<int32_t> live = Flatten(got[id]), stored = Flatten(archive[id]);
        EXPECT_GT(live.size(), 800u) << id;  // 2 x 5 s at 44100/512 Hz
        EXPECT_EQ(live.size(), stored.size()) << id;
        EXPECT_TRUE(live == stored) << id << ": the live records carry the archive's samples";
    }
    // Connections and disconnections are in the station's message log (standard error).
    std::ifstream err(dir / "two.err");
    std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("data server: seedlink client 127.0.0.1:"), std::string::npos) << text;
    EXPECT_NE(text.find("disconnected"), std::string::npos) << text;

    // A station started without Run serves what its ring holds: FETCH from the ring's
    // first packet gives both runs again, then END.
    Station idle = StartStation(dir, {"--root", "c", "--headless", "--capture", "wav:one.wav", "--playback", "null",
                                      "--ring", "ring", "--seedlink", "0"},
                                "idle.err");
    ASSERT_GT(idle.Port, 0);
    Streams fetched;
    std::vector<uint32_t> all = Session(idle.Port, " 000000", &fetched, &replies, "FETCH");
    EXPECT_EQ(all.size(), first.size() + second.size());
    for (const char* id : {"XX_NOR1__EHZ", "XX_SUR2__EHZ"})
        EXPECT_TRUE(Flatten(fetched[id]) == Flatten(archive[id])) << id;
    kill(idle.Pid, SIGTERM);
    EXPECT_EQ(WaitExit(idle.Pid, 20), 0);
    fs::remove_all(dir);
}

// The station capturing in real time while the server is abused: 200 connections at
// once, a client that never reads, random bytes and a 1 MB command line. The station
// keeps every sample (archive and ring), and a well-behaved client gets all of them.
TEST(SeedLinkAbuse, StationKeepsEverySampleAndAGoodClientKeepsUp) {
    char pattern[] = "/tmp/orvex-slabuse-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path dir = pattern;
    fs::create_directories(dir / "c/rezu/pni");
    fs::copy_file(fs::path(ORVEX_SOURCE_DIR) / "tests/config/fixtures/demo_uno.inp", dir / "c/rezu/pni/uno.inp");
    ASSERT_EQ(RunTool(Build() + "/orvex-convert --root " + (dir / "c").string()), 0);
    ASSERT_EQ(RunTool(Build() + "/orvex-synth --seconds 5 --seed 6 --pni " + (dir / "c/rezu/pni/uno.pni").string() +
                      " " + (dir / "t.wav").string()),
              0);
    Station st = StartStation(dir,
                              {"--root", "c", "--headless", "--run", "--capture", "wav:t.wav", "--playback", "null",
                               "--clock-start", "2026-12-12T10:00:00Z", "--ring", "ring", "--sds", "sds",
                               "--seedlink", "0", "--message-log", "messages.log"},
                              "abuse.err");
    ASSERT_GT(st.Port, 0);
    std::vector<int> crowd;
    for (int i = 0; i < 200; ++i) {
        int fd = ConnectLoopback(st.Port);
        ASSERT_GE(fd, 0) << i;
        crowd.push_back(fd);
    }
    int stuck = ConnectLoopback(st.Port, 4096);
    ASSERT_GE(stuck, 0);
    send(stuck, "DATA 000000\r\n", 13, MSG_NOSIGNAL);
    std::mt19937 rng(7);
    std::string noise(1 << 16, 0);
    for (char& c : noise) c = static_cast<char>(rng());
    int garbage = ConnectLoopback(st.Port);
    send(garbage, noise.data(), noise.size(), MSG_NOSIGNAL);
    int longLine = ConnectLoopback(st.Port);
    std::thread sender([&] {
        std::string line(1 << 20, 'A');
        send(longLine, line.data(), line.size(), MSG_NOSIGNAL);
    });

    Streams got;
    std::string replies;
    std::vector<uint32_t> seqs = Session(st.Port, " 000000", &got, &replies);
    EXPECT_EQ(WaitExit(st.Pid, 30), 0);
    sender.join();
    for (int fd : crowd) close(fd);
    close(stuck), close(garbage), close(longLine);

    Streams archive = ReadArchive(dir / "sds");
    ASSERT_EQ(archive.size(), 10u);
    for (auto& [id, recs] : archive) {
        size_t n = Flatten(recs).size();
        EXPECT_GE(n, 428u) << id << ": the 107 whole buffers of 5 s at 44100/512 Hz";
    }
    for (const char* id : {"XX_NOR1__EHZ", "XX_SUR2__EHZ"}) {
        std::vector<int32_t> live = Flatten(got[id]), stored = Flatten(archive[id]);
        EXPECT_EQ(live.size(), stored.size()) << id;
        EXPECT_TRUE(live == stored) << id;
    }
    std::ifstream err(dir / "abuse.err");
    std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("(0 not written)"), std::string::npos) << text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
    EXPECT_NE(text.find("over-long command"), std::string::npos);
    std::ifstream log(dir / "messages.log");
    std::string logText((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(logText.find("data server: seedlink client 127.0.0.1:"), std::string::npos) << "connections reach the message log";
    fs::remove_all(dir);
}

}  // namespace
