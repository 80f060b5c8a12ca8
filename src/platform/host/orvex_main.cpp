// orvex: the station program. main reads only the host's options, sets up the
// backends and hands over to the station's process entry.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "config/configuration_record.h"
#include "config/dump_config.h"
#include "config/parameter_file.h"
#include "feed/feed_station.h"
#include "feed/packet_ring.h"
#include "net/net_server.h"
#include "net/web_setup.h"
#include "platform/backends/display_backend.h"
#include "platform/drawing_log.h"
#include "platform/message_log.h"
#include "platform/platform.h"
#include "platform/backends/wave_synth.h"
#include "shell/shell_state.h"

namespace {

// Station commands the host issues as an operator would.
constexpr WPARAM COMMAND_RUN = 1000;
constexpr WPARAM COMMAND_STOP = 1001;
constexpr WPARAM COMMAND_STOP_AND_EXIT = 1007;
constexpr UINT HOST_STOP_REQUEST = WM_USER + 1;
constexpr UINT HOST_RUN_HANDLED = WM_USER + 2;
const char* const MAIN_WINDOW_CLASS = "ProgName";

struct HostOptions {
    std::string Root;
    // A station listens to its sound card unless told otherwise.
    const char* Capture = "alsa";
    const char* Playback = "alsa";
    bool Headless = false;
    int ScreenWidth = 1024, ScreenHeight = 768;
    std::string SnapshotDir;
    const char* ClockStart = nullptr;
    bool Fast = false;
    bool Run = false;
    bool KeepServing = false;
    const char* MessageLogPath = nullptr;
    bool DumpConfig = false;
    double DurationSeconds = 0;
    FeedOptions Feed;
    bool NetworkGiven = false;
    const char* RingSize = nullptr;
    const char* SeedLink = nullptr;  // [ADDR:]PORT of the data server
    ServerOptions Server;
} Options;

bool StopRequested = false;
// Set when a --run station could not record (the device refused, the capture aborted):
// the process then ends with status 1 once everything is closed.
const char* HaltReason = nullptr;

void Usage(FILE* out) {
    fputs(
        "usage: orvex [options]\n"
        "  --root DIR            directory that stands for drive C (default: "
        "$XDG_DATA_HOME/orvex/c or ~/.local/share/orvex/c)\n"
        "  --capture DEVICE      line input: alsa[:PCM], wav:FILE or synth[:SCENARIO]\n"
        "  --playback DEVICE     line output: alsa[:PCM], null or wav:FILE\n"
        "  --headless            no windows on a display (the default without one)\n"
        "  --screen WxH          size of the headless screen (default 1024x768)\n"
        "  --snapshot DIR        write each window as a PNG after every main-window paint\n"
        "  --clock-start TIME    signal clock: time stamps start at TIME (ISO 8601, UTC) and\n"
        "                        advance with the captured audio\n"
        "  --fast                virtual devices deliver audio as fast as the station takes it\n"
        "  --duration SECONDS    with --capture synth: the synthesizer ends after SECONDS of audio\n"
        "  --run                 choose Run once started; a wav: input that ends stops and exits\n"
        "  --keep-serving        a wav: input that ends only stops the capture; the station\n"
        "                        keeps serving its clients until SIGINT or SIGTERM\n"
        "  --message-log FILE    write every message box and dialog to FILE, one line each\n"
        "  --dump-config         print the configuration loaded from uno.pni as JSON and exit\n"
        "  --network NN          FDSN network code of the miniSEED streams (default XX)\n"
        "  --sds DIR             write every channel as miniSEED into an SDS archive under DIR\n"
        "  --ring DIR            keep the live miniSEED records in a packet ring in DIR\n"
        "  --ring-size SIZE      the ring's file size in bytes, K, M or G (default: a day of\n"
        "                        16 channels at one record a second, about 780M)\n"
        "  --latency SECONDS     live records are closed once their first sample is this old\n"
        "                        (default 1)\n"
        "  --stream-map FILE     lines 'CHANNEL NET.STA.LOC.CHA' naming a channel's stream\n"
        "  --seedlink [ADDR:]PORT  serve the ring over SeedLink 3.1 (TCP) and HTTP/WebSocket on\n"
        "                        one port, on loopback unless ADDR is given (0.0.0.0: every\n"
        "                        interface); needs --ring\n"
        "  --seedlink-allow LIST  only these client addresses (ADDR or ADDR/BITS, comma-separated)\n"
        "  --seedlink-max-clients N  at most N connections at once (default 256)\n"
        "  --seedlink-timeout SECONDS  close a client idle in its handshake, or not reading,\n"
        "                        this long (default 120)\n"
        "  --help                this text\n",
        out);
}

const char* NeedValue(int argc, char** argv, int* i) {
    if (*i + 1 >= argc) {
        fprintf(stderr, "orvex: option %s needs a value\n", argv[*i]);
        exit(2);
    }
    return argv[++*i];
}

void ParseOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--root") Options.Root = NeedValue(argc, argv, &i);
        else if (a == "--capture") Options.Capture = NeedValue(argc, argv, &i);
        else if (a == "--playback") Options.Playback = NeedValue(argc, argv, &i);
        else if (a == "--headless") Options.Headless = true;
        else if (a == "--screen") {
            const char* v = NeedValue(argc, argv, &i);
            if (sscanf(v, "%dx%d", &Options.ScreenWidth, &Options.ScreenHeight) != 2 ||
                Options.ScreenWidth < 64 || Options.ScreenHeight < 48 || Options.ScreenWidth > 16384 ||
                Options.ScreenHeight > 16384) {
                fprintf(stderr, "orvex: --screen takes WIDTHxHEIGHT, for example 1024x768 (got '%s')\n", v);
                exit(2);
            }
        } else if (a == "--snapshot") Options.SnapshotDir = NeedValue(argc, argv, &i);
        else if (a == "--clock-start") Options.ClockStart = NeedValue(argc, argv, &i);
        else if (a == "--fast") Options.Fast = true;
        else if (a == "--duration") {
            const char* v = NeedValue(argc, argv, &i);
            char* end = nullptr;
            Options.DurationSeconds = strtod(v, &end);
            if (end == v || *end != '\0' || !(Options.DurationSeconds > 0) || Options.DurationSeconds > 1e8) {
                fprintf(stderr, "orvex: --duration takes a number of seconds above 0 (got '%s')\n", v);
                exit(2);
            }
        }
        else if (a == "--run") Options.Run = true;
        else if (a == "--keep-serving") Options.KeepServing = true;
        else if (a == "--message-log") Options.MessageLogPath = NeedValue(argc, argv, &i);
        else if (a == "--dump-config") Options.DumpConfig = true;
        else if (a == "--network") {
            Options.Feed.Network = NeedValue(argc, argv, &i);
            Options.NetworkGiven = true;
        } else if (a == "--sds") Options.Feed.SdsDirectory = NeedValue(argc, argv, &i);
        else if (a == "--ring") Options.Feed.RingDirectory = NeedValue(argc, argv, &i);
        else if (a == "--ring-size") Options.RingSize = NeedValue(argc, argv, &i);
        else if (a == "--latency") {
            const char* v = NeedValue(argc, argv, &i);
            char* end = nullptr;
            Options.Feed.LatencySeconds = strtod(v, &end);
            if (end == v || *end != '\0' || !(Options.Feed.LatencySeconds >= 0.05 && Options.Feed.LatencySeconds <= 60)) {
                fprintf(stderr, "orvex: --latency takes 0.05 to 60 seconds (got '%s')\n", v);
                exit(2);
            }
        } else if (a == "--stream-map") Options.Feed.StreamMapPath = NeedValue(argc, argv, &i);
        else if (a == "--seedlink") {
            Options.SeedLink = NeedValue(argc, argv, &i);
            if (!ParseListenAddress(Options.SeedLink, &Options.Server.Address, &Options.Server.Port)) {
                fprintf(stderr, "orvex: --seedlink takes [ADDR:]PORT, for example 18000 or 0.0.0.0:18000 (got '%s')\n",
                        Options.SeedLink);
                exit(2);
            }
        } else if (a == "--seedlink-allow") {
            std::string bad;
            if (!ParseAllowList(NeedValue(argc, argv, &i), &Options.Server.Allow, &bad)) {
                fprintf(stderr, "orvex: --seedlink-allow takes addresses or ADDR/BITS, comma-separated (bad: '%s')\n",
                        bad.c_str());
                exit(2);
            }
        } else if (a == "--seedlink-max-clients" || a == "--seedlink-timeout") {
            const char* v = NeedValue(argc, argv, &i);
            char* end = nullptr;
            long n = strtol(v, &end, 10);
            if (end == v || *end != '\0' || n < 1 || n > 100000) {
                fprintf(stderr, "orvex: %s takes a number from 1 to 100000 (got '%s')\n", a.c_str(), v);
                exit(2);
            }
            (a == "--seedlink-timeout" ? Options.Server.IdleSeconds : Options.Server.MaxClients) = static_cast<int>(n);
        } else if (a == "--help" || a == "-h") {
            Usage(stdout);
            exit(0);
        } else {
            fprintf(stderr, "orvex: unknown option '%s' (see orvex --help)\n", argv[i]);
            exit(2);
        }
    }
}

std::string SnapshotName(HWND hwnd) {
    // " ORVEX - " -> "orvex", " REGISTRADOR 1 -" -> "registrador-1"
    char title[256];
    GetWindowTextA(hwnd, title, sizeof title);
    std::string name;
    for (char c : std::string(title)) {
        if (isalnum(static_cast<unsigned char>(c))) name += static_cast<char>(tolower(static_cast<unsigned char>(c)));
        else if (c == ' ' && !name.empty() && name.back() != '-') name += '-';
    }
    while (!name.empty() && name.back() == '-') name.pop_back();
    return name.empty() ? "window" : name;
}

BOOL WriteSnapshot(HWND w, LPARAM) {
    std::string path = Options.SnapshotDir + "/" + SnapshotName(w) + ".png";
    std::string temp = path + ".tmp";
    if (WriteWindowPng(w, temp.c_str())) rename(temp.c_str(), path.c_str());
    return TRUE;
}

void WriteSnapshots() { EnumWindows(WriteSnapshot, 0); }

void AfterPaint(HWND hwnd) {
    if (hwnd == FindWindowA(MAIN_WINDOW_CLASS, nullptr)) WriteSnapshots();
}

// The operator's "stop and exit", asked for once, on the UI thread.
void RequestStopAndExit() {
    if (StopRequested) return;
    StopRequested = true;
    if (HWND main = FindWindowA(MAIN_WINDOW_CLASS, nullptr)) PostMessageA(main, WM_COMMAND, COMMAND_STOP_AND_EXIT, 0);
}

void HostMessage(const MSG* msg) {
    if (msg->message == HOST_STOP_REQUEST && msg->wParam == 0 && Options.KeepServing) {
        // The data files are closed as by Stop; the archive, the ring and the events
        // stay there for the clients.
        LogHostLine("end of input: capture stopped, still serving until interrupted");
        if (HWND main = FindWindowA(MAIN_WINDOW_CLASS, nullptr)) PostMessageA(main, WM_COMMAND, COMMAND_STOP, 0);
        return;
    }
    if (msg->message == HOST_STOP_REQUEST) {
        LogHostLine(msg->wParam == 0 ? "end of input: stopping" : "signal received: stopping");
        // Nobody is there to click (a session manager's signal, an unattended start):
        // every box, open or to come, is answered at once, so the drain can end; their
        // texts still go to the log. Open boxes end before the posted stop is handled.
        if (msg->wParam != 0 || Options.Run) SetBoxAnswering(BOXES_UNATTENDED);
        RequestStopAndExit();
    } else if (msg->message == HOST_RUN_HANDLED) {
        if (CurrentBoxAnswering() == BOXES_AS_NOTICES) SetBoxAnswering(BOXES_BY_OPERATOR);
    }
}

void CaptureEnded() { PostMessageA(nullptr, HOST_STOP_REQUEST, 0, 0); }

// An unattended station that cannot record says why in one line and ends, so that a
// service manager can restart it or raise an alarm.
void StationHaltedUnattended(const char* reason) {
    if (HaltReason != nullptr) return;
    HaltReason = reason;
    LogHostLine(std::string("not recording: ") + reason + "; stopping");
    RequestStopAndExit();
}

bool RunOnce(void*) {
    HWND main = FindWindowA(MAIN_WINDOW_CLASS, nullptr);
    if (main == nullptr) return false;
    RemoveIdleHandler(RunOnce, nullptr);
    // An unattended start: the Run box is shown as a notice and recording starts at
    // once; the operator's own commands afterwards wait for clicks again.
    SetBoxAnswering(BOXES_AS_NOTICES);
    PostMessageA(main, WM_COMMAND, COMMAND_RUN, 0);
    PostMessageA(nullptr, HOST_RUN_HANDLED, 0, 0);
    return true;
}

// SIGINT and SIGTERM are taken by one thread and turned into a posted request.
void StartSignalThread() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) == 0) PostMessageA(nullptr, HOST_STOP_REQUEST, 1, 0);
        }
    }).detach();
}

// "780M" and the like: bytes, with an optional K, M or G (powers of 1024).
bool ParseSize(const char* text, uint64_t* bytes) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 10);
    if (end == text || errno != 0 || text[0] == '-') return false;
    int shift = 0;
    if (*end == 'K' || *end == 'k') shift = 10, ++end;
    else if (*end == 'M' || *end == 'm') shift = 20, ++end;
    else if (*end == 'G' || *end == 'g') shift = 30, ++end;
    if (*end != '\0' || v > (UINT64_MAX >> shift)) return false;
    *bytes = static_cast<uint64_t>(v) << shift;
    return true;
}

// The data feed needs the stream codes before the station starts: the configuration is
// read here once for them (the station reads it again as it starts).
void StartFeed() {
    FeedOptions& feed = Options.Feed;
    if (feed.SdsDirectory.empty() && feed.RingDirectory.empty()) return;
    if (Options.RingSize) {
        uint64_t bytes = 0;
        if (!ParseSize(Options.RingSize, &bytes) || bytes / RingSlotBytes() == 0) {
            fprintf(stderr, "orvex: --ring-size takes a size of at least %llu bytes, such as 64M (got '%s')\n",
                    static_cast<unsigned long long>(RingSlotBytes()), Options.RingSize);
            exit(2);
        }
        feed.RingPackets = bytes / RingSlotBytes();
    }
    if (!Options.NetworkGiven)
        fprintf(stderr, "orvex: note: miniSEED network code XX (unregistered); give yours with --network\n");
    ResetConfigurationRecord();
    LoadParameterFile();
    DeriveChannelCounts();
    std::string error;
    if (!FeedStart(feed, &error)) {
        fprintf(stderr, "orvex: data feed: %s\n", error.c_str());
        exit(2);
    }
    ResetConfigurationRecord();
    // The web side serves the archive the feed writes.
    if (!feed.SdsDirectory.empty()) {
        char* absolute = realpath(feed.SdsDirectory.c_str(), nullptr);
        SetWebArchiveDirectory(absolute ? absolute : feed.SdsDirectory);
        free(absolute);
    }
    FeedCounts c = CurrentFeedCounts();
    fprintf(stderr, "orvex: feed: %d streams%s%s%s%s\n", c.Streams, feed.SdsDirectory.empty() ? "" : ", archive ",
            feed.SdsDirectory.c_str(), feed.RingDirectory.empty() ? "" : ", ring ", feed.RingDirectory.c_str());
}

// The data server runs whenever asked for, also while the station is not capturing: it
// serves what the ring holds.
void StartServer() {
    if (!Options.SeedLink) return;
    if (!RingIsOpen()) {
        fprintf(stderr, "orvex: --seedlink serves the packet ring: give --ring DIR too\n");
        exit(2);
    }
    std::string error;
    if (!ServerStart(Options.Server, &error)) {
        fprintf(stderr, "orvex: data server: %s\n", error.c_str());
        exit(2);
    }
    std::string shown = Options.Server.Address.find(':') != std::string::npos ? "[" + Options.Server.Address + "]"
                                                                                : Options.Server.Address;
    fprintf(stderr, "orvex: SeedLink and HTTP on %s:%d\n", shown.c_str(), ServerPort());
}

// The last records reach the ring as the feed ends its segment; clients get a moment to
// take them before the server closes.
void StopServer() {
    if (!ServerRunning()) return;
    if (FeedActive()) FeedEndSegment();
    ServerDrain(2000);
    ServerStop();
}

void FinishFeed() {
    if (!FeedActive()) return;
    FeedFinish();
    FeedCounts c = CurrentFeedCounts();
    fprintf(stderr, "orvex: feed: %d streams, %lld samples, %lld archive records (%lld not written), %lld ring records, %lld segments\n",
            c.Streams, static_cast<long long>(c.Samples), static_cast<long long>(c.ArchiveRecords),
            static_cast<long long>(c.ArchiveFailures), static_cast<long long>(c.RingRecords),
            static_cast<long long>(c.Segments));
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit (ulimit -f, a quota) must end a write with EFBIG, which the
    // station handles like a full disk, not kill the station in the middle of a record.
    signal(SIGXFSZ, SIG_IGN);
    ParseOptions(argc, argv);

    // Options are checked before anything is created on disk.
    if (Options.ClockStart) {
        int64_t seconds;
        int ms;
        std::string why;
        if (!ParseIsoTime(Options.ClockStart, &seconds, &ms, &why)) {
            fprintf(stderr, "orvex: --clock-start takes an ISO 8601 UTC time such as 2026-12-12T10:00:00Z (got '%s'%s%s)\n",
                    Options.ClockStart, why.empty() ? "" : ": ", why.c_str());
            return 2;
        }
        // Day directories are named by the years since 2000.
        if (seconds < 946684800) {
            fprintf(stderr, "orvex: --clock-start %s is before 2000-01-01, which data files cannot name\n",
                    Options.ClockStart);
            return 2;
        }
        UseSignalClock(seconds, ms);
    }

    if (Options.DurationSeconds > 0) {
        if (strncmp(Options.Capture, "synth", 5) != 0 || (Options.Capture[5] != '\0' && Options.Capture[5] != ':')) {
            fprintf(stderr, "orvex: --duration is for --capture synth (a WAV file ends by itself)\n");
            return 2;
        }
        SetSynthLength(static_cast<int64_t>(Options.DurationSeconds * 44100.0 + 0.5));
    }

    std::string root = Options.Root.empty() ? DefaultDriveRoot() : Options.Root;
    SetDriveRoot(root);
    // Only reads: a mistyped --root must not leave a directory behind.
    if (Options.DumpConfig) return DumpConfiguration(stdout);
    if (!CreateDirectoryTree(DriveRoot().c_str())) {
        fprintf(stderr, "orvex: cannot create the drive C directory %s: %s\n", root.c_str(), strerror(errno));
        return 1;
    }
    fprintf(stderr, "orvex: drive C is %s\n", DriveRoot().c_str());

    if (Options.MessageLogPath && !OpenMessageLog(Options.MessageLogPath)) {
        fprintf(stderr, "orvex: cannot write the message log %s: %s\n", Options.MessageLogPath, strerror(errno));
        return 1;
    }
    ReportSystemClockAtStart();

    bool haveDisplay = (getenv("DISPLAY") && *getenv("DISPLAY")) || (getenv("WAYLAND_DISPLAY") && *getenv("WAYLAND_DISPLAY"));
    const DisplayBackend* desktop = nullptr;
    if (!Options.Headless && haveDisplay) desktop = DesktopDisplayBackend();
    if (desktop) {
        SetDisplayBackend(desktop);
    } else {
        SetDisplayBackend(HeadlessDisplayBackend());
        SetVirtualScreenSize(Options.ScreenWidth, Options.ScreenHeight);
    }

    std::string error;
    if (!ConfigureWaveDevices(Options.Capture, Options.Playback, Options.Fast, &error)) {
        // A refused sound file is named with the reason in the message log too.
        if (Options.MessageLogPath) LogHostLine(error);
        else fprintf(stderr, "orvex: %s\n", error.c_str());
        return 2;
    }
    SetCaptureEndHandler(CaptureEnded);

    if (!Options.SnapshotDir.empty()) {
        mkdir(Options.SnapshotDir.c_str(), 0777);
        SetAfterPaintHook(AfterPaint);
    }
    SetThreadMessageHandler(HostMessage);
    StartSignalThread();
    if (Options.Run) {
        AddIdleHandler(RunOnce, nullptr);
        StationHalted = StationHaltedUnattended;
    }
    StartFeed();
    StartServer();

    int status = WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(""), SW_SHOWDEFAULT);
    StopServer();
    FinishFeed();
    if (HaltReason != nullptr) {
        fprintf(stderr, "orvex: exiting with status 1: %s\n", HaltReason);
        if (status == 0) status = 1;
    }
    if (!Options.SnapshotDir.empty()) WriteSnapshots();
    return status;
}
