// The playback file: opened and checked once, then read one buffer at a time.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/engine.h"
#include "platform/message_log.h"
#include "platform/mmio.h"

namespace {

HMMIO PlayHandle = nullptr;
MMCKINFO PlayRiff;
MMCKINFO PlayChunk;  // the fmt chunk, then the data chunk
uint32_t PlayRemaining = 0;
char PlayName[260];

// The box keeps its fixed text; standard error and the message log also say which file
// and why, which the box alone does not.
int OpenFailed(const char* message, const std::string& reason = "") {
    if (PlayHandle != nullptr) mmioClose(PlayHandle, 0);
    PlayHandle = nullptr;
    PlayRemaining = 0;
    if (!reason.empty()) LogHostLine(std::string("sound file ") + PlayName + ": " + reason);
    EngineError(message);
    return ENGINE_FAILED;
}

WORD Get16(const unsigned char* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD Get32(const unsigned char* p) { return static_cast<DWORD>(Get16(p)) | (static_cast<DWORD>(Get16(p + 2)) << 16); }

int OpenPlayback(const char* fileName) {
    snprintf(PlayName, sizeof PlayName, "%s", fileName != nullptr ? fileName : "");
    PlayHandle = mmioOpen(fileName, nullptr, MMIO_ALLOCBUF);
    if (PlayHandle == nullptr) return OpenFailed("Cannot read file!", strerror(errno));
    if (mmioDescend(PlayHandle, &PlayRiff, nullptr, 0) != 0) return OpenFailed("Cannot read file!", "empty or unreadable");
    if (PlayRiff.ckid != FOURCC_RIFF || PlayRiff.fccType != mmioFOURCC('W', 'A', 'V', 'E'))
        return OpenFailed("Bad Wave Format!", "not a RIFF WAVE file");
    PlayChunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
    if (mmioDescend(PlayHandle, &PlayChunk, &PlayRiff, MMIO_FINDCHUNK) != 0)
        return OpenFailed("Bad Riff Format!", "no format chunk");
    // 18 bytes whatever the chunk's size: after a 16-byte chunk the next two bytes land
    // in the extra-size field, which nothing uses.
    unsigned char format[18];
    if (mmioRead(PlayHandle, reinterpret_cast<char*>(format), 18) != 18)
        return OpenFailed("Bad Riff Format!", "truncated in its format chunk");
    WAVEFORMATEX& f = Engine.PlaybackFormat;
    f.wFormatTag = Get16(format);
    f.nChannels = Get16(format + 2);
    f.nSamplesPerSec = Get32(format + 4);
    f.nAvgBytesPerSec = Get32(format + 8);
    f.nBlockAlign = Get16(format + 12);
    f.wBitsPerSample = Get16(format + 14);
    f.cbSize = Get16(format + 16);
    if (f.wFormatTag != WAVE_FORMAT_PCM) {
        char reason[64];
        snprintf(reason, sizeof reason, "format tag 0x%04X, not PCM", f.wFormatTag);
        return OpenFailed("UnSupported Wave Format!", reason);
    }
    if (mmioAscend(PlayHandle, &PlayChunk, 0) != 0) return OpenFailed("Cannot read file!", "truncated after its format chunk");
    PlayChunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    if (mmioDescend(PlayHandle, &PlayChunk, &PlayRiff, MMIO_FINDCHUNK) != 0)
        return OpenFailed("Bad Format in Wave file!", "no data chunk after its format chunk");
    if (PlayChunk.cksize == 0) return OpenFailed("No wave data!", "its data chunk is empty");
    PlayRemaining = PlayChunk.cksize;
    return ENGINE_OK;
}

int ReadPlayback(WAVEHDR* header) {
    // A file closed by a failure has nothing more to give.
    if (PlayRemaining == 0 || PlayHandle == nullptr) return ENGINE_END_OF_DATA;
    header->dwBufferLength = PlayRemaining < POOL_BUFFER_BYTES ? PlayRemaining : POOL_BUFFER_BYTES;
    std::memset(header->lpData, 0, POOL_BUFFER_BYTES);
    LONG got = mmioRead(PlayHandle, header->lpData, static_cast<LONG>(header->dwBufferLength));
    if (got != static_cast<LONG>(header->dwBufferLength)) {
        const uint32_t missing = PlayRemaining - static_cast<uint32_t>(got > 0 ? got : 0);
        return OpenFailed("Failed to read data chunk!",
                          "truncated: " + std::to_string(missing) + " bytes of its data chunk are missing");
    }
    PlayRemaining -= header->dwBufferLength;
    return ENGINE_OK;
}

int ClosePlayback() {
    if (PlayHandle != nullptr) mmioClose(PlayHandle, 0);
    PlayHandle = nullptr;
    PlayRemaining = 0;
    return ENGINE_OK;
}

}  // namespace

int PlayFile(int operation, const char* fileName, WAVEHDR* header) {
    switch (operation) {
    case PLAY_OPEN:
        return OpenPlayback(fileName);
    case PLAY_READ:
        return ReadPlayback(header);
    case PLAY_CLOSE:
        return ClosePlayback();
    default:
        return ENGINE_OK;
    }
}
