#pragma once
#include "types.h"

// Starts a program without waiting. The classic editor command line is mapped to the
// user's editor ($VISUAL, $EDITOR, else xdg-open) on the mapped path of its argument.
// Returns a value above 31 on success.
UINT WinExec(LPCSTR commandLine, UINT cmdShow);
