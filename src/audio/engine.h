// The audio engine's shared state, results and the notification window's messages.
#pragma once
#include <cstdint>
#include "platform/platform.h"

constexpr int ENGINE_OK = 0;
constexpr int ENGINE_FAILED = 1;
constexpr int ENGINE_DEVICE_BUSY = 2;
constexpr int ENGINE_END_OF_DATA = 3;
constexpr int ENGINE_ABORT = 4;

// Relays the processing and data output send to the notification window.
constexpr UINT NW_REPAINT_STATUS = 3033;
constexpr UINT NW_ROTATE_DATA_FILE = 3034;
constexpr UINT NW_OPEN_NEXT_DATA_FILE = 3035;
constexpr UINT NW_REPAINT_RECORDERS = 3036;
constexpr UINT NW_EVENT_ALARM = 3038;

constexpr int RECORD_CREATE = 1;
constexpr int RECORD_BUFFER = 3;
constexpr int RECORD_CLOSE = 4;
constexpr int PLAY_OPEN = 2;
constexpr int PLAY_READ = 3;
constexpr int PLAY_CLOSE = 4;

constexpr int POOL_BUFFERS = 64;
constexpr int POOL_BUFFER_BYTES = 8192;

struct FormatDesc {
    uint16_t BitsPerSample;
    uint16_t Channels;
    uint32_t SamplesPerSec;
};

struct BufferPool {
    HGLOBAL HeaderHandle[POOL_BUFFERS];
    WAVEHDR* Header[POOL_BUFFERS];
    HGLOBAL DataHandle[POOL_BUFFERS];
    char* Data[POOL_BUFFERS];
    int Allocated;
};

struct EngineState {
    int Initialised;
    HWND MainWindow;
    HWND NotificationWindow;
    HINSTANCE Instance;
    WAVEFORMATEX CaptureFormat;
    WAVEFORMATEX PlaybackFormat;
    HWAVEIN CaptureDevice;
    HWAVEOUT PlaybackDevice;
    int32_t CaptureDeviceOpen;
    int32_t Capturing;
    int32_t CaptureAborted;
    int32_t CaptureOutstanding;
    int32_t PlaybackDeviceOpen;
    int32_t Playing;
    int32_t PlaybackEndOfData;
    int32_t PlaybackOutstanding;
    BufferPool CapturePool;
    BufferPool PlaybackPool;
};

extern EngineState Engine;

int EngineStart(HWND mainWindow, HINSTANCE instance);
int EngineShutdown();
void SetCaptureFormat(const FormatDesc* format);
int GetPlaybackFormat(FormatDesc* format);
void EngineError(const char* text);
LRESULT NotificationProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

int CaptureOpen(UINT deviceId, const char* recordFileName);
int CaptureStart();
int CaptureStop();
int CaptureClose();
int PlaybackOpen(UINT deviceId, const char* fileName);
int PlaybackStart();
int PlaybackStop();
int PlaybackClose();

int RecordFile(int operation, const char* fileName, WAVEHDR* header);
int PlayFile(int operation, const char* fileName, WAVEHDR* header);
