// Command identifiers of the main window and the shell's own message.
#pragma once
#include "platform/types.h"

constexpr int IDM_OPEN_DATA_FILE = 200;
constexpr int IDM_CONVERT_CONFIG = 204;
constexpr int IDM_ABOUT = 206;
constexpr int IDM_STOP_AND_RUN = 208;
constexpr int IDM_EDIT_CONFIG = 210;
constexpr int IDM_WHAT_IS = 211;
constexpr int IDM_ACKNOWLEDGEMENTS = 212;
constexpr int IDM_RECORDER_2 = 232;
constexpr int IDM_RECORDER_3 = 233;
constexpr int IDM_RECORDER_4 = 234;
constexpr int IDM_RUN = 1000;
constexpr int IDM_STOP = 1001;
constexpr int IDM_STOP_PLAYBACK = 1003;
constexpr int IDM_STOP_AND_EXIT = 1007;
constexpr int IDM_ROTATE_DATA_FILE = 1019;
constexpr int IDM_OPEN_NEXT_DATA_FILE = 1020;
constexpr int IDM_DISPLAY_GAIN_UP = 1021;
constexpr int IDM_DISPLAY_GAIN_DOWN = 1022;
constexpr int IDM_RECORDER_1 = 1023;
constexpr int IDM_PLAY_ALARM = 3039;

constexpr UINT MSG_REPAINT_RECORDERS = 3037;
