// Starting the user's editor. The station asks for the classic editor with a station
// path; here that becomes $VISUAL, $EDITOR or xdg-open on the mapped path.
#include "programs.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "paths.h"

UINT WinExec(LPCSTR commandLine, UINT) {
    if (commandLine == nullptr) return 2;
    std::istringstream words(commandLine);
    std::string program, argument;
    words >> program;
    std::getline(words, argument);
    size_t start = argument.find_first_not_of(' ');
    argument = start == std::string::npos ? std::string() : argument.substr(start);
    std::string file = argument.empty() ? std::string() : ResolvePath(argument.c_str());

    const char* editor = getenv("VISUAL");
    if (editor == nullptr || *editor == '\0') editor = getenv("EDITOR");
    std::string command = editor && *editor ? editor : "xdg-open";

    pid_t child = fork();
    if (child < 0) return 0;
    if (child == 0) {
        // A grandchild runs the editor, so nobody waits for it and no zombie is left.
        setsid();
        if (fork() != 0) _exit(0);
        std::vector<std::string> argvText;
        std::istringstream parts(command);
        for (std::string w; parts >> w;) argvText.push_back(w);
        if (!file.empty()) argvText.push_back(file);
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
