// The orvex program as the operator's scripts run it: a recorded telemetry file in,
// Run at start, stop and exit at the end of the input.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string BuildDir()
{
    const char* env = getenv("ORVEX_BUILD_DIR");
    return env != nullptr && *env ? env : ORVEX_BUILD_DIR;
}

// Runs a shell command line; returns its exit status and standard output.
int Shell(const std::string& command, std::string* output = nullptr)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    std::string text;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
    const int status = pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Dark pixels of a PNG within rows [top, bottom).
long DarkPixels(const std::string& png, int top, int bottom)
{
    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return -1;
    }
    cairo_surface_flush(image);
    const int width = cairo_image_surface_get_width(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    long dark = 0;
    for (int y = top; y < bottom && y < cairo_image_surface_get_height(image); ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t pixel = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
            if ((pixel & 0xFF) < 100 && ((pixel >> 8) & 0xFF) < 100 && ((pixel >> 16) & 0xFF) < 100) ++dark;
        }
    cairo_surface_destroy(image);
    return dark;
}

class StationProgram : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        char pattern[] = "/tmp/orvex-e2e-XXXXXX";
        dir = mkdtemp(pattern);
        fs::create_directories(dir + "/c/rezu/pni");
        fs::copy_file(std::string(ORVEX_SOURCE_DIR) + "/tests/shell/fixtures/station.inp",
                      dir + "/c/rezu/pni/uno.inp");
    }
    void TearDown() override { fs::remove_all(dir); }

    int RunStation(const std::string& extra, const std::string& clockStart = "2026-12-11T10:00:00Z")
    {
        return Shell("cd " + dir + " && " + BuildDir() + "/orvex --root c --capture wav:in.wav --playback null" +
                     " --headless --screen 640x480 --fast --run --clock-start " + clockStart +
                     " --message-log messages.log --snapshot snap " + extra + " 2>/dev/null");
    }
};

TEST_F(StationProgram, EndOfInputStopsClosesEverythingAndExitsZero)
{
    ASSERT_EQ(Shell("cd " + dir + " && " + BuildDir() + "/orvex-convert --root c >/dev/null 2>&1"), 0);
    ASSERT_EQ(Shell("cd " + dir + " && " + BuildDir() + "/orvex-synth --seconds 20 --scenario quiet in.wav"), 0);

    EXPECT_EQ(RunStation(""), 0);
    EXPECT_EQ(Lines(dir + "/messages.log"),
              (std::vector<std::string>{
                  "[Ejecutando] Correr ORVEX.EXE Configuración= c:\\rezu\\pni\\uno.pni ",
                  // 17.4 s in, the long-term averages (Ll 500) have settled.
                  "[ORVEX] event trigger armed for subnet 1: its long-term averages have taken 1500 samples",
                  "[ORVEX] event trigger armed for subnet 2: its long-term averages have taken 1500 samples",
                  "[ORVEX] end of input: stopping",
                  "[Salir] Gracias por usar ORVEX.EXE",
                  "[Ejecutando] Parar ORVEX.EXE",
              }));
    EXPECT_EQ(fs::file_size(dir + "/record.wav"), 46u);

    // 20 s at 86 samples per second in records of 128: a dozen complete records, all
    // in files that a reader accepts.
    long records = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir + "/c")) {
        if (entry.path().extension() != ".DEM") continue;
        std::string info;
        ASSERT_EQ(Shell(BuildDir() + "/orvex-suds info " + entry.path().string(), &info), 0) << info;
        const size_t at = info.find("records: ");
        ASSERT_NE(at, std::string::npos) << info;
        records += std::stol(info.substr(at + 9));
    }
    EXPECT_GE(records, 12);

    // The oscillogram's strips and a recorder page hold traces.
    EXPECT_GT(DarkPixels(dir + "/snap/orvex.png", 20, 400), 500);
    EXPECT_GT(DarkPixels(dir + "/snap/registrador-1.png", 5, 400), 200);
}

// Where a replay's records land and how they are stamped, read back with orvex-suds: the
// first record of a replay started at T is stamped T; the first file starts in the
// current period; a new UTC day starts a new file in its own directory, even with
// hour-long periods; no file is left with headers only.
struct ReplayCase {
    const char* Name;
    const char* PreEventTime;
    const char* ClockStart;
    std::vector<std::string> Files;      // relative to c/rezu
    const char* FirstRecord;             // orvex-suds "first record:" of the first file
    const char* SecondFileFirstRecord;   // of the second file, when there is one
};

void PrintTo(const ReplayCase& c, std::ostream* os) { *os << c.Name; }

class Replay : public StationProgram, public ::testing::WithParamInterface<ReplayCase> {};

TEST_P(Replay, RecordsLandInTheRightFilesWithExactStamps)
{
    const ReplayCase& c = GetParam();
    ASSERT_EQ(Shell("cd " + dir + " && sed -i 's/^PreEventTime=10;/PreEventTime=" + c.PreEventTime +
                    ";/' c/rezu/pni/uno.inp && " + BuildDir() + "/orvex-convert --root c >/dev/null 2>&1"),
              0);
    ASSERT_EQ(Shell("cd " + dir + " && " + BuildDir() + "/orvex-synth --seconds 20 --scenario quiet in.wav"), 0);
    EXPECT_EQ(RunStation("", c.ClockStart), 0);

    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir + "/c/rezu"))
        if (entry.path().extension() == ".DEM") files.push_back(fs::relative(entry.path(), dir + "/c/rezu").string());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files, c.Files);

    for (size_t f = 0; f < files.size(); ++f) {
        std::string info;
        ASSERT_EQ(Shell(BuildDir() + "/orvex-suds info " + dir + "/c/rezu/" + files[f], &info), 0) << info;
        EXPECT_EQ(info.find("records: 0\n"), std::string::npos) << info;
        EXPECT_NE(info.find("gaps: none"), std::string::npos) << info;
        const char* expected = f == 0 ? c.FirstRecord : c.SecondFileFirstRecord;
        EXPECT_NE(info.find(std::string("first record: ") + expected), std::string::npos)
            << "expected " << expected << " in\n" << info;
    }
}

INSTANTIATE_TEST_SUITE_P(
    StationProgram, Replay,
    ::testing::Values(
        ReplayCase{"OnTheHour", "10", "2026-12-11T10:00:00Z", {"261211/26121100.DEM"},
                   "2026-12-11T10:00:00.00", nullptr},
        ReplayCase{"WithinAPeriod", "10", "2026-12-11T10:15:00.37Z", {"261211/26121100.DEM"},
                   "2026-12-11T10:15:00.37", nullptr},
        // 6 records of 1.486 s before midnight; the one in progress at midnight goes
        // into the new day's file, stamped 23:59:59.29.
        ReplayCase{"HourLongPeriodsAtMidnight", "60", "2026-12-11T23:59:50.37Z",
                   {"261211/26121100.DEM", "261212/26121200.DEM"}, "2026-12-11T23:59:50.37",
                   "2026-12-11T23:59:59.29"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(StationProgram, MissingParameterFileShowsNoWindow)
{
    ASSERT_EQ(Shell("cd " + dir + " && " + BuildDir() + "/orvex-synth --seconds 1 --scenario quiet in.wav"), 0);
    EXPECT_EQ(RunStation(""), 1);
    const auto log = Lines(dir + "/messages.log");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("[Error ORVEX.EXE] ", 0), 0u) << log[0];
    EXPECT_FALSE(fs::exists(dir + "/snap/orvex.png"));
}

}  // namespace
