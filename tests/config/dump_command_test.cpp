// orvex --dump-config: the configuration of a start-up, as JSON on standard output.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "converter/orvexdll.h"
#include "station_root.h"

namespace {

struct CommandResult {
    int status;
    std::string out;
};

CommandResult DumpCommand(const StationRoot& root) {
    const std::string command = std::string(ORVEX_PROGRAM) + " --headless --root " + root.Path() +
                                " --dump-config 2>" + root.Host("stderr.txt");
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, count);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(DumpConfigCommand, PrintsTheDemoStationWithoutProblems) {
    StationRoot root;
    root.Write("rezu/pni/uno.inp", ReadSourceFile("tests/config/fixtures/demo_uno.inp"));
    Pni(0, 0);
    const CommandResult run = DumpCommand(root);
    EXPECT_EQ(run.status, 0);
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.front(), '{');
    EXPECT_NE(run.out.find("\"ChannelBlocksize\": 512,"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"EventAlertBell\": [65, 66, 0,"), std::string::npos);
    EXPECT_NE(run.out.find("\"Problems\": []\n}\n"), std::string::npos);
}

TEST(DumpConfigCommand, ListsProblemsAndStillSucceeds) {
    StationRoot root;
    root.Write("rezu/pni/uno.pni", "0\t64\n6\t69\n7\t80\n20\t65\n");
    const CommandResult run = DumpCommand(root);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\"Problems\": [\n    \"El parámetro DigitizationRate vale 300 Hz"),
              std::string::npos)
        << run.out;
}

TEST(DumpConfigCommand, EndsWithStatusOneWhenThereIsNoFile) {
    StationRoot root;
    CommandResult run = DumpCommand(root);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(root.Read("stderr.txt").find("[Error ORVEX.EXE] No se puede abrir"), std::string::npos);
}

// A start-up ends silently on a wrong signature; the dump says why, with the lines read
// before it.
TEST(DumpConfigCommand, WrongSignatureIsAProblemWithTheRecordSoFar) {
    StationRoot root;
    root.Write("rezu/pni/uno.pni", "6\t68\n0\t65\n8\t5\n");
    const CommandResult run = DumpCommand(root);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\"ChannelBlocksize\": 256,"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"PreEventTime\": 10,"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"Problems\": [\n    \"La línea 2 de uno.pni es la firma (parámetro 0) "
                           "con el código 65: debe ser el código 64"),
              std::string::npos)
        << run.out;
    ASSERT_GE(run.out.size(), 5u);
    EXPECT_EQ(run.out.substr(run.out.size() - 5), "\"]\n}\n");
}

// The dump only reads: a root that does not exist is not created.
TEST(DumpConfigCommand, CreatesNoDirectory) {
    StationRoot root;
    const std::string missing = root.Host("no/such/drive");
    const std::string command = std::string(ORVEX_PROGRAM) + " --headless --root " + missing +
                                " --dump-config >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_FALSE(root.Exists("no"));
}

}  // namespace
