// The main window's procedure: the start-up sequence, paint, close and destroy; menu
// commands and device notifications go to main_commands.cpp.
#include "shell/main_window.h"

#include <cstring>

#include "audio/engine.h"
#include "config/configuration_check.h"
#include "config/parameter_file.h"
#include "display/status_display.h"
#include "dsp/block_driver.h"
#include "output/data_file_repair.h"
#include "output/data_output.h"
#include "platform/platform.h"
#include "shell/commands.h"
#include "shell/shell_state.h"

namespace {

// WM_CREATE. A -1 result refuses the window: the configuration check or the engine has
// already said why, and WinMain ends the program with status 1 before anything shows.
LRESULT StartUp(HWND hwnd)
{
    LoadParameterFile();  // ends the process itself when uno.pni is missing or bad
    DeriveChannelCounts();
    DeriveDisplayCounts();
    if (ReportConfigurationProblems() != 0) return -1;
    RepairTornDataFiles();  // a kill or power cut may have left half a record
    AllocateChannelBuffers();  // ends the process itself when memory runs out
    if (EngineStart(hwnd, ShellInstance) != ENGINE_OK) return -1;

    strcpy(Shell.RecordFileName, "record.wav");
    strcpy(Shell.PlaybackFileName, "playback.wav");
    Shell.RecordFormat.BitsPerSample = 16;
    Shell.RecordFormat.Channels = 2;
    Shell.RecordFormat.SamplesPerSec = 44100;
    return 1;
}

// The whole status display is erased and drawn again at every paint.
LRESULT Paint(HWND hwnd)
{
    InvalidateRect(hwnd, nullptr, TRUE);
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    PaintStatus(hdc);
    ValidateRect(hwnd, nullptr);
    EndPaint(hwnd, &ps);
    return 0;
}

// The stops complete asynchronously; the quit waits for their notifications so that
// the last data file is closed and record.wav completed before the process ends.
LRESULT Close(HWND hwnd)
{
    if (Shell.IsPlaying) SendMessageA(hwnd, WM_COMMAND, IDM_STOP_PLAYBACK, 0);
    if (Shell.IsRecording) SendMessageA(hwnd, WM_COMMAND, IDM_STOP, 0);
    ClosePending = 1;
    FinishCloseWhenDrained();
    return 1;
}

}  // namespace

void FinishCloseWhenDrained()
{
    if (!ClosePending || Shell.IsRecording || Shell.IsPlaying) return;
    ClosePending = 0;
    EngineShutdown();
    // A Run whose capture could not start leaves its data file open; finish it to disk.
    if (DataOutput.DataFile != nullptr) CloseDataFile();
    PostQuitMessage(0);
}

LRESULT MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return StartUp(hwnd);
    case WM_PAINT:
        return Paint(hwnd);
    case WM_CLOSE:
        return Close(hwnd);
    case WM_DESTROY:
        PostQuitMessage(0);
        return 1;
    case WM_COMMAND:
        return HandleMainCommand(hwnd, wParam, lParam);
    case MM_MCINOTIFY:
        return HandleTransferEnd(hwnd, wParam, lParam);
    case MSG_REPAINT_RECORDERS:
        // Hidden recorders too: their column moves on while nobody looks.
        PostMessageA(Shell.Recorder1Window, WM_PAINT, 0, 0);
        PostMessageA(Shell.Recorder2Window, WM_PAINT, 0, 0);
        return 0;
    case WM_RBUTTONDOWN:
        SendMessageA(hwnd, WM_PAINT, 0, 0);
        return 1;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}
