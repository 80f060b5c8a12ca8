// The classic editor command: which program the station starts, and with what.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

// A directory of stand-in programs that write their arguments to a file, used as the
// whole $PATH (the real ones are not started).
class FakePrograms {
public:
    FakePrograms() {
        char pattern[] = "/tmp/orvex-programs-XXXXXX";
        dir_ = mkdtemp(pattern);
        fs::create_directories(dir_ + "/bin");
        fs::create_directories(dir_ + "/c/rezu/pni");
        SetDriveRoot(dir_ + "/c");
        for (const char* name : {"PATH", "VISUAL", "EDITOR", "DISPLAY", "WAYLAND_DISPLAY"}) {
            const char* value = getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        setenv("PATH", (dir_ + "/bin").c_str(), 1);
    }
    ~FakePrograms() {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        fs::remove_all(dir_);
    }
    void Add(const std::string& name) const {
        const std::string path = dir_ + "/bin/" + name;
        std::ofstream(path) << "#!/bin/sh\necho \"" << name << " $*\" > " << dir_ << "/started\n";
        chmod(path.c_str(), 0755);
    }
    // The command line the stand-in saw, waiting a little for it.
    std::string Started() const {
        for (int i = 0; i < 200; ++i) {
            std::ifstream file(dir_ + "/started");
            std::string line;
            if (std::getline(file, line)) return line;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }
    std::string Inp() const { return dir_ + "/c/rezu/pni/uno.inp"; }

private:
    std::string dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

constexpr const char* kEditCommand = "c:\\windows\\notepad.exe c:\\rezu\\pni\\uno.inp";

struct EditorCase {
    const char* Name;
    const char* Visual;
    const char* Editor;
    bool Desktop;
    std::vector<const char*> Programs;
    std::string Expected;  // with FILE for the mapped uno.inp
};

TEST(WinExec, StartsTheEditorWhereItCanBeUsed) {
    const EditorCase cases[] = {
        {"TerminalEditorOnADesktopRunsInTheTerminalEmulator", nullptr, "vi -n", true,
         {"x-terminal-emulator", "xterm", "xdg-open"}, "x-terminal-emulator -e vi -n FILE"},
        {"VisualWinsOverEditor", "nano", "vi", true, {"xterm", "xdg-open"}, "xterm -e nano FILE"},
        {"NoTerminalEmulatorUsesTheDesktopsApplication", nullptr, "vi", true, {"xdg-open"},
         "xdg-open FILE"},
        {"NoEditorUsesTheDesktopsApplication", nullptr, nullptr, true,
         {"x-terminal-emulator", "xdg-open"}, "xdg-open FILE"},
        {"WithoutADesktopTheEditorRunsItself", nullptr, "vi", false, {"vi", "x-terminal-emulator"},
         "vi FILE"},
    };
    for (const EditorCase& c : cases) {
        FakePrograms programs;
        for (const char* program : c.Programs) programs.Add(program);
        if (c.Visual) setenv("VISUAL", c.Visual, 1);
        if (c.Editor) setenv("EDITOR", c.Editor, 1);
        if (c.Desktop) setenv("DISPLAY", ":99", 1);
        EXPECT_GT(WinExec(kEditCommand, SW_SHOWNORMAL), 31u) << c.Name;
        std::string expected = c.Expected;
        expected.replace(expected.find("FILE"), 4, programs.Inp());
        EXPECT_EQ(programs.Started(), expected) << c.Name;
    }
}

}  // namespace
