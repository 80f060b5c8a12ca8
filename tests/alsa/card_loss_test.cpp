// A sound card that goes away while the station records (unplugged, a driver reset) and
// comes back: the orvex program on the test card, made to vanish and return.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int Shell(const std::string& command, std::string* output)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output->append(chunk, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Count(const std::vector<std::string>& lines, const std::string& part)
{
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

TEST(CardLoss, StationWaitsForTheCardAndBeginsANewFileWhenItIsBack)
{
    char pattern[] = "/tmp/orvex-card-loss-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    fs::create_directories(dir + "/c/rezu/pni");
    fs::copy_file(std::string(ORVEX_SOURCE_DIR) + "/tests/shell/fixtures/station.inp", dir + "/c/rezu/pni/uno.inp");
    std::ofstream(dir + "/asound.conf") << "pcm_type.paced { lib \"" << PACED_CARD_MODULE << "\" }\n"
                                        << "pcm.vanishing { type paced gone_flag \"" << dir << "/card-gone\" }\n";
    const std::string build = ORVEX_BUILD_DIR;
    std::string output;
    ASSERT_EQ(Shell("cd " + dir + " && " + build + "/orvex-convert --root c >/dev/null", &output), 0) << output;

    // Two records' worth of audio, three seconds without the card, then two more records.
    const int status = Shell(
        "cd " + dir + " && { ALSA_CONFIG_PATH=" + dir + "/asound.conf " + build +
            "/orvex --root c --capture alsa:vanishing --playback null --headless --run --message-log messages.log"
            " 2>stderr.txt & pid=$!; sleep 3.5; touch card-gone; sleep 3;"
            " kill -0 $pid && echo still running without the card; rm card-gone;"
            " for i in $(seq 60); do grep -q 'is back after' messages.log && break; sleep 0.1; done;"
            " sleep 3.5; kill -TERM $pid; wait $pid; }",
        &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("still running without the card"), std::string::npos) << output;

    std::vector<std::string> log;
    std::ifstream in(dir + "/messages.log");
    for (std::string line; std::getline(in, line);) log.push_back(line);
    std::string all;
    for (const auto& line : log) all += line + "\n";
    EXPECT_EQ(Count(log, "the capture device vanishing is gone (No such device); recording waits for it"), 1) << all;
    EXPECT_EQ(Count(log, "the capture device vanishing is back after "), 1) << all;
    EXPECT_EQ(Count(log, "; a new data file begins"), 1 + Count(log, "frames of captured audio")) << all;

    // A file up to the loss and one after it, each ending at a record boundary (a busy
    // machine may add an overrun, which begins a file of its own).
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir + "/c/rezu"))
        if (entry.path().extension() == ".DEM") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    int withRecords = 0;
    for (const std::string& file : files) {
        std::string info;
        EXPECT_EQ(Shell(build + "/orvex-suds info " + file, &info), 0) << info;
        if (info.find("records: 0") == std::string::npos) ++withRecords;
    }
    EXPECT_GE(withRecords, 2) << all;
    fs::remove_all(dir);
}

}  // namespace
