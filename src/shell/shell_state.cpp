#include "shell/shell_state.h"

ShellState Shell;
HINSTANCE ShellInstance = nullptr;
int32_t StopDraining = 0;
int32_t ClosePending = 0;
void (*StationHalted)(const char* reason) = nullptr;

const char MAIN_CLASS_NAME[] = "ProgName";
const char RECORDER1_CLASS_NAME[] = "ProgNamereg";
const char RECORDER2_CLASS_NAME[] = "ProgNamereg2";
const char MAIN_WINDOW_TITLE[] = " ORVEX - ";
const char RECORDER1_WINDOW_TITLE[] = " REGISTRADOR 1 -";
const char RECORDER2_WINDOW_TITLE[] = " REGISTRADOR 2 -";
