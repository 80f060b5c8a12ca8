// Wave audio on the default device with window notification: every finished buffer is
// posted to the callback window as MM_WIM_DATA / MM_WOM_DONE (lParam = the header).
#pragma once
#include <string>

#include "types.h"

using MMRESULT = UINT;
struct PlatformWaveIn;
struct PlatformWaveOut;
using HWAVEIN = PlatformWaveIn*;
using HWAVEOUT = PlatformWaveOut*;

constexpr UINT WAVE_MAPPER = static_cast<UINT>(-1);
constexpr DWORD CALLBACK_WINDOW = 0x00010000;
constexpr WORD WAVE_FORMAT_PCM = 1;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

constexpr DWORD WHDR_DONE = 0x00000001;
constexpr DWORD WHDR_PREPARED = 0x00000002;
constexpr DWORD WHDR_BEGINLOOP = 0x00000004;
constexpr DWORD WHDR_ENDLOOP = 0x00000008;
constexpr DWORD WHDR_INQUEUE = 0x00000010;

// In memory as the platform lays it out; the station writes its 18 bytes (all but the
// trailing padding) into WAV files.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};

struct WAVEHDR {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;
    DWORD_PTR reserved;
};

MMRESULT waveInOpen(HWAVEIN* device, UINT deviceId, const WAVEFORMATEX* format,
                    DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT waveInPrepareHeader(HWAVEIN device, WAVEHDR* header, UINT size);
MMRESULT waveInUnprepareHeader(HWAVEIN device, WAVEHDR* header, UINT size);
MMRESULT waveInAddBuffer(HWAVEIN device, WAVEHDR* header, UINT size);
MMRESULT waveInStart(HWAVEIN device);
MMRESULT waveInStop(HWAVEIN device);
MMRESULT waveInReset(HWAVEIN device);
MMRESULT waveInClose(HWAVEIN device);

// Frames of audio the capture device lost just before or inside this returned buffer
// (an overrun); 0 when the buffer continues the audio of the one before it.
int64_t CapturedFramesLost(const WAVEHDR* header);

MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format,
                     DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutReset(HWAVEOUT device);
MMRESULT waveOutClose(HWAVEOUT device);

// Device choice, made by the host before the station opens a device: a capture and a
// playback device as --capture / --playback take them ("wav:FILE",
// "synth[:SCENARIO]", "null", ...; null keeps the current one), and fast mode, in which
// the virtual devices deliver their next buffer whenever the UI queue is idle instead
// of in real time. False with a sentence in *error when a device cannot be used.
bool ConfigureWaveDevices(const char* captureDevice, const char* playbackDevice, bool fast,
                          std::string* error);
// Called once, on the UI thread from the message loop's idle work, when a capture source
// that can run out (a WAV file) has no more sound. The handler should post what it wants
// done (a stop) rather than close the device from inside the call.
void SetCaptureEndHandler(void (*handler)());

// Test hooks. One round of the idle work the open devices do (what the message loop
// runs when its queue is idle): in fast mode, the next capture buffer is filled and
// posted and the next playback buffer played. True when something was posted.
bool PumpWaveDevices();
// The named call succeeds `successfulCalls` more times, then fails until the faults are
// cleared.
enum WaveCall {
    WAVE_CALL_IN_PREPARE,
    WAVE_CALL_IN_ADD,
    WAVE_CALL_IN_RESET,
    WAVE_CALL_OUT_PREPARE,
    WAVE_CALL_OUT_WRITE,
    WAVE_CALL_OUT_RESET,
    WAVE_CALL_COUNT
};
void FailWaveCallAfter(WaveCall call, int successfulCalls);
void ClearWaveFaults();
