// orvex --dump-config: the configuration of a start-up, as JSON on standard output.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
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

TEST(DumpConfigCommand, EndsWithStatusOneWhereTheLoaderEndsTheProcess) {
    StationRoot root;
    CommandResult run = DumpCommand(root);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(root.Read("stderr.txt").find("[Error ORVEX.EXE] No se puede abrir"), std::string::npos);

    root.Write("rezu/pni/uno.pni", "0\tKRQ\n");
    run = DumpCommand(root);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
}

}  // namespace
