// The recording file (a WAV header with an empty data chunk) and the hand-over of every
// captured buffer to block processing and the data files.
#include "audio/engine.h"
#include "dsp/block_driver.h"
#include "dsp/trigger.h"
#include "feed/feed_station.h"
#include "feed/station_state.h"
#include "output/data_output.h"
#include "platform/mmio.h"

namespace {

HMMIO RecordHandle = nullptr;
MMCKINFO RecordRiff;
MMCKINFO RecordChunk;  // the fmt chunk, then the data chunk

// The 18 bytes of a format as the file holds them, little-endian, extra size included.
void FormatBytes(const WAVEFORMATEX& f, char out[18]) {
    auto put16 = [&](int at, WORD v) {
        out[at] = static_cast<char>(v & 0xFF);
        out[at + 1] = static_cast<char>(v >> 8);
    };
    auto put32 = [&](int at, DWORD v) {
        put16(at, static_cast<WORD>(v & 0xFFFF));
        put16(at + 2, static_cast<WORD>(v >> 16));
    };
    put16(0, f.wFormatTag);
    put16(2, f.nChannels);
    put32(4, f.nSamplesPerSec);
    put32(8, f.nAvgBytesPerSec);
    put16(12, f.nBlockAlign);
    put16(14, f.wBitsPerSample);
    put16(16, f.cbSize);
}

int CreateFailed(const char* message) {
    mmioClose(RecordHandle, 0);
    RecordHandle = nullptr;
    EngineError(message);
    return ENGINE_FAILED;
}

int CreateRecording(const char* fileName) {
    RecordHandle = mmioOpen(fileName, nullptr, MMIO_CREATE | MMIO_WRITE);
    if (RecordHandle == nullptr) {
        EngineError("Cannot create input file!");
        return ENGINE_FAILED;
    }
    // The provisional sizes are those of the finished file, whose data chunk stays empty:
    // a reader of the file while capture runs (or after a crash) finds a consistent WAV
    // file with no sound in it, never a size that claims data the file does not have.
    RecordRiff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    RecordRiff.cksize = 4 + 8 + 18 + 8;
    if (mmioCreateChunk(RecordHandle, &RecordRiff, MMIO_CREATERIFF) != 0)
        return CreateFailed("Cannot create wave format chunk!");
    RecordChunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
    RecordChunk.cksize = 18;
    if (mmioCreateChunk(RecordHandle, &RecordChunk, 0) != 0) return CreateFailed("Cannot create format chunk!");
    char format[18];
    FormatBytes(Engine.CaptureFormat, format);
    if (mmioWrite(RecordHandle, format, 18) != 18) return CreateFailed("Cannot write wave format data!");
    if (mmioAscend(RecordHandle, &RecordChunk, 0) != 0)
        return CreateFailed("Cannot Ascend out of the wave format chunk!");
    RecordChunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    RecordChunk.cksize = 0;
    if (mmioCreateChunk(RecordHandle, &RecordChunk, 0) != 0) return CreateFailed("Cannot create data chunk!");
    if (mmioFlush(RecordHandle, 0) != 0) return CreateFailed("Unable to write data into file!");
    return ENGINE_OK;
}

int CloseRecording() {
    if (RecordHandle == nullptr) return ENGINE_OK;
    if (mmioAscend(RecordHandle, &RecordChunk, 0) != 0) return CreateFailed("Cannot ascent out of the data chunk!");
    if (mmioAscend(RecordHandle, &RecordRiff, 0) != 0) return CreateFailed("Cannot ascent out of the RIFF chunk!");
    mmioClose(RecordHandle, 0);
    RecordHandle = nullptr;
    return ENGINE_OK;
}

// The sound card lost audio just before or inside this buffer: the data file ends with
// its last record from before the loss and the next file begins with the audio after
// it, so no file hides the jump and no record is stamped across it. The record being
// gathered and this buffer are dropped.
int StartOverAfterLoss() {
    bool closeFailed = false;
    DiscardRecordInProgress();
    FeedEndSegment();
    if (DataOutput.DataFile != nullptr) {
        closeFailed = CloseDataFile() != 0;
        ResetEventTrigger();
        CloseRequest = 0;
        if (Engine.Capturing) SendMessageA(Engine.NotificationWindow, NW_OPEN_NEXT_DATA_FILE, 0, 0);
    }
    return closeFailed || DataOutputFailed() ? ENGINE_ABORT : ENGINE_OK;
}

// One captured buffer into block processing; the buffer after a close request is
// processed into the current data file, which it then closes. A data file that could
// not be written (or created) ends the capture: ENGINE_ABORT.
int HandOverBuffer(WAVEHDR* header) {
    if (CapturedFramesLost(header) > 0) return StartOverAfterLoss();
    // A buffer handed back by a stop's reset holds new audio only in its first
    // dwBytesRecorded bytes; the rest is what it held the last time round. Demodulated, that
    // old audio would reach the recorders and the trigger (an event, even an alarm, at every
    // stop), so only full buffers are processed. The record it would have ended is dropped
    // at a stop anyway.
    const bool full = header->dwBytesRecorded >= header->dwBufferLength;
    bool closeFailed = false;
    if (CloseRequest) {
        if (full) ProcessBlock(DataOutput.DataFile, header);
        closeFailed = CloseDataFile() != 0;
        ResetEventTrigger();
        CloseRequest = 0;
        if (Engine.Capturing) SendMessageA(Engine.NotificationWindow, NW_OPEN_NEXT_DATA_FILE, 0, 0);
    } else if (full) {
        StampTime();
        ProcessBlock(DataOutput.DataFile, header);
    }
    return closeFailed || DataOutputFailed() ? ENGINE_ABORT : ENGINE_OK;
}

}  // namespace

int RecordFile(int operation, const char* fileName, WAVEHDR* header) {
    switch (operation) {
    case RECORD_CREATE:
        return CreateRecording(fileName);
    case RECORD_BUFFER:
        return HandOverBuffer(header);
    case RECORD_CLOSE:
        FeedEndSegment();  // capture has ended: the feed's records in progress go out whole
        PublishEventsClosed();  // and no event goes on without audio
        return CloseRecording();
    default:
        return ENGINE_OK;
    }
}
