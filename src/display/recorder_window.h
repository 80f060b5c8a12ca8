// The two drum-recorder windows: each draws its channel's latest record as one vertical
// trace per paint, 5 pixels right of the previous one, and starts a fresh page at the
// left once the screen is full. Window index 0 is recorder 1, index 1 recorder 2.
#pragma once
#include <cstdint>
#include "platform/types.h"

constexpr int RECORDER_WINDOWS = 2;

// Channel commands of the recorders' "Canal" menu, named after the 0-based channel.
constexpr int IDM_CHANNEL_0 = 230;
constexpr int IDM_CHANNEL_1 = 214;
constexpr int IDM_CHANNEL_2 = 215;
constexpr int IDM_CHANNEL_3 = 231;
constexpr int IDM_CHANNEL_4 = 218;
constexpr int IDM_CHANNEL_5 = 219;
constexpr int IDM_CHANNEL_6 = 220;
constexpr int IDM_CHANNEL_7 = 221;
constexpr int IDM_CHANNEL_8 = 222;
constexpr int IDM_CHANNEL_9 = 223;
constexpr int IDM_CHANNEL_10 = 224;
constexpr int IDM_CHANNEL_11 = 225;
constexpr int IDM_CHANNEL_12 = 226;
constexpr int IDM_CHANNEL_13 = 227;
constexpr int IDM_CHANNEL_14 = 228;
constexpr int IDM_CHANNEL_15 = 229;

// Channel (0-based) shown by each recorder index; only entries 0 and 1 are used.
extern int16_t RecorderChannel[4];
// Pixel column of the last record drawn, per window index.
extern int16_t RecorderColumn[RECORDER_WINDOWS];

// The channel index a command identifier selects, or -1 when it is no channel command.
int RecorderChannelForCommand(int command);

// Shows channel on recorder window if that channel is shown, else says "Canal no usado!";
// either way every window is erased and repainted.
void SelectRecorderChannel(int16_t channel, int16_t window);

// Draws the current record of the window's channel at the window's next column.
void PaintRecorder(HDC hdc, int16_t window);

// The procedure both recorder classes share, for the given window index.
LRESULT RecorderWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                           int16_t window);
// The class procedures: ProgNamereg uses Recorder1WindowProc (index 0), ProgNamereg2
// uses Recorder2WindowProc (index 1).
LRESULT Recorder1WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT Recorder2WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
