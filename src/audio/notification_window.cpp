// The notification window: every finished capture and playback buffer arrives here, and
// the processing code's requests are relayed to the main window from here.
#include "audio/buffer_pool.h"
#include "audio/engine.h"
#include "shell/commands.h"

namespace {

constexpr UINT WAVE_HEADER_SIZE = 32;  // the classic header size the calls are given

void PostDrained(WPARAM how, LPARAM which) { PostMessageA(Engine.MainWindow, MM_MCINOTIFY, how, which); }

void CaptureBufferFilled(WAVEHDR* header) {
    // A header of a pool already given up (a failed start, a close that cut a drain short)
    // or one handed back after its transfer was abandoned belongs to no transfer.
    if (!PoolOwns(&Engine.CapturePool, header)) {
        TakeRetiredCompletion(header);
        return;
    }
    if (Engine.CaptureOutstanding <= 0) {
        waveInUnprepareHeader(Engine.CaptureDevice, header, WAVE_HEADER_SIZE);
        return;
    }

    --Engine.CaptureOutstanding;
    waveInUnprepareHeader(Engine.CaptureDevice, header, WAVE_HEADER_SIZE);

    if (Engine.Capturing) {
        if (RecordFile(RECORD_BUFFER, nullptr, header) == ENGINE_ABORT) {
            Engine.Capturing = 0;
            Engine.CaptureAborted = 1;
            waveInReset(Engine.CaptureDevice);
            // With nothing else outstanding no buffer would come back to end the drain.
            if (Engine.CaptureOutstanding == 0) {
                RecordFile(RECORD_CLOSE, nullptr, nullptr);
                PostDrained(MCI_NOTIFY_ABORTED, 2);
            }
            return;
        }
        ++Engine.CaptureOutstanding;
        waveInPrepareHeader(Engine.CaptureDevice, header, WAVE_HEADER_SIZE);
        waveInAddBuffer(Engine.CaptureDevice, header, WAVE_HEADER_SIZE);
        return;
    }

    // Draining after a stop or an abort.
    if (!Engine.CaptureAborted && Engine.CaptureOutstanding > 0) {
        if (RecordFile(RECORD_BUFFER, nullptr, header) == ENGINE_ABORT) Engine.CaptureAborted = 1;
    } else if (!Engine.CaptureAborted) {
        RecordFile(RECORD_CLOSE, nullptr, nullptr);
        PostDrained(MCI_NOTIFY_SUCCESSFUL, 2);
    } else if (Engine.CaptureOutstanding == 0) {
        RecordFile(RECORD_CLOSE, nullptr, nullptr);
        PostDrained(MCI_NOTIFY_ABORTED, 2);
    }
}

LRESULT PlaybackBufferDone(WAVEHDR* header) {
    if (!PoolOwns(&Engine.PlaybackPool, header)) {
        TakeRetiredCompletion(header);
        return 1;
    }
    if (Engine.PlaybackOutstanding <= 0) {
        waveOutUnprepareHeader(Engine.PlaybackDevice, header, WAVE_HEADER_SIZE);
        return 1;
    }

    --Engine.PlaybackOutstanding;
    waveOutUnprepareHeader(Engine.PlaybackDevice, header, WAVE_HEADER_SIZE);

    if (!Engine.PlaybackEndOfData && Engine.Playing) {
        if (PlayFile(PLAY_READ, nullptr, header) == ENGINE_END_OF_DATA) {
            Engine.PlaybackEndOfData = 1;
            return 1;
        }
        if (waveOutPrepareHeader(Engine.PlaybackDevice, header, WAVE_HEADER_SIZE) != MMSYSERR_NOERROR) {
            EngineError("waveOutPrepareHeader Error");
            PlayFile(PLAY_CLOSE, nullptr, nullptr);
            return 0;
        }
        if (waveOutWrite(Engine.PlaybackDevice, header, WAVE_HEADER_SIZE) != MMSYSERR_NOERROR) {
            EngineError("Cannot Start Wave Out device!");
            PlayFile(PLAY_CLOSE, nullptr, nullptr);
            return 0;
        }
        ++Engine.PlaybackOutstanding;
        return 1;
    }

    if (Engine.PlaybackOutstanding == 0) {
        PlayFile(PLAY_CLOSE, nullptr, nullptr);
        Engine.Playing = 0;
        PostDrained(MCI_NOTIFY_SUCCESSFUL, 1);
    }
    return 1;
}

}  // namespace

LRESULT NotificationProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 1;
    case MM_WOM_DONE:
        return PlaybackBufferDone(reinterpret_cast<WAVEHDR*>(lParam));
    case MM_WIM_DATA:
        CaptureBufferFilled(reinterpret_cast<WAVEHDR*>(lParam));
        return 0;
    case NW_REPAINT_STATUS:
        PostMessageA(Engine.MainWindow, WM_PAINT, 0, 0);
        return 1;
    case NW_ROTATE_DATA_FILE:
        PostMessageA(Engine.MainWindow, WM_COMMAND, IDM_ROTATE_DATA_FILE, 0);
        return 1;
    case NW_OPEN_NEXT_DATA_FILE:
        PostMessageA(Engine.MainWindow, WM_COMMAND, IDM_OPEN_NEXT_DATA_FILE, 0);
        return 1;
    case NW_REPAINT_RECORDERS:
        PostMessageA(Engine.MainWindow, MSG_REPAINT_RECORDERS, 0, 0);
        return 1;
    case NW_EVENT_ALARM:
        PostMessageA(Engine.MainWindow, WM_COMMAND, IDM_PLAY_ALARM, 1);
        return 1;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}
