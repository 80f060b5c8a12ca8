// Opening, starting, stopping and closing the playback device.
#include "audio/buffer_pool.h"
#include "audio/engine.h"

namespace {

constexpr UINT WAVE_HEADER_SIZE = 32;

// A start that failed part-way: the buffers already written go back now, before the
// caller's PlaybackClose frees the pool; their completions belong to no transfer.
void TakeBackStartedBuffers() {
    if (Engine.PlaybackOutstanding > 0) waveOutReset(Engine.PlaybackDevice);
    Engine.PlaybackOutstanding = 0;
}

}  // namespace

int PlaybackOpen(UINT deviceId, const char* fileName) {
    if (!Engine.Initialised || Engine.PlaybackDeviceOpen) return ENGINE_FAILED;
    if (!AllocatePool(&Engine.PlaybackPool)) {
        EngineError("Cannot allocate memory for the wave buffers!");
        return ENGINE_FAILED;
    }
    if (PlayFile(PLAY_OPEN, fileName, nullptr) != ENGINE_OK) {
        ReleasePool(&Engine.PlaybackPool);
        return ENGINE_FAILED;
    }
    Engine.PlaybackDevice = nullptr;
    MMRESULT opened = waveOutOpen(&Engine.PlaybackDevice, deviceId, &Engine.PlaybackFormat,
                                  reinterpret_cast<DWORD_PTR>(Engine.NotificationWindow), 0, CALLBACK_WINDOW);
    if (opened != MMSYSERR_NOERROR || Engine.PlaybackDevice == nullptr) {
        PlayFile(PLAY_CLOSE, nullptr, nullptr);
        ReleasePool(&Engine.PlaybackPool);
        Engine.PlaybackDevice = nullptr;
        return ENGINE_DEVICE_BUSY;
    }
    Engine.PlaybackDeviceOpen = 1;
    return ENGINE_OK;
}

int PlaybackStart() {
    if (!Engine.Initialised || !Engine.PlaybackDeviceOpen || Engine.Playing) return ENGINE_FAILED;
    Engine.PlaybackOutstanding = 0;
    for (int i = 0; i < POOL_BUFFERS; ++i) {
        WAVEHDR* header = Engine.PlaybackPool.Header[i];
        int read = PlayFile(PLAY_READ, nullptr, header);
        if (read == ENGINE_END_OF_DATA) {
            Engine.PlaybackEndOfData = 1;
            return ENGINE_OK;
        }
        if (read == ENGINE_OK) Engine.PlaybackEndOfData = 0;
        if (waveOutPrepareHeader(Engine.PlaybackDevice, header, WAVE_HEADER_SIZE) != MMSYSERR_NOERROR) {
            EngineError("WaveOutPrepareHeader Error");
            PlayFile(PLAY_CLOSE, nullptr, nullptr);
            TakeBackStartedBuffers();
            return ENGINE_FAILED;
        }
        ++Engine.PlaybackOutstanding;
        if (waveOutWrite(Engine.PlaybackDevice, header, WAVE_HEADER_SIZE) != MMSYSERR_NOERROR) {
            EngineError("Cannot Start Wave Out device!");
            PlayFile(PLAY_CLOSE, nullptr, nullptr);
            TakeBackStartedBuffers();
            return ENGINE_FAILED;
        }
        Engine.Playing = 1;
    }
    return ENGINE_OK;
}

int PlaybackStop() {
    if (!Engine.Initialised || !Engine.PlaybackDeviceOpen || !Engine.Playing) return ENGINE_FAILED;
    if (waveOutReset(Engine.PlaybackDevice) == MMSYSERR_NOERROR) {
        Engine.Playing = 0;
    } else {
        PlayFile(PLAY_CLOSE, nullptr, nullptr);
        EngineError("Cannot reset wave playback!");
    }
    return ENGINE_OK;
}

int PlaybackClose() {
    if (!Engine.Initialised) return ENGINE_FAILED;
    if (Engine.Playing) PlaybackStop();
    if (Engine.PlaybackDeviceOpen) waveOutClose(Engine.PlaybackDevice);
    PlayFile(PLAY_CLOSE, nullptr, nullptr);
    ReleasePool(&Engine.PlaybackPool);
    Engine.PlaybackOutstanding = 0;
    Engine.PlaybackDeviceOpen = 0;
    return ENGINE_OK;
}
