// Engine start-up and shut-down, the two format operations and the error box.
#include "audio/engine.h"

namespace {
constexpr const char* NOTIFICATION_CLASS = "WAVEClass";
}

void EngineError(const char* text) {
    MessageBoxA(Engine.NotificationWindow, text, "Error Messages", MB_OK);
}

int EngineStart(HWND mainWindow, HINSTANCE instance) {
    if (Engine.Initialised) {
        EngineError("VAZEVI have been initialised!");
        return ENGINE_FAILED;
    }
    Engine.MainWindow = mainWindow;
    Engine.CaptureFormat.nChannels = 2;
    Engine.CaptureFormat.wBitsPerSample = 16;
    Engine.CaptureFormat.nSamplesPerSec = 44100;

    Engine.Instance = instance;
    WNDCLASSA wc{};
    wc.style = CS_SAVEBITS;
    wc.lpfnWndProc = NotificationProc;
    wc.hInstance = Engine.Instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = NOTIFICATION_CLASS;
    RegisterClassA(&wc);  // a class left from an earlier start is as good

    Engine.NotificationWindow = CreateWindowExA(0, NOTIFICATION_CLASS, "", WS_POPUP, 0, 0, 0, 0, mainWindow,
                                                nullptr, Engine.Instance, nullptr);
    if (Engine.NotificationWindow == nullptr) {
        EngineError("Unable to create Window");
        return ENGINE_FAILED;
    }
    Engine.Initialised = 1;
    return ENGINE_OK;
}

int EngineShutdown() {
    if (!Engine.Initialised || Engine.CaptureDeviceOpen || Engine.PlaybackDeviceOpen || Engine.Capturing ||
        Engine.Playing)
        return ENGINE_FAILED;
    SendMessageA(Engine.NotificationWindow, WM_CLOSE, 0, 0);
    return ENGINE_OK;
}

void SetCaptureFormat(const FormatDesc* format) {
    Engine.CaptureFormat.nChannels = format->Channels;
    Engine.CaptureFormat.wBitsPerSample = format->BitsPerSample;
    Engine.CaptureFormat.nSamplesPerSec = format->SamplesPerSec;
}

int GetPlaybackFormat(FormatDesc* format) {
    if (!Engine.PlaybackDeviceOpen) return ENGINE_FAILED;
    format->Channels = Engine.PlaybackFormat.nChannels;
    format->BitsPerSample = Engine.PlaybackFormat.wBitsPerSample;
    format->SamplesPerSec = Engine.PlaybackFormat.nSamplesPerSec;
    return ENGINE_OK;
}
