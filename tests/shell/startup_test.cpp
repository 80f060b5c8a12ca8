// Start-up and close: refusals end with status 1 before any window shows; the windows
// come up as the operator expects; a close waits for the capture to drain.
#include <filesystem>

#include "shell/commands.h"
#include "station_run.h"

namespace {

constexpr char RUN_LINE[] = "[Ejecutando] Correr ORVEX.EXE Configuración= c:\\rezu\\pni\\uno.pni ";
constexpr char STOP_LINE[] = "[Ejecutando] Parar ORVEX.EXE";

struct RefusalCase {
    const char* Name;
    bool ParameterFile;
    bool EngineAlreadyStarted;
    std::vector<std::pair<std::string, std::string>> InpEdits;
    const char* FirstLinePrefix;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.Name; }

class StartUpRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(StartUpRefusal, EndsWithStatusOneBeforeAnyWindowShows)
{
    const RefusalCase& c = GetParam();
    StationRun station;
    StationSetup setup;
    setup.ParameterFile = c.ParameterFile;
    setup.EngineAlreadyStarted = c.EngineAlreadyStarted;
    setup.InpEdits = c.InpEdits;
    setup.Script = {Command(1, IDM_RUN), ScriptStep{2, WM_CLOSE, 0, 0}};
    const StationResult r = station.Run(setup);

    EXPECT_EQ(r.Status, 1);
    ASSERT_FALSE(r.Log.empty());
    EXPECT_EQ(r.Log.front().rfind(c.FirstLinePrefix, 0), 0u) << r.Log.front();
    EXPECT_EQ(CountLines(r.Log, RUN_LINE), 0);
    EXPECT_EQ(r.Fact("visible_windows"), "0");
    EXPECT_TRUE(station.DataFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Shell, StartUpRefusal,
    ::testing::Values(
        RefusalCase{"MissingParameterFile", false, false, {}, "[Error ORVEX.EXE] "},
        RefusalCase{"UnrunnableConfiguration", true, false,
                    {{"\nPreEventTime=10;", "\nPreEventTime=0;"}}, "[Error ORVEX.EXE] "},
        RefusalCase{"EngineStartFails", true, true, {},
                    "[Error Messages] VAZEVI have been initialised!"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ShellStartUp, MainWindowMaximizedAndRecordersHiddenAndIdleCloseIsSilent)
{
    StationRun station;
    StationSetup setup;  // WinMain is asked for a minimized start
    setup.Script = {Probe(1, "start"), ScriptStep{2, WM_CLOSE, 0, 0}};
    const StationResult r = station.Run(setup);

    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Fact("start.main_visible"), "1");
    EXPECT_EQ(r.Fact("start.main_show_state"), std::to_string(SW_SHOWMAXIMIZED));
    EXPECT_EQ(r.Fact("start.recorder1_visible"), "0");
    EXPECT_EQ(r.Fact("start.recorder2_visible"), "0");
    EXPECT_TRUE(r.Log.empty()) << r.Log.front();
}

// The close asks for the stop, and the process ends only once the drain has closed
// the data file (with every record written) and completed record.wav.
TEST(ShellStartUp, CloseWhileRecordingStopsDrainsAndExitsZero)
{
    StationRun station;
    StationSetup setup;
    setup.Script = {Command(1, IDM_RUN), Probe(2, "opened"), ScriptStep{100, WM_CLOSE, 0, 0}};
    const StationResult r = station.Run(setup);

    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Log, (std::vector<std::string>{RUN_LINE, STOP_LINE}));
    EXPECT_EQ(r.Fact("end.recording"), "0");
    EXPECT_EQ(r.Fact("end.data_file_open"), "0");

    const auto files = station.DataFiles();
    ASSERT_EQ(files.size(), 1u);
    const long headersOnly = std::stol(r.Fact("opened.data_file_bytes"));
    EXPECT_GT(static_cast<long>(std::filesystem::file_size(files[0])), headersOnly);
    ASSERT_TRUE(std::filesystem::exists(station.Host("record.wav")));
    EXPECT_EQ(std::filesystem::file_size(station.Host("record.wav")), 46u);
}

}  // namespace
