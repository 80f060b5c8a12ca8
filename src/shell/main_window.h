// The main window: its procedure, and the two halves it hands messages to.
#pragma once
#include "platform/types.h"

LRESULT MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Menu commands and the commands the notification window posts (main_commands.cpp).
LRESULT HandleMainCommand(HWND hwnd, WPARAM wParam, LPARAM lParam);
// MM_MCINOTIFY: a capture or a playback has drained.
LRESULT HandleTransferEnd(HWND hwnd, WPARAM wParam, LPARAM lParam);

// Ends the close sequence once neither capture nor playback is running: shuts the
// engine down, closes a data file still open and posts the quit.
void FinishCloseWhenDrained();
