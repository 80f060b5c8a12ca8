#pragma once
#include "types.h"

// Starts a program without waiting. The classic editor command line is mapped to the
// user's editor ($VISUAL, $EDITOR; on a desktop inside a terminal emulator such as
// x-terminal-emulator) or, without one, xdg-open, on the mapped path of its argument.
// Returns a value above 31 on success.
UINT WinExec(LPCSTR commandLine, UINT cmdShow);
