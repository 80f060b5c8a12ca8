// The main window's commands and notifications, posted as the menu and the
// notification window post them, on a running station.
#include <cmath>
#include <filesystem>

#include "output/suds_reader.h"

#include "shell/commands.h"
#include "station_run.h"

namespace {

constexpr char RUN_LINE[] = "[Ejecutando] Correr ORVEX.EXE Configuración= c:\\rezu\\pni\\uno.pni ";
constexpr char STOP_LINE[] = "[Ejecutando] Parar ORVEX.EXE";
constexpr char THANKS_LINE[] = "[Salir] Gracias por usar ORVEX.EXE";
constexpr char ABOUT_PREFIX[] = "[Kestrafil] Orvex.exe  para Windows 98 | Versión 1.2  | ";

ScriptStep Close(int round) { return ScriptStep{round, WM_CLOSE, 0, 0}; }
ScriptStep Notify(int round, WPARAM code, LPARAM device) { return ScriptStep{round, MM_MCINOTIFY, code, device}; }

struct WavFile {
    const char* Name;
    uint32_t Rate;
    uint32_t Bytes;
};

struct CommandCase {
    const char* Name;
    std::vector<WavFile> Wavs;
    std::vector<ScriptStep> Script;
    std::vector<std::string> LogPrefixes;      // every line of the log, in order, by prefix
    std::map<std::string, std::string> Facts;
    size_t DataFiles;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.Name; }

class ShellCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(ShellCommand, LogsFactsAndFiles)
{
    const CommandCase& c = GetParam();
    StationRun station;
    for (const WavFile& wav : c.Wavs) station.WriteWav(wav.Name, wav.Rate, wav.Bytes);
    StationSetup setup;
    setup.Script = c.Script;
    const StationResult r = station.Run(setup);

    EXPECT_EQ(r.Status, 0);
    ASSERT_EQ(r.Log.size(), c.LogPrefixes.size()) << ::testing::PrintToString(r.Log);
    for (size_t i = 0; i < r.Log.size(); ++i)
        EXPECT_EQ(r.Log[i].rfind(c.LogPrefixes[i], 0), 0u) << r.Log[i];
    for (const auto& [key, value] : c.Facts) EXPECT_EQ(r.Fact(key), value) << key;
    EXPECT_EQ(station.DataFiles().size(), c.DataFiles);
    // Whatever happened, nothing is left recording or open at the end.
    EXPECT_EQ(r.Fact("end.recording"), "0");
    EXPECT_EQ(r.Fact("end.data_file_open"), "0");
}

INSTANTIATE_TEST_SUITE_P(
    Shell, ShellCommand,
    ::testing::Values(
        CommandCase{"RunTwiceOpensAnotherFileAndCaptureGoesOn",
                    {},
                    {Command(1, IDM_RUN), Command(40, IDM_RUN), Probe(100, "running"),
                     Command(101, IDM_STOP_AND_EXIT)},
                    {RUN_LINE, RUN_LINE, THANKS_LINE, STOP_LINE},
                    {{"running.recording", "1"}, {"running.data_file_open", "1"}},
                    2},
        // A rotation asked for before the first record is complete keeps the file (it
        // would hold headers only); the file goes on and is the only one.
        CommandCase{"RotationBeforeTheFirstRecordKeepsTheFile",
                    {},
                    {Command(1, IDM_RUN), Command(5, IDM_ROTATE_DATA_FILE), Probe(6, "rotating"),
                     Command(60, IDM_STOP_AND_EXIT)},
                    {RUN_LINE, THANKS_LINE, STOP_LINE},
                    {{"rotating.close_request", "0"}, {"rotating.data_file_open", "1"}},
                    1},
        CommandCase{"RotationAfterARecordClosesTheFile",
                    {},
                    {Command(1, IDM_RUN), Command(40, IDM_ROTATE_DATA_FILE), Command(80, IDM_STOP_AND_EXIT)},
                    {RUN_LINE, THANKS_LINE, STOP_LINE},
                    {},
                    2},
        // The open request of a rotation finds the next file already opened by a record
        // completed in between, and keeps it.
        CommandCase{"OpenNextWithAFileOpenKeepsIt",
                    {},
                    {Command(1, IDM_RUN), Command(40, IDM_OPEN_NEXT_DATA_FILE), Probe(41, "running"),
                     Command(60, IDM_STOP_AND_EXIT)},
                    {RUN_LINE, THANKS_LINE, STOP_LINE},
                    {{"running.data_file_open", "1"}},
                    1},
        CommandCase{"StopWhileIdleStillAsksForTheClose",
                    {},
                    {Command(1, IDM_STOP), Probe(2, "stopped"), Close(3)},
                    {STOP_LINE},
                    {{"stopped.close_request", "1"}, {"stopped.recording", "0"}},
                    0},
        CommandCase{"StopAndRunRotatesTheFileWhileCaptureGoesOn",
                    {},
                    {Command(1, IDM_RUN), Command(40, IDM_STOP_AND_RUN), Probe(100, "running"),
                     Command(101, IDM_STOP_AND_EXIT)},
                    {RUN_LINE, "[Ejecutando] Parar ORVEX.EXE y correrlo con un nombre distinto de archivo.",
                     THANKS_LINE, STOP_LINE},
                    {{"running.recording", "1"}, {"running.data_file_open", "1"}},
                    2},
        CommandCase{"GainUpFourTimesStopsAtEight",
                    {},
                    {Command(1, IDM_DISPLAY_GAIN_UP), Command(1, IDM_DISPLAY_GAIN_UP), Probe(2, "two"),
                     Command(3, IDM_DISPLAY_GAIN_UP), Probe(4, "three"), Command(5, IDM_DISPLAY_GAIN_UP),
                     Close(6)},
                    {},
                    {{"two.gain", "4"}, {"three.gain", "8"}, {"end.gain", "8"}},
                    0},
        CommandCase{"GainDownAtOneStaysAtOne",
                    {},
                    {Command(1, IDM_DISPLAY_GAIN_DOWN), Probe(2, "down"), Command(3, IDM_DISPLAY_GAIN_UP),
                     Command(3, IDM_DISPLAY_GAIN_UP), Command(3, IDM_DISPLAY_GAIN_DOWN), Close(4)},
                    {},
                    {{"down.gain", "1"}, {"end.gain", "2"}},
                    0},
        CommandCase{"RecorderOneShowsOnlyItsWindow",
                    {},
                    {Command(1, IDM_RECORDER_1), Probe(2, "shown"), Close(3)},
                    {},
                    {{"shown.recorder1_visible", "1"}, {"shown.recorder2_visible", "0"}},
                    0},
        CommandCase{"RecordersThreeAndFourAreNotImplemented",
                    {},
                    {Command(1, IDM_RECORDER_3), Command(1, IDM_RECORDER_4), Probe(2, "after"), Close(3)},
                    {"[Registrador] Registrador no implementado", "[Registrador] Registrador no implementado"},
                    {{"after.recorder1_visible", "0"}, {"after.recorder2_visible", "0"}},
                    0},
        CommandCase{"AboutWithoutPlaybackFileShowsTheEngineErrorOnly",
                    {},
                    {Command(1, IDM_ABOUT), Probe(2, "after"), Close(3)},
                    {"[Error Messages] Cannot read file!"},
                    {{"after.playing", "0"}},
                    0},
        CommandCase{"AboutPlaysTheFileAndShowsTheDialog",
                    {{"playback.wav", 44100, 20000}},
                    {Command(1, IDM_ABOUT), Probe(2, "after"), Close(20)},
                    {ABOUT_PREFIX},
                    {{"after.playing", "1"}, {"end.playing", "0"}},
                    0},
        CommandCase{"AlarmWhilePlaybackRunsPlaysNothing",
                    {{"playback.wav", 44100, 4000000}, {"sismo.wav", 44100, 20000}},
                    {Command(1, IDM_ABOUT), Command(3, IDM_PLAY_ALARM, 1), Probe(4, "alarm"), Close(5)},
                    {ABOUT_PREFIX},
                    {{"alarm.playing", "1"}, {"end.playing", "0"}},
                    0},
        CommandCase{"CaptureAbortNoticeWhileIdleSaysNothing",
                    {},
                    {Notify(1, 4, 2), Probe(2, "after"), Close(3)},
                    {},
                    {{"after.recording", "0"}},
                    0},
        CommandCase{"RunWhilePlayingAtAnotherRateShowsDialog201",
                    {{"playback.wav", 22050, 2000000}},
                    {Command(1, IDM_ABOUT), Command(3, IDM_RUN), Probe(4, "after"), Close(5)},
                    {ABOUT_PREFIX, RUN_LINE,
                     "[Mensaje de Error] Si usted esta reproduciendo un archivo wave, por favor este seguro"},
                    {{"after.recording", "0"}, {"after.data_file_open", "1"}, {"after.playing", "1"}},
                    1},
        CommandCase{"PlaybackAtAnotherRateWhileRecordingShowsDialog202",
                    {{"playback.wav", 22050, 2000000}},
                    {Command(1, IDM_RUN), Command(3, IDM_ABOUT), Probe(4, "after"),
                     Command(40, IDM_STOP_AND_EXIT)},
                    {RUN_LINE,
                     "[Mensaje de Error] Si usted esta grabando actualmente en un archivo, por favor este seguro",
                     THANKS_LINE, STOP_LINE},
                    {{"after.recording", "1"}, {"after.playing", "0"}},
                    1},
        CommandCase{"ConvertConfigurationAsksAndReminds",
                    {},
                    {Command(1, IDM_CONVERT_CONFIG), Close(2)},
                    {"[Configuracion] Archivo de entrada c:\\rezu\\pni\\uno.inp?",
                     "[Configuracion] Archivo de salida c:\\rezu\\pni\\uno.pni?",
                     "[Cargar configuracion] No olvide reiniciar ORVEX.EXE para que los cambios tengan efecto."},
                    {},
                    0},
        CommandCase{"HelpDialogs",
                    {},
                    {Command(1, IDM_WHAT_IS), Command(1, IDM_ACKNOWLEDGEMENTS), Close(2)},
                    {"[¿Qué es ORVEX.EXE?] ORVEX.EXE para Windows 98 utiliza toda la potencia",
                     "[Agradecimientos de Kestrafil] "},
                    {},
                    0}),
    [](const auto& info) { return std::string(info.param.Name); });

// The menu's conversion names the keyword it never found instead of leaving the operator
// to discover a short uno.pni at the next start.
TEST(ShellConvert, SaysWhereTheConversionStopped)
{
    StationRun station;
    StationSetup setup;
    setup.InpEdits = {{"PathName=C:\\REZU\\SUR;", "PathNme=C:\\REZU\\SUR;"}};
    setup.Script = {Command(1, IDM_CONVERT_CONFIG), Close(2)};
    const StationResult r = station.Run(setup);
    EXPECT_EQ(r.Status, 0);
    const std::vector<std::string> boxes = station.LogLinesWithCaption(r, "Configuracion");
    ASSERT_EQ(boxes.size(), 3u) << ::testing::PrintToString(r.Log);
    EXPECT_EQ(boxes[2].rfind("[Configuracion] La conversión terminó antes de tiempo: no se encontró "
                             "la palabra clave «PathName» (parámetro 129)", 0),
              0u)
        << boxes[2];
}

// A stop's close request must survive the commands handled between the stop and the
// drain: a Run (whose clock step clears the request and opens a file) or a rotation's
// open-next-file. Once drained, no data file is open and capture is idle.
struct DrainCase {
    const char* Name;
    int CommandAfterStop;
    size_t DataFiles;
};

void PrintTo(const DrainCase& c, std::ostream* os) { *os << c.Name; }

class StopDrain : public ::testing::TestWithParam<DrainCase> {};

TEST_P(StopDrain, LeavesNoDataFileOpen)
{
    StationRun station;
    StationSetup setup;
    setup.Script = {Command(1, IDM_RUN), Command(40, IDM_STOP), Command(40, GetParam().CommandAfterStop),
                    Probe(60, "drained"), Close(61)};
    const StationResult r = station.Run(setup);

    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Fact("drained.recording"), "0");
    EXPECT_EQ(r.Fact("drained.data_file_open"), "0");
    EXPECT_EQ(station.DataFiles().size(), GetParam().DataFiles);
    EXPECT_EQ(std::filesystem::file_size(station.Host("record.wav")), 46u);
}

INSTANTIATE_TEST_SUITE_P(Shell, StopDrain,
                         ::testing::Values(DrainCase{"RunBeforeTheDrain", IDM_RUN, 2},
                                           DrainCase{"OpenNextBeforeTheDrain", IDM_OPEN_NEXT_DATA_FILE, 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A Run after a Stop starts with an empty record: the record the Stop left half full is
// not finished with the new capture's audio under the old capture's stamp.
TEST(ShellRunAfterStop, FirstRecordIsTheNewCapturesOwn)
{
    StationRun station;
    StationSetup setup;
    setup.Script = {Command(1, IDM_RUN), Command(20, IDM_STOP), Command(60, IDM_RUN),
                    Command(160, IDM_STOP_AND_EXIT)};
    const StationResult r = station.Run(setup);
    EXPECT_EQ(r.Status, 0);
    const std::vector<std::string> files = station.DataFiles();
    ASSERT_EQ(files.size(), 2u);

    SudsFileContents second;
    ASSERT_EQ(ReadSudsFile(files[1].c_str(), &second), 0) << second.Error;
    ASSERT_GE(second.Records.size(), 2u);
    const double recordSeconds = 128 / 86.1328125;
    EXPECT_NEAR(second.Records[1].StartTime - second.Records[0].StartTime, recordSeconds, 0.006);
    // The second capture starts on the buffer grid of the signal clock (10:00:00).
    const double buffers = (second.Records[0].StartTime - 1796983200.0) * 44100 / 2048;
    EXPECT_NEAR(buffers, std::round(buffers), 0.12) << buffers;
}

}  // namespace
