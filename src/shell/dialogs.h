// The modal dialogs of the main window; they all share one procedure.
#pragma once
#include "platform/types.h"

constexpr int DLG_ACKNOWLEDGEMENTS = 102;
constexpr int DLG_ABOUT = 103;
constexpr int DLG_CAPTURE_RATE_MISMATCH = 201;
constexpr int DLG_PLAYBACK_RATE_MISMATCH = 202;
constexpr int DLG_WHAT_IS = 207;
constexpr int DLG_WAVE_IN_BUSY = 210;
constexpr int DLG_WAVE_OUT_BUSY = 211;

INT_PTR AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Shows a dialog template modally over the owner.
INT_PTR ShowShellDialog(HWND owner, int dialogId);
