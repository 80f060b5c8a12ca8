// The shell's process-wide record and the handful of facts the main window keeps
// beside it.
#pragma once
#include <cstdint>

#include "audio/engine.h"
#include "platform/types.h"

constexpr int SHELL_FILE_NAME_SIZE = 15;  // 14 characters and the terminator

struct ShellState {
    char RecordFileName[SHELL_FILE_NAME_SIZE];
    char PlaybackFileName[SHELL_FILE_NAME_SIZE];
    char AlarmFileName[SHELL_FILE_NAME_SIZE];
    int32_t IsRecording;
    int32_t IsPlaying;
    FormatDesc RecordFormat;
    HWND Recorder1Window;
    HWND Recorder2Window;
};

extern ShellState Shell;

// The instance handed to the engine and to every dialog: the null handle, which the
// platform reads as the program's own module.
extern HINSTANCE ShellInstance;

// Set by a stop of a running capture until its drain has been reported: a posted
// open-next-file command that arrives in between must not start a new data file.
extern int32_t StopDraining;

// Set once the main window has been asked to close: the quit is posted as soon as
// capture and playback have both reported their end.
extern int32_t ClosePending;

// Window classes and titles.
extern const char MAIN_CLASS_NAME[];
extern const char RECORDER1_CLASS_NAME[];
extern const char RECORDER2_CLASS_NAME[];
extern const char MAIN_WINDOW_TITLE[];
extern const char RECORDER1_WINDOW_TITLE[];
extern const char RECORDER2_WINDOW_TITLE[];

// Called, when set, whenever a Run cannot record: the capture device refused it or the
// capture was aborted. The reason is one line. The host of an unattended station sets it.
extern void (*StationHalted)(const char* reason);
