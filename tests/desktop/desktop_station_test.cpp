// The station on a (virtual) desktop: started on a WAV file of synthesized telemetry,
// run and shown through its menus as an operator would with the keyboard, looked at on
// screenshots, closed with the close box, and checked on the data files it leaves.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <cairo.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/backends/telemetry_synth.h"
#include "platform/backends/wave_file.h"

namespace {

using namespace std::chrono_literals;

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// The id of the visible window whose title matches exactly, waiting for it to appear.
unsigned long WaitForWindow(const std::string& title, double seconds = 15) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        std::string ids = Output("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
        if (!ids.empty()) return std::stoul(ids);
        std::this_thread::sleep_for(100ms);
    }
    return 0;
}

void Keys(unsigned long window, const std::string& keys) {
    std::string w = std::to_string(window);
    ASSERT_EQ(system(("xdotool windowfocus --sync " + w + " && xdotool key --clearmodifiers " + keys).c_str()), 0);
}

// What a window manager does for the close box: WM_DELETE_WINDOW to the client.
void PressCloseBox(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
}

// A screenshot of the whole screen, as dark (1) and light (0) pixels.
struct Shot {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Dark;
    bool At(int x, int y) const { return Dark[static_cast<size_t>(y) * Width + x] != 0; }
    int CountDark(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += At(x, y);
        return n;
    }
};

Shot Screenshot(const std::string& path) {
    Shot shot;
    if (system(("import -window root " + path).c_str()) != 0) return shot;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(s);
        shot.Width = cairo_image_surface_get_width(s);
        shot.Height = cairo_image_surface_get_height(s);
        shot.Dark.resize(static_cast<size_t>(shot.Width) * shot.Height);
        const unsigned char* data = cairo_image_surface_get_data(s);
        int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < shot.Height; ++y) {
            auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
            for (int x = 0; x < shot.Width; ++x) {
                uint32_t p = row[x];
                int sum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
                shot.Dark[static_cast<size_t>(y) * shot.Width + x] = sum < 384;
            }
        }
    }
    cairo_surface_destroy(s);
    return shot;
}

int Differences(const Shot& a, const Shot& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += a.At(x, y) != b.At(x, y);
    return n;
}

// The main window's oscillogram frame: the rows that are dark nearly across the screen.
struct Frame {
    int Top = -1, Bottom = -1;
};
Frame FindFrame(const Shot& s) {
    Frame f;
    for (int y = 0; y < s.Height; ++y) {
        if (s.CountDark(0, y, s.Width, y + 1) > s.Width * 8 / 10) {
            if (f.Top < 0) f.Top = y;
            f.Bottom = y;
        }
    }
    return f;
}

void WriteTelemetryWav(const std::string& path, double seconds) {
    // Every channel swings through most of its range every few seconds, so each record
    // draws a different trace.
    SynthSlot slots[SYNTH_MAX_SLOTS];
    for (int i = 0; i < SYNTH_MAX_SLOTS; ++i)
        slots[i] = SynthSlot{i + 1, 680.0 + 340.0 * (i / 2), SYNTH_SINE, {100.0, 2.0 + 0.3 * i}};
    TelemetrySynth synth;
    ASSERT_TRUE(TelemetrySynthInit(synth, slots, SYNTH_MAX_SLOTS, 11, 10.0));
    const int frames = static_cast<int>(seconds * SYNTH_SAMPLE_RATE);
    std::vector<int16_t> samples(2 * static_cast<size_t>(frames));
    TelemetrySynthGenerate(synth, samples.data(), frames);
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 176400;
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    WriteWavHeader(file, f, static_cast<uint32_t>(samples.size() * 2));
    fwrite(samples.data(), 2, samples.size(), file);
    fclose(file);
}

std::vector<std::string> DataFiles(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string path = dir + "/" + name;
            struct stat st;
            if (stat(path.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                auto inner = DataFiles(path);
                files.insert(files.end(), inner.begin(), inner.end());
            } else if (name.size() > 4 && name.substr(name.size() - 4) == ".DEM") {
                files.push_back(path);
            }
        }
        closedir(d);
    }
    return files;
}

// A window's drawing as the station left it (--snapshot), as dark and light pixels.
Shot ReadPng(const std::string& path) {
    Shot shot;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(s);
        shot.Width = cairo_image_surface_get_width(s);
        shot.Height = cairo_image_surface_get_height(s);
        shot.Dark.resize(static_cast<size_t>(shot.Width) * shot.Height);
        const unsigned char* data = cairo_image_surface_get_data(s);
        int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < shot.Height; ++y) {
            auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
            for (int x = 0; x < shot.Width; ++x) {
                uint32_t p = row[x];
                int sum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
                shot.Dark[static_cast<size_t>(y) * shot.Width + x] = sum < 384;
            }
        }
    }
    cairo_surface_destroy(s);
    return shot;
}

// The rightmost column that is dark over nearly the frame's whole height: its right edge.
int FrameRightEdge(const Shot& s, const Frame& f) {
    const int height = f.Bottom - f.Top - 1;
    for (int x = s.Width - 1; x >= 0; --x)
        if (height > 0 && s.CountDark(x, f.Top + 1, x + 1, f.Bottom) > height * 9 / 10) return x;
    return -1;
}

bool WindowVisible(const std::string& title) {
    return !Output("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null").empty();
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Waits for the station to end by itself; -1 (and the station killed) when it does not.
int WaitForExit(pid_t station, double seconds) {
    int status = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(station, &status, WNOHANG) == station) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(100ms);
    }
    kill(station, SIGKILL);
    waitpid(station, &status, 0);
    return -1;
}

// Lays out drive C with the test station's uno.inp (after `edit`), converted, and 60 s of
// telemetry; returns the root.
std::string PrepareStation(const std::string& from = "", const std::string& to = "") {
    char dir[] = "/tmp/orvex-desktop-XXXXXX";
    if (mkdtemp(dir) == nullptr) return "";
    const std::string root = dir;
    std::ifstream fixture(STATION_INP, std::ios::binary);
    std::string inp((std::istreambuf_iterator<char>(fixture)), std::istreambuf_iterator<char>());
    if (!from.empty()) inp.replace(inp.find(from), from.size(), to);
    system(("mkdir -p " + root + "/rezu/pni " + root + "/shots").c_str());
    std::ofstream(root + "/rezu/pni/uno.inp", std::ios::binary) << inp;
    if (system((std::string(ORVEX_CONVERT_BINARY) + " --root " + root + " >/dev/null 2>&1").c_str()) != 0) return "";
    WriteTelemetryWav(root + "/telemetry.wav", 60);
    return root;
}

pid_t StartStation(const std::string& root, bool run) {
    pid_t station = fork();
    if (station == 0) {
        if (chdir(root.c_str()) != 0) _exit(126);
        std::string capture = "wav:" + root + "/telemetry.wav", log = root + "/messages.log",
                    shots = root + "/shots";
        execl(ORVEX_BINARY, "orvex", "--root", root.c_str(), "--capture", capture.c_str(), "--playback", "null",
              "--message-log", log.c_str(), "--snapshot", shots.c_str(), run ? "--run" : "--fast",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return station;
}

void ExpectCompleteDataFiles(const std::string& root) {
    std::vector<std::string> files = DataFiles(root);
    ASSERT_FALSE(files.empty()) << "no data file";
    for (const std::string& file : files) {
        std::string info = Output(std::string(ORVEX_SUDS_BINARY) + " info '" + file + "' 2>&1; echo status=$?");
        EXPECT_NE(info.find("status=0"), std::string::npos) << info;
    }
}

// An unattended start (--run, as after a power cut) and a stop by the session manager
// (SIGTERM), with nobody to click: the Run box is shown and closes by itself while
// recording has already begun; the signal drains and ends the station with its boxes
// only in the log. A station name written in Latin-1 is drawn on the recorder.
TEST(Desktop, UnattendedStartAndSignalStop) {
    if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under xvfb-run)";
    const std::string root = PrepareStation("StName=NOR2;", "StName=PE\xD1" "A;");
    ASSERT_FALSE(root.empty());
    pid_t station = StartStation(root, true);
    ASSERT_GT(station, 0);

    const unsigned long main = WaitForWindow(" ORVEX - ");
    ASSERT_NE(main, 0u) << "the main window did not appear";
    ASSERT_NE(WaitForWindow("Ejecutando"), 0u) << "the Run box was not shown";
    // Recording runs while the box is still on the screen.
    for (int i = 0; i < 30 && DataFiles(root).empty(); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(DataFiles(root).empty()) << "nothing is recorded while the Run box is shown";
    EXPECT_TRUE(WindowVisible("Ejecutando"));
    for (int i = 0; i < 100 && WindowVisible("Ejecutando"); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(WindowVisible("Ejecutando")) << "the Run box did not close by itself";

    // Recorder 1 shows channel 2, whose name is "PEÑA" in Latin-1.
    Keys(main, "alt+r");
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(system("xdotool key 1"), 0);
    ASSERT_NE(WaitForWindow(" REGISTRADOR 1 -"), 0u) << "Registrador 1 did not appear";
    std::this_thread::sleep_for(3s);
    Shot recorder = ReadPng(root + "/shots/registrador-1.png");
    ASSERT_GT(recorder.Width, 0);
    const int labelY = 420 * recorder.Height / 480;
    EXPECT_GT(recorder.CountDark(10, labelY, 80, labelY + 16), 30) << "no label line";
    EXPECT_GT(recorder.CountDark(85, labelY, 135, labelY + 16), 30) << "the Latin-1 station name is not drawn";

    kill(station, SIGTERM);
    EXPECT_EQ(WaitForExit(station, 20), 0) << "the station did not end by itself after SIGTERM";
    const std::string log = ReadText(root + "/messages.log");
    EXPECT_NE(log.find("[ORVEX] signal received: stopping"), std::string::npos) << log;
    EXPECT_NE(log.find("[Salir] Gracias por usar ORVEX.EXE"), std::string::npos) << log;
    EXPECT_NE(log.find("[Ejecutando] Parar ORVEX.EXE"), std::string::npos) << log;
    ExpectCompleteDataFiles(root);
}

// On a 1024x768 screen: the maximized window (a menu bar shorter than the screen) shows
// the drawing scaled alike in both directions; the program's description (dialog 207)
// fits the screen; and a signal ends the station while that dialog is open.
TEST(Desktop, SmallScreen) {
    if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under xvfb-run)";
    const std::string root = PrepareStation();
    ASSERT_FALSE(root.empty());
    pid_t station = StartStation(root, false);
    ASSERT_GT(station, 0);
    const unsigned long main = WaitForWindow(" ORVEX - ");
    ASSERT_NE(main, 0u) << "the main window did not appear";
    std::this_thread::sleep_for(2s);

    Shot screen = Screenshot(root + "/screen.png");
    Shot surface = ReadPng(root + "/shots/orvex.png");
    ASSERT_GT(screen.Width, 0);
    ASSERT_GT(surface.Width, 0);
    const Frame onScreen = FindFrame(screen), drawn = FindFrame(surface);
    ASSERT_GE(onScreen.Top, 0);
    ASSERT_GE(drawn.Top, 0);
    const double vertical = double(onScreen.Bottom - onScreen.Top) / (drawn.Bottom - drawn.Top);
    const double horizontal = double(FrameRightEdge(screen, onScreen)) / FrameRightEdge(surface, drawn);
    EXPECT_LT(vertical, 1.0) << "the window is as tall as the screen: nothing to scale";
    EXPECT_NEAR(horizontal, vertical, 0.006) << "the drawing is stretched";

    Keys(main, "alt+y");
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(system("xdotool key q"), 0);
    const unsigned long dialog = WaitForWindow(".*es ORVEX.EXE.*");
    ASSERT_NE(dialog, 0u) << "dialog 207 did not appear";
    std::this_thread::sleep_for(500ms);
    const std::string geometry = Output("xdotool getwindowgeometry --shell " + std::to_string(dialog));
    int x = -1, y = -1, width = 0, height = 0;
    for (std::string line; const auto& field : {"X=", "Y=", "WIDTH=", "HEIGHT="}) {
        size_t at = geometry.find(std::string("\n") + field);
        ASSERT_NE(at, std::string::npos) << geometry;
        line = geometry.substr(at + 1 + strlen(field));
        int value = atoi(line.c_str());
        if (std::string(field) == "X=") x = value;
        if (std::string(field) == "Y=") y = value;
        if (std::string(field) == "WIDTH=") width = value;
        if (std::string(field) == "HEIGHT=") height = value;
    }
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    EXPECT_LE(x + width, 1024) << geometry;
    EXPECT_LE(y + height, 768) << geometry;

    kill(station, SIGINT);
    EXPECT_EQ(WaitForExit(station, 20), 0) << "the station did not end by itself after SIGINT";
    EXPECT_NE(ReadText(root + "/messages.log").find("[Salir] Gracias por usar ORVEX.EXE"), std::string::npos);
}

TEST(Desktop, StationRunsOnTheDesktop) {
    if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under xvfb-run)";
    char dir[] = "/tmp/orvex-desktop-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string root = dir;
    ASSERT_EQ(system(("mkdir -p " + root + "/rezu/pni && cp " STATION_INP " " + root + "/rezu/pni/uno.inp").c_str()), 0);
    ASSERT_EQ(system((std::string(ORVEX_CONVERT_BINARY) + " --root " + root + " >/dev/null 2>&1").c_str()), 0);
    WriteTelemetryWav(root + "/telemetry.wav", 60);

    pid_t station = fork();
    ASSERT_GE(station, 0);
    if (station == 0) {
        if (chdir(root.c_str()) != 0) _exit(126);
        std::string capture = "wav:" + root + "/telemetry.wav", log = root + "/messages.log";
        execl(ORVEX_BINARY, "orvex", "--root", root.c_str(), "--capture", capture.c_str(), "--playback", "null",
              "--message-log", log.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }

    const unsigned long main = WaitForWindow(" ORVEX - ");
    ASSERT_NE(main, 0u) << "the main window did not appear";
    // Run, by the menu's mnemonics, and answer the box it shows.
    Keys(main, "alt+e");
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(system("xdotool key c"), 0);
    const unsigned long box = WaitForWindow("Ejecutando");
    ASSERT_NE(box, 0u) << "the Run message box did not appear";
    Keys(box, "Return");

    // Records arrive: the traces and the status line change between two looks.
    std::this_thread::sleep_for(5s);
    Shot first = Screenshot(root + "/main-1.png");
    std::this_thread::sleep_for(3s);
    Shot second = Screenshot(root + "/main-2.png");
    ASSERT_GT(first.Width, 0);
    Frame frame = FindFrame(second);
    ASSERT_GE(frame.Top, 0) << "no oscillogram frame on the screen";
    const int frameHeight = frame.Bottom - frame.Top;
    EXPECT_GT(frameHeight, second.Height / 2);
    const int statusTop = frame.Bottom + 3, statusBottom = frame.Bottom + frameHeight * 35 / 410;
    const int traceLeft = second.Width / 10, traceRight = second.Width * 85 / 100;
    EXPECT_GT(second.CountDark(0, statusTop, second.Width, statusBottom), 300) << "no status line";
    EXPECT_GT(Differences(first, second, 0, statusTop, second.Width, statusBottom), 20) << "the status line is not live";
    EXPECT_GT(second.CountDark(traceLeft, frame.Top + 3, traceRight, frame.Bottom - 2), 2000) << "no traces";
    EXPECT_GT(Differences(first, second, traceLeft, frame.Top + 3, traceRight, frame.Bottom - 2), 500)
        << "the traces are not live";

    // Recorder 1 from its menu: a drum page that grows record by record.
    Keys(main, "alt+r");
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(system("xdotool key 1"), 0);
    const unsigned long recorder = WaitForWindow(" REGISTRADOR 1 -");
    ASSERT_NE(recorder, 0u) << "Registrador 1 did not appear";
    std::this_thread::sleep_for(4s);
    Shot drum1 = Screenshot(root + "/recorder-1.png");
    std::this_thread::sleep_for(3s);
    Shot drum2 = Screenshot(root + "/recorder-2.png");
    EXPECT_GT(drum2.CountDark(0, 40, drum2.Width, drum2.Height), 200) << "no recorder traces";
    EXPECT_GT(Differences(drum1, drum2, 0, 40, drum2.Width, drum2.Height), 50) << "the recorder is not live";

    // The close box of the main window: the station stops (its box is answered) and ends.
    PressCloseBox(main);
    const unsigned long stopBox = WaitForWindow("Ejecutando");
    ASSERT_NE(stopBox, 0u) << "the Stop message box did not appear";
    Keys(stopBox, "Return");
    int status = -1;
    for (int i = 0; i < 150 && waitpid(station, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(100ms);
    if (!WIFEXITED(status)) {
        kill(station, SIGKILL);
        waitpid(station, &status, 0);
        FAIL() << "the station did not end after its window was closed";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);

    std::ifstream logFile(root + "/messages.log");
    std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("[Ejecutando] Correr ORVEX.EXE"), std::string::npos) << log;
    EXPECT_NE(log.find("[Ejecutando] Parar ORVEX.EXE"), std::string::npos) << log;

    // Every data file is complete: it reads back whole, ending at a record boundary. (In a
    // real-time run the stamps follow the wall clock buffer by buffer, so their steps are
    // not checked here.)
    std::vector<std::string> files = DataFiles(root);
    ASSERT_FALSE(files.empty()) << "no data file";
    int records = 0;
    for (const std::string& file : files) {
        std::string info = Output(std::string(ORVEX_SUDS_BINARY) + " info '" + file + "' 2>&1; echo status=$?");
        EXPECT_NE(info.find("status=0"), std::string::npos) << info;
        size_t at = info.find("records: ");
        if (at != std::string::npos) records += atoi(info.c_str() + at + 9);
    }
    EXPECT_GE(records, 8);
}

}  // namespace
