// The audio end of a wave device. The wave service (wave.cpp) owns the buffer queue,
// the header flags, the posting of finished buffers and the reset; a backend only moves
// sound. A sound-card backend is driven by the device thread: it blocks in Read / Write
// until the card has taken or given the audio (the card paces it). The virtual backends
// pace themselves like a card in real time, or not at all in fast mode, where the
// service drives them from the UI thread's idle work instead of a thread.
#pragma once
#include <memory>
#include <string>

#include "platform/wave.h"

class WaveCaptureBackend {
public:
    virtual ~WaveCaptureBackend() = default;
    // Accepts or refuses the format asked for: MMSYSERR_NOERROR, WAVERR_BADFORMAT,
    // MMSYSERR_ALLOCATED (in use elsewhere) or another MMSYSERR_ code.
    virtual MMRESULT Open(const WAVEFORMATEX& format) = 0;
    // Capture runs from Start to Stop. Stop makes a Read that is blocked return at once
    // (with what it has) and later Reads return 0 until the next Start.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Up to `bytes` bytes (whole frames) of captured sound into data; blocks while the
    // sound does not exist yet unless `paced` is false. Returns the bytes captured, 0 when
    // stopped or when the source has ended, -1 on a device error.
    virtual long Read(char* data, size_t bytes, bool paced) = 0;
    // True once the source has no more sound (a file that ran out); never for a card.
    virtual bool Ended() const = 0;
    // True for virtual sources, which fast mode may drive without pacing.
    virtual bool Virtual() const = 0;
    // Frames the device lost (an overrun) since the last call; the service marks the
    // buffer being filled with them. Only a sound card ever loses any.
    virtual int64_t TakeLostFrames() { return 0; }
};

class WavePlaybackBackend {
public:
    virtual ~WavePlaybackBackend() = default;
    virtual MMRESULT Open(const WAVEFORMATEX& format) = 0;
    // Stop interrupts a blocked Write and discards what it holds; Start re-arms it.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Plays `bytes` bytes; blocks until the device has taken them unless `paced` is
    // false. Returns the bytes played (fewer when stopped), or -1 on a device error.
    virtual long Write(const char* data, size_t bytes, bool paced) = 0;
    // Called when the device is closed, after the last Write.
    virtual void Finish() = 0;
    virtual bool Virtual() const = 0;
};

// Backend makers, one per device kind; `argument` is what follows "kind:" in the device
// name (empty when none). Null with *error set when the device cannot be made.
using WaveCaptureMaker = std::unique_ptr<WaveCaptureBackend> (*)(const std::string& argument,
                                                                 std::string* error);
using WavePlaybackMaker = std::unique_ptr<WavePlaybackBackend> (*)(const std::string& argument,
                                                                   std::string* error);

struct WaveCaptureKind {
    const char* Name;
    WaveCaptureMaker Make;
};
struct WavePlaybackKind {
    const char* Name;
    WavePlaybackMaker Make;
};

// The device kinds the host may name (wave_devices.cpp); a new backend adds its row there.
extern const WaveCaptureKind WaveCaptureKinds[];
extern const int WaveCaptureKindCount;
extern const WavePlaybackKind WavePlaybackKinds[];
extern const int WavePlaybackKindCount;

// Makes the backend for a device name ("wav:FILE", "null", ...).
std::unique_ptr<WaveCaptureBackend> MakeCaptureBackend(const std::string& device, std::string* error);
std::unique_ptr<WavePlaybackBackend> MakePlaybackBackend(const std::string& device, std::string* error);
