#include "station_program.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

std::string BuildDir()
{
    const char* env = getenv("ORVEX_BUILD_DIR");
    return env != nullptr && *env ? env : ORVEX_BUILD_DIR;
}

int Shell(const std::string& command, std::string* output)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    std::string text;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
    const int status = pclose(pipe);
    if (output) *output = text;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

int CountContaining(const std::vector<std::string>& lines, const std::string& part)
{
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

void StationProgram::SetUp()
{
    char pattern[] = "/tmp/orvex-reliability-XXXXXX";
    dir = mkdtemp(pattern);
    fs::create_directories(dir + "/c/rezu/pni");
}

void StationProgram::TearDown()
{
    Shell("chmod -R u+rwx " + dir);
    fs::remove_all(dir);
}

void StationProgram::Configure(const std::vector<std::pair<std::string, std::string>>& edits)
{
    std::ifstream fixture(std::string(ORVEX_SOURCE_DIR) + "/tests/shell/fixtures/station.inp");
    std::stringstream inp;
    inp << fixture.rdbuf();
    std::string text = inp.str();
    for (const auto& [from, to] : edits) {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    std::ofstream(dir + "/c/rezu/pni/uno.inp", std::ios::binary) << text;
    ASSERT_EQ(Shell("cd " + dir + " && " + BuildDir() + "/orvex-convert --root c >/dev/null"), 0);
}

void StationProgram::WriteTelemetry(int seconds, const std::string& scenario)
{
    ASSERT_EQ(Shell("cd " + dir + " && " + BuildDir() + "/orvex-synth --seconds " + std::to_string(seconds) +
                    " --scenario " + scenario + " in.wav"),
              0);
}

int StationProgram::RunStation(const std::string& options, const std::string& prefix, std::string* output)
{
    return Shell("cd " + dir + " && " + prefix + " " + BuildDir() +
                     "/orvex --root c --playback null --headless --screen 640x480 --message-log messages.log " +
                     options,
                 output);
}

std::vector<std::string> StationProgram::DataFiles() const
{
    std::vector<std::string> files;
    if (!fs::exists(dir + "/c/rezu")) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir + "/c/rezu"))
        if (entry.is_regular_file() && entry.path().extension() == ".DEM") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

long StationProgram::Records(const std::string& file) const
{
    std::string info;
    if (Shell(BuildDir() + "/orvex-suds info " + file, &info) != 0) return -1;
    const size_t at = info.find("records: ");
    return at == std::string::npos ? -1 : std::stol(info.substr(at + 9));
}
