// Opening, starting, stopping and closing the capture device.
#include "audio/buffer_pool.h"
#include "audio/engine.h"

namespace {

constexpr UINT WAVE_HEADER_SIZE = 32;

// A start that failed part-way: the buffers already added go back now, before anyone can
// free the pool; their completions then belong to no transfer (the 960 handler ignores
// them, or the retired pool swallows them).
void TakeBackStartedBuffers() {
    if (Engine.CaptureOutstanding > 0) waveInReset(Engine.CaptureDevice);
    Engine.CaptureOutstanding = 0;
}

}  // namespace

int CaptureOpen(UINT deviceId, const char* recordFileName) {
    if (!Engine.Initialised || Engine.CaptureDeviceOpen) return ENGINE_FAILED;
    if (!AllocatePool(&Engine.CapturePool)) {
        EngineError("Cannot allocate memory for the wave buffers!");
        return ENGINE_FAILED;
    }

    WAVEFORMATEX& f = Engine.CaptureFormat;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nBlockAlign = static_cast<WORD>(f.nChannels * f.wBitsPerSample / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;

    Engine.CaptureDevice = nullptr;
    MMRESULT opened = waveInOpen(&Engine.CaptureDevice, deviceId, &Engine.CaptureFormat,
                                 reinterpret_cast<DWORD_PTR>(Engine.NotificationWindow), 0, CALLBACK_WINDOW);
    if (opened != MMSYSERR_NOERROR || Engine.CaptureDevice == nullptr) {
        ReleasePool(&Engine.CapturePool);
        Engine.CaptureDevice = nullptr;
        return ENGINE_DEVICE_BUSY;
    }
    if (RecordFile(RECORD_CREATE, recordFileName, nullptr) != ENGINE_OK) {
        waveInClose(Engine.CaptureDevice);
        Engine.CaptureDevice = nullptr;
        ReleasePool(&Engine.CapturePool);
        return ENGINE_FAILED;
    }
    Engine.CaptureDeviceOpen = 1;
    return ENGINE_OK;
}

int CaptureStart() {
    if (!Engine.Initialised || !Engine.CaptureDeviceOpen) return ENGINE_FAILED;
    Engine.CaptureOutstanding = 0;
    for (int i = 0; i < POOL_BUFFERS; ++i) {
        WAVEHDR* header = Engine.CapturePool.Header[i];
        if (waveInPrepareHeader(Engine.CaptureDevice, header, WAVE_HEADER_SIZE) != MMSYSERR_NOERROR) {
            EngineError("WaveInPrepareHeader Error");
            TakeBackStartedBuffers();
            RecordFile(RECORD_CLOSE, nullptr, nullptr);
            return ENGINE_FAILED;
        }
        if (waveInAddBuffer(Engine.CaptureDevice, header, WAVE_HEADER_SIZE) != MMSYSERR_NOERROR) {
            EngineError("WaveInAddBuffer Error");
            TakeBackStartedBuffers();
            RecordFile(RECORD_CLOSE, nullptr, nullptr);
            return ENGINE_FAILED;
        }
        ++Engine.CaptureOutstanding;
    }
    waveInStart(Engine.CaptureDevice);
    Engine.CaptureAborted = 0;
    Engine.Capturing = 1;
    return ENGINE_OK;
}

int CaptureStop() {
    if (!Engine.Initialised || !Engine.CaptureDeviceOpen || !Engine.Capturing) return ENGINE_FAILED;
    if (waveInReset(Engine.CaptureDevice) == MMSYSERR_NOERROR) {
        Engine.Capturing = 0;
        return ENGINE_OK;
    }
    RecordFile(RECORD_CLOSE, nullptr, nullptr);
    EngineError("Cannot Reset Wave Device!");
    return ENGINE_FAILED;
}

int CaptureClose() {
    if (!Engine.Initialised) return ENGINE_FAILED;
    if (Engine.Capturing) CaptureStop();
    if (Engine.CaptureDeviceOpen) waveInClose(Engine.CaptureDevice);
    // Buffers still out mean the drain was cut short: their completions will find the
    // pool retired.
    ReleasePool(&Engine.CapturePool);
    Engine.CaptureOutstanding = 0;
    // A recording file no drain has finished (a close before any start, or a cut drain)
    // is finished here rather than left open; after a drain this does nothing.
    RecordFile(RECORD_CLOSE, nullptr, nullptr);
    Engine.CaptureDeviceOpen = 0;
    return ENGINE_OK;
}
