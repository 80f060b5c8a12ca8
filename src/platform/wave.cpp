// Wave audio with window notification. Each open device keeps its queue of headers
// (linked through lpNext, so queueing allocates nothing); finished headers are posted
// to the callback window in queue order. A device thread moves the sound, or, for a
// virtual device in fast mode, the UI thread's idle work does, one buffer at a time.
// One capture and one playback device can be open at a time; a second open reports
// the device as allocated, as a busy card does.
#include "platform/wave.h"

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/backends/wave_backend.h"
#include "platform/clock.h"
#include "platform/sample_clock.h"
#include "platform/windowing.h"

namespace {

// Captured sound is taken from the backend in periods of this many bytes, so a reset
// finds the head buffer partly filled as on a card.
constexpr size_t CAPTURE_PERIOD_BYTES = 2048;

struct WaveSettings {
    std::string CaptureDevice = "synth";
    std::string PlaybackDevice = "null";
    bool Fast = false;
};
WaveSettings Settings;
void (*CaptureEndHandler)() = nullptr;

int FaultCountdown[WAVE_CALL_COUNT] = {-1, -1, -1, -1, -1, -1};

bool CallFails(WaveCall call) {
    int& left = FaultCountdown[call];
    if (left < 0) return false;
    if (left == 0) return true;
    --left;
    return false;
}

// What both directions share: the queue, the flags and the thread hand-shake.
struct DeviceCore {
    std::mutex Lock;
    std::condition_variable Changed;
    WAVEHDR* Head = nullptr;
    WAVEHDR* Tail = nullptr;
    HWND Callback = nullptr;
    WPARAM Handle = 0;
    UINT DoneMessage = 0;
    bool Started = false;
    bool Closing = false;
    bool Transferring = false;
    bool Fast = false;
    unsigned Resets = 0;  // lets a thread that was moving sound see that a reset took its buffer
    std::thread Thread;

    void Append(WAVEHDR* h) {
        h->lpNext = nullptr;
        if (Tail) Tail->lpNext = h;
        else Head = h;
        Tail = h;
    }
    WAVEHDR* Pop() {
        WAVEHDR* h = Head;
        if (h == nullptr) return nullptr;
        Head = h->lpNext;
        if (Head == nullptr) Tail = nullptr;
        h->lpNext = nullptr;
        return h;
    }
    // Marks a header finished and posts it; called with Lock held so posts keep queue order.
    void Return(WAVEHDR* h) {
        h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        if (Callback) PostMessageA(Callback, DoneMessage, Handle, reinterpret_cast<LPARAM>(h));
    }
    void ReturnAll() {
        while (WAVEHDR* h = Pop()) Return(h);
        ++Resets;
    }
    void WaitIdle(std::unique_lock<std::mutex>& held) {
        Changed.wait(held, [this] { return !Transferring; });
    }
};

}  // namespace

struct PlatformWaveIn {
    DeviceCore Core;
    std::unique_ptr<WaveCaptureBackend> Backend;
    WAVEFORMATEX Format{};
    bool SourceDone = false;   // the source ran out: nothing more will be captured
    bool EndPending = false;   // ... and the end handler has not been called yet
};

struct PlatformWaveOut {
    DeviceCore Core;
    std::unique_ptr<WavePlaybackBackend> Backend;
    WAVEFORMATEX Format{};
};

namespace {

HWAVEIN OpenCapture = nullptr;
HWAVEOUT OpenPlayback = nullptr;
bool IdleHandlerAdded = false;

// Counts delivered sound on the signal clock, so time follows the audio. A buffer
// counts when the station receives it, not when the device thread filled it: a real-time
// device may run several buffers ahead of the message loop.
void AdvanceClockOnDelivery(const MSG* msg) {
    if (msg->message != MM_WIM_DATA) return;
    const PlatformWaveIn* d = OpenCapture;
    const auto* h = reinterpret_cast<const WAVEHDR*>(msg->lParam);
    if (d == nullptr || h == nullptr || d->Format.nBlockAlign == 0) return;
    if (!SignalClockInUse()) {
        // A live card: the sample clock stamps the buffer from the card's own time stamps.
        if (!d->Backend->Virtual())
            SampleClockBufferDelivered(h, CapturedFramesLost(h), h->dwBytesRecorded / d->Format.nBlockAlign);
        return;
    }
    // Lost frames count too: time went on while the card was not heard.
    int64_t frames = CapturedFramesLost(h);
    if (h->dwBytesRecorded >= h->dwBufferLength) frames += h->dwBytesRecorded / d->Format.nBlockAlign;
    if (frames > 0) AdvanceSignalClock(frames);
}

// Fills the head buffer from the source. With Lock held; `paced` only on the device
// thread, which releases the lock around the read.
void FinishCaptureStep(PlatformWaveIn* d, WAVEHDR* h, long got) {
    if (got > 0) h->dwBytesRecorded += static_cast<DWORD>(got);
    if (h->dwBytesRecorded >= h->dwBufferLength) {
        d->Core.Pop();
        d->Core.Return(h);
    }
    if (got < 0 || d->Backend->Ended()) {
        if (!d->SourceDone) {
            d->SourceDone = true;
            d->EndPending = true;
            // Wake the message loop so its idle work reports the end.
            if (d->Core.Callback) PostMessageA(d->Core.Callback, WM_NULL, 0, 0);
        }
    }
}

void CaptureThread(PlatformWaveIn* d) {
    DeviceCore& c = d->Core;
    std::unique_lock<std::mutex> held(c.Lock);
    for (;;) {
        c.Changed.wait(held, [&] { return c.Closing || (c.Started && c.Head && !d->SourceDone); });
        if (c.Closing) return;
        WAVEHDR* h = c.Head;
        const DWORD have = h->dwBytesRecorded;
        const size_t room = h->dwBufferLength - have;
        const size_t want = room < CAPTURE_PERIOD_BYTES ? room : CAPTURE_PERIOD_BYTES;
        const unsigned resets = c.Resets;
        c.Transferring = true;
        held.unlock();
        long got = d->Backend->Read(h->lpData + have, want, true);
        const int64_t lost = d->Backend->TakeLostFrames();
        held.lock();
        // The platform's own field of the header carries the loss to the station.
        if (lost > 0) h->reserved += static_cast<DWORD_PTR>(lost);
        c.Transferring = false;
        c.Changed.notify_all();
        // A reset waits for the read above before it hands h back, so h is still ours here;
        // what was read counts in the byte count the reset reports.
        if (!c.Started || c.Resets != resets) {
            if (got > 0) h->dwBytesRecorded += static_cast<DWORD>(got);
            continue;
        }
        if (got == 0 && !d->Backend->Ended()) continue;
        FinishCaptureStep(d, h, got);
    }
}

void PlaybackThread(PlatformWaveOut* d) {
    DeviceCore& c = d->Core;
    std::unique_lock<std::mutex> held(c.Lock);
    for (;;) {
        c.Changed.wait(held, [&] { return c.Closing || (c.Started && c.Head); });
        if (c.Closing) return;
        WAVEHDR* h = c.Head;
        const unsigned resets = c.Resets;
        c.Transferring = true;
        held.unlock();
        d->Backend->Write(h->lpData, h->dwBufferLength, true);
        held.lock();
        c.Transferring = false;
        c.Changed.notify_all();
        if (c.Resets != resets) continue;  // a reset has handed it back
        c.Pop();
        c.Return(h);
    }
}

// The idle work of the open devices; see PumpWaveDevices.
bool WaveIdle(void*) {
    bool posted = false;
    if (PlatformWaveIn* d = OpenCapture) {
        bool reportEnd = false;
        {
            std::lock_guard<std::mutex> held(d->Core.Lock);
            if (d->Core.Fast && d->Core.Started && d->Core.Head && !d->SourceDone) {
                WAVEHDR* h = d->Core.Head;
                long got = d->Backend->Read(h->lpData + h->dwBytesRecorded,
                                            h->dwBufferLength - h->dwBytesRecorded, false);
                FinishCaptureStep(d, h, got);
                posted = true;
            }
            if (d->EndPending) {
                d->EndPending = false;
                reportEnd = true;
            }
        }
        if (reportEnd && CaptureEndHandler) {
            CaptureEndHandler();
            posted = true;
        }
    }
    if (PlatformWaveOut* d = OpenPlayback) {
        std::lock_guard<std::mutex> held(d->Core.Lock);
        if (d->Core.Fast && d->Core.Started && d->Core.Head) {
            WAVEHDR* h = d->Core.Pop();
            d->Backend->Write(h->lpData, h->dwBufferLength, false);
            d->Core.Return(h);
            posted = true;
        }
    }
    return posted;
}

void EnsureIdleHandler() {
    if (IdleHandlerAdded) return;
    AddIdleHandler(WaveIdle, nullptr);
    IdleHandlerAdded = true;
}

MMRESULT CheckOpenArguments(UINT deviceId, const WAVEFORMATEX* format, DWORD flags) {
    if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
    if (format == nullptr) return MMSYSERR_INVALPARAM;
    if ((flags & 0x00070000) != CALLBACK_WINDOW && (flags & 0x00070000) != 0) return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

// The size argument is the classic 32-bit header size; our headers are wider, so it is
// not checked.
MMRESULT PrepareHeader(WAVEHDR* h, UINT) {
    if (h == nullptr || h->lpData == nullptr) return MMSYSERR_INVALPARAM;
    if (h->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    h->dwFlags = (h->dwFlags | WHDR_PREPARED) & ~WHDR_DONE;
    return MMSYSERR_NOERROR;
}

MMRESULT UnprepareHeader(WAVEHDR* h) {
    if (h == nullptr) return MMSYSERR_INVALPARAM;
    if (h->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    h->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT Enqueue(DeviceCore& c, WAVEHDR* h) {
    if (h == nullptr || h->lpData == nullptr || h->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
    if (!(h->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (h->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    std::lock_guard<std::mutex> held(c.Lock);
    h->dwFlags = (h->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
    h->dwBytesRecorded = 0;
    h->reserved = 0;
    c.Append(h);
    c.Changed.notify_all();
    return MMSYSERR_NOERROR;
}

void StopThread(DeviceCore& c) {
    {
        std::lock_guard<std::mutex> held(c.Lock);
        c.Closing = true;
    }
    c.Changed.notify_all();
    if (c.Thread.joinable()) c.Thread.join();
}

}  // namespace

bool ConfigureWaveDevices(const char* captureDevice, const char* playbackDevice, bool fast, std::string* error) {
    std::string why;
    if (captureDevice != nullptr && !MakeCaptureBackend(captureDevice, &why)) {
        if (error) *error = why;
        return false;
    }
    if (playbackDevice != nullptr && !MakePlaybackBackend(playbackDevice, &why)) {
        if (error) *error = why;
        return false;
    }
    if (captureDevice != nullptr) Settings.CaptureDevice = captureDevice;
    if (playbackDevice != nullptr) Settings.PlaybackDevice = playbackDevice;
    Settings.Fast = fast;
    return true;
}

void SetCaptureEndHandler(void (*handler)()) { CaptureEndHandler = handler; }

bool PumpWaveDevices() { return WaveIdle(nullptr); }

void FailWaveCallAfter(WaveCall call, int successfulCalls) {
    if (call >= 0 && call < WAVE_CALL_COUNT) FaultCountdown[call] = successfulCalls < 0 ? -1 : successfulCalls;
}

void ClearWaveFaults() {
    for (int& left : FaultCountdown) left = -1;
}

// ---- capture ----

int64_t CapturedFramesLost(const WAVEHDR* header) {
    return header == nullptr ? 0 : static_cast<int64_t>(header->reserved);
}

MMRESULT waveInOpen(HWAVEIN* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                    DWORD_PTR, DWORD flags) {
    if (device == nullptr) return MMSYSERR_INVALPARAM;
    *device = nullptr;
    if (MMRESULT bad = CheckOpenArguments(deviceId, format, flags)) return bad;
    if (OpenCapture != nullptr) return MMSYSERR_ALLOCATED;
    std::string why;
    auto backend = MakeCaptureBackend(Settings.CaptureDevice, &why);
    if (!backend) {
        std::fprintf(stderr, "orvex: capture device: %s\n", why.c_str());
        return MMSYSERR_NODRIVER;
    }
    if (MMRESULT refused = backend->Open(*format)) return refused;
    auto* d = new PlatformWaveIn;
    d->Backend = std::move(backend);
    d->Format = *format;
    d->Core.Callback = (flags & CALLBACK_WINDOW) ? reinterpret_cast<HWND>(callback) : nullptr;
    d->Core.Handle = reinterpret_cast<WPARAM>(d);
    d->Core.DoneMessage = MM_WIM_DATA;
    d->Core.Fast = Settings.Fast && d->Backend->Virtual();
    if (!d->Core.Fast) d->Core.Thread = std::thread(CaptureThread, d);
    OpenCapture = d;
    SetDispatchObserver(AdvanceClockOnDelivery);
    EnsureIdleHandler();
    *device = d;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN device, WAVEHDR* header, UINT size) {
    if (device == nullptr || device != OpenCapture) return MMSYSERR_INVALHANDLE;
    if (CallFails(WAVE_CALL_IN_PREPARE)) return MMSYSERR_NOMEM;
    return PrepareHeader(header, size);
}

MMRESULT waveInUnprepareHeader(HWAVEIN device, WAVEHDR* header, UINT) {
    if (device == nullptr || device != OpenCapture) return MMSYSERR_INVALHANDLE;
    return UnprepareHeader(header);
}

MMRESULT waveInAddBuffer(HWAVEIN device, WAVEHDR* header, UINT) {
    if (device == nullptr || device != OpenCapture) return MMSYSERR_INVALHANDLE;
    if (CallFails(WAVE_CALL_IN_ADD)) return MMSYSERR_NOMEM;
    return Enqueue(device->Core, header);
}

MMRESULT waveInStart(HWAVEIN device) {
    if (device == nullptr || device != OpenCapture) return MMSYSERR_INVALHANDLE;
    std::lock_guard<std::mutex> held(device->Core.Lock);
    if (!device->Core.Started) {
        device->Backend->Start();
        device->Core.Started = true;
    }
    device->Core.Changed.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT waveInStop(HWAVEIN device) {
    if (device == nullptr || device != OpenCapture) return MMSYSERR_INVALHANDLE;
    std::unique_lock<std::mutex> held(device->Core.Lock);
    device->Core.Started = false;
    device->Backend->Stop();
    device->Core.WaitIdle(held);
    // The partly filled buffer comes back; empty ones stay queued for a restart.
    if (device->Core.Head && device->Core.Head->dwBytesRecorded > 0) device->Core.Return(device->Core.Pop());
    return MMSYSERR_NOERROR;
}

MMRESULT waveInReset(HWAVEIN device) {
    if (device == nullptr || device != OpenCapture) return MMSYSERR_INVALHANDLE;
    if (CallFails(WAVE_CALL_IN_RESET)) return MMSYSERR_ERROR;
    std::unique_lock<std::mutex> held(device->Core.Lock);
    device->Core.Started = false;
    device->Backend->Stop();
    device->Core.WaitIdle(held);
    device->Core.ReturnAll();  // the partly filled head first, with its byte count
    return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN device) {
    if (device == nullptr || device != OpenCapture) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard<std::mutex> held(device->Core.Lock);
        if (device->Core.Head != nullptr) return WAVERR_STILLPLAYING;
        device->Core.Started = false;
    }
    device->Backend->Stop();
    StopThread(device->Core);
    OpenCapture = nullptr;
    delete device;
    return MMSYSERR_NOERROR;
}

// ---- playback ----

MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR, DWORD flags) {
    if (device == nullptr) return MMSYSERR_INVALPARAM;
    *device = nullptr;
    if (MMRESULT bad = CheckOpenArguments(deviceId, format, flags)) return bad;
    if (OpenPlayback != nullptr) return MMSYSERR_ALLOCATED;
    std::string why;
    auto backend = MakePlaybackBackend(Settings.PlaybackDevice, &why);
    if (!backend) {
        std::fprintf(stderr, "orvex: playback device: %s\n", why.c_str());
        return MMSYSERR_NODRIVER;
    }
    if (MMRESULT refused = backend->Open(*format)) return refused;
    auto* d = new PlatformWaveOut;
    d->Backend = std::move(backend);
    d->Format = *format;
    d->Core.Callback = (flags & CALLBACK_WINDOW) ? reinterpret_cast<HWND>(callback) : nullptr;
    d->Core.Handle = reinterpret_cast<WPARAM>(d);
    d->Core.DoneMessage = MM_WOM_DONE;
    d->Core.Fast = Settings.Fast && d->Backend->Virtual();
    // Playback runs from the first write: there is no separate start.
    d->Backend->Start();
    d->Core.Started = true;
    if (!d->Core.Fast) d->Core.Thread = std::thread(PlaybackThread, d);
    OpenPlayback = d;
    EnsureIdleHandler();
    *device = d;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size) {
    if (device == nullptr || device != OpenPlayback) return MMSYSERR_INVALHANDLE;
    if (CallFails(WAVE_CALL_OUT_PREPARE)) return MMSYSERR_NOMEM;
    return PrepareHeader(header, size);
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT) {
    if (device == nullptr || device != OpenPlayback) return MMSYSERR_INVALHANDLE;
    return UnprepareHeader(header);
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT) {
    if (device == nullptr || device != OpenPlayback) return MMSYSERR_INVALHANDLE;
    if (CallFails(WAVE_CALL_OUT_WRITE)) return MMSYSERR_NOMEM;
    return Enqueue(device->Core, header);
}

MMRESULT waveOutReset(HWAVEOUT device) {
    if (device == nullptr || device != OpenPlayback) return MMSYSERR_INVALHANDLE;
    if (CallFails(WAVE_CALL_OUT_RESET)) return MMSYSERR_ERROR;
    std::unique_lock<std::mutex> held(device->Core.Lock);
    device->Core.Started = false;
    device->Backend->Stop();
    device->Core.WaitIdle(held);
    device->Core.ReturnAll();
    // Ready for further writes, as after a reset of a card.
    device->Backend->Start();
    device->Core.Started = true;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
    if (device == nullptr || device != OpenPlayback) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard<std::mutex> held(device->Core.Lock);
        if (device->Core.Head != nullptr) return WAVERR_STILLPLAYING;
        device->Core.Started = false;
    }
    device->Backend->Stop();
    StopThread(device->Core);
    device->Backend->Finish();
    OpenPlayback = nullptr;
    delete device;
    return MMSYSERR_NOERROR;
}
