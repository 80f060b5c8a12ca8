// The message log: every message box and dialog, one line each, as "[Caption] Text".
#pragma once
#include <string>

bool OpenMessageLog(const char* path);
// Writes one line to standard error and to the message log.
void LogBoxLine(const std::string& caption, const std::string& text);
// A line of the host's own (lost audio, end of input), logged the same way.
void LogHostLine(const std::string& text);
