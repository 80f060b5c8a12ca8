// Starting the user's editor. The station asks for the classic editor with a station
// path; here that becomes $VISUAL or $EDITOR (in a terminal emulator on a desktop) or
// xdg-open, on the mapped path.
#include "programs.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "paths.h"

namespace {

// Whether `name` is an executable file in one of $PATH's directories.
bool InPath(const std::string& name) {
    const char* path = getenv("PATH");
    std::istringstream directories(path ? path : "/usr/bin:/bin");
    for (std::string directory; std::getline(directories, directory, ':');) {
        const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

bool OnDesktop() {
    const char* x = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// A terminal editor started from a desktop has no terminal of its own: it runs in a
// terminal emulator, Debian's chosen one first. Each takes the command after its own
// option. False when there is none.
bool TerminalCommand(std::vector<std::string>& words) {
    static const struct { const char* Program; const char* RunOption; } kTerminals[] = {
        {"x-terminal-emulator", "-e"}, {"gnome-terminal", "--"}, {"konsole", "-e"},
        {"xfce4-terminal", "-x"},      {"xterm", "-e"},
    };
    for (const auto& terminal : kTerminals) {
        if (!InPath(terminal.Program)) continue;
        words = {terminal.Program, terminal.RunOption};
        return true;
    }
    return false;
}

}  // namespace

UINT WinExec(LPCSTR commandLine, UINT) {
    if (commandLine == nullptr) return 2;
    std::istringstream words(commandLine);
    std::string program, argument;
    words >> program;
    std::getline(words, argument);
    size_t start = argument.find_first_not_of(' ');
    argument = start == std::string::npos ? std::string() : argument.substr(start);
    std::string file = argument.empty() ? std::string() : ResolvePath(argument.c_str());

    // $VISUAL, else $EDITOR (on a desktop inside a terminal emulator); without either,
    // or on a desktop without a terminal emulator, the desktop's default application.
    const char* editor = getenv("VISUAL");
    if (editor == nullptr || *editor == '\0') editor = getenv("EDITOR");
    std::vector<std::string> argvText;
    if (editor && *editor && (!OnDesktop() || TerminalCommand(argvText))) {
        std::istringstream parts(editor);
        for (std::string w; parts >> w;) argvText.push_back(w);
    } else {
        argvText = {"xdg-open"};
    }
    if (!file.empty()) argvText.push_back(file);

    pid_t child = fork();
    if (child < 0) return 0;
    if (child == 0) {
        // A grandchild runs the editor, so nobody waits for it and no zombie is left.
        setsid();
        if (fork() != 0) _exit(0);
        std::vector<char*> argv;
        for (auto& a : argvText) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return 33;
}
