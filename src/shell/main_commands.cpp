// Commands of the main menu, the commands the notification window posts, and the end
// of a transfer (MM_MCINOTIFY).
#include <cstring>
#include <string>

#include "audio/engine.h"
#include "converter/conversion.h"
#include "dsp/block_driver.h"
#include "output/data_output.h"
#include "platform/platform.h"
#include "shell/commands.h"
#include "shell/dialogs.h"
#include "shell/display_gain.h"
#include "shell/main_window.h"
#include "shell/shell_state.h"

namespace {

void Box(HWND owner, const char* text, const char* caption)
{
    MessageBoxA(owner, text, caption, MB_OK);
}

void Run(HWND hwnd)
{
    Box(hwnd, "Correr ORVEX.EXE Configuración= c:\\rezu\\pni\\uno.pni ", "Ejecutando");
    SendMessageA(hwnd, WM_COMMAND, IDM_OPEN_DATA_FILE, 0);

    if (Shell.IsPlaying) {
        if (strcmp(Shell.PlaybackFileName, Shell.RecordFileName) == 0) {
            Box(hwnd, "The filename is being used for Playback. Please use another filename",
                "Error Message");
            return;
        }
        FormatDesc playback{};
        GetPlaybackFormat(&playback);
        if (playback.SamplesPerSec != Shell.RecordFormat.SamplesPerSec) {
            ShowShellDialog(hwnd, DLG_CAPTURE_RATE_MISMATCH);
            return;
        }
    }

    SetCaptureFormat(&Shell.RecordFormat);
    const int opened = CaptureOpen(WAVE_MAPPER, Shell.RecordFileName);
    if (opened == ENGINE_DEVICE_BUSY) {
        ShowShellDialog(hwnd, DLG_WAVE_IN_BUSY);
        return;
    }
    if (opened != ENGINE_OK) return;  // refused, or record.wav not created (said by the engine)

    if (CaptureStart() != ENGINE_OK) {
        CaptureClose();
        return;
    }
    // A record left half full by an earlier Stop belongs to that capture: the new one
    // starts its own, stamped with its own first buffer.
    DiscardRecordInProgress();
    Shell.IsRecording = 1;
    StopDraining = 0;
}

void Stop(HWND hwnd)
{
    Box(hwnd, "Parar ORVEX.EXE", "Ejecutando");
    RequestClose();
    if (Shell.IsRecording) StopDraining = 1;
    CaptureStop();  // IsRecording stays set until the drain is reported
}

// Returns true when the sequence got as far as starting the playback (whether the
// start itself worked or not).
bool StartPlayback(HWND hwnd, const char* fileName)
{
    if (Shell.IsRecording && strcmp(fileName, Shell.RecordFileName) == 0) {
        Box(hwnd, "The filename is being used for recording. Please use another filename",
            "Error Message");
        return false;
    }
    const int opened = PlaybackOpen(WAVE_MAPPER, fileName);
    if (opened == ENGINE_DEVICE_BUSY) {
        ShowShellDialog(hwnd, DLG_WAVE_OUT_BUSY);
        return false;
    }
    if (opened != ENGINE_OK) return false;

    FormatDesc playback{};
    GetPlaybackFormat(&playback);
    if (Shell.IsRecording && playback.SamplesPerSec != Shell.RecordFormat.SamplesPerSec) {
        PlaybackClose();
        ShowShellDialog(hwnd, DLG_PLAYBACK_RATE_MISMATCH);
        return false;
    }

    if (PlaybackStart() != ENGINE_OK) PlaybackClose();
    else Shell.IsPlaying = 1;
    return true;
}

void OpenNextDataFile()
{
    StampTime();
    OpenDataFile();
}

void ConvertConfiguration(HWND hwnd)
{
    Box(hwnd, "Archivo de entrada c:\\rezu\\pni\\uno.inp?", "Configuracion");
    // The library's conversion, with the report that Pni cannot return: a failed write
    // or a keyword never found is shown here, not discovered at the next start. Writes
    // uno.pni for the next start; this run keeps its configuration.
    ConversionReport report;
    ConvertConfigurationFile(CONVERTER_INPUT_PATH, CONVERTER_OUTPUT_PATH, &report);
    Box(hwnd, "Archivo de salida c:\\rezu\\pni\\uno.pni?", "Configuracion");
    const std::string problem = DescribeConversionProblem(report);
    if (!problem.empty()) Box(hwnd, problem.c_str(), "Configuracion");
    Box(hwnd, "No olvide reiniciar ORVEX.EXE para que los cambios tengan efecto.",
        "Cargar configuracion");
}

void ShowRecorder(HWND recorder)
{
    ShowWindow(recorder, SW_SHOWMAXIMIZED);
    UpdateWindow(recorder);
}

// A drained capture leaves no data file open, whatever commands ran between the stop
// and the last buffer (an open-next-file or a Run that started a file the drain then
// wrote into).
void CaptureEnded()
{
    CaptureClose();
    Shell.IsRecording = 0;
    StopDraining = 0;
    if (DataOutput.DataFile != nullptr) CloseDataFile();
}

}  // namespace

LRESULT HandleMainCommand(HWND hwnd, WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case IDM_RUN:
        Run(hwnd);
        return 0;
    case IDM_STOP:
        Stop(hwnd);
        return 0;
    case IDM_STOP_AND_RUN:
        Box(hwnd, "Parar ORVEX.EXE y correrlo con un nombre distinto de archivo.", "Ejecutando");
        RequestClose();
        return 0;
    case IDM_STOP_AND_EXIT:
        RequestClose();
        Box(hwnd, "Gracias por usar ORVEX.EXE", "Salir");
        SendMessageA(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case IDM_ROTATE_DATA_FILE:
        if (RotationClosesDataFile()) RequestClose();
        return 0;
    case IDM_OPEN_DATA_FILE:
        OpenNextDataFile();
        return 0;
    case IDM_OPEN_NEXT_DATA_FILE:
        // Posted by a rotation while capture ran; if a stop came in between, the capture
        // is draining and no new file may start (its close request would be lost). A
        // record completed since the close may already have opened the next file.
        if (!StopDraining && DataOutput.DataFile == nullptr) OpenNextDataFile();
        return 0;
    case IDM_STOP_PLAYBACK:
        PlaybackStop();
        return 0;
    case IDM_PLAY_ALARM:
        strcpy(Shell.AlarmFileName, "sismo.wav");
        StartPlayback(hwnd, Shell.AlarmFileName);
        return 0;
    case IDM_ABOUT:
        if (StartPlayback(hwnd, Shell.PlaybackFileName)) ShowShellDialog(hwnd, DLG_ABOUT);
        return 0;
    case IDM_WHAT_IS:
        ShowShellDialog(hwnd, DLG_WHAT_IS);
        return 0;
    case IDM_ACKNOWLEDGEMENTS:
        ShowShellDialog(hwnd, DLG_ACKNOWLEDGEMENTS);
        return 0;
    case IDM_CONVERT_CONFIG:
        ConvertConfiguration(hwnd);
        return 0;
    case IDM_EDIT_CONFIG:
        WinExec("c:\\windows\\notepad.exe c:\\rezu\\pni\\uno.inp", SW_SHOWNORMAL);
        return 0;
    case IDM_RECORDER_1:
        ShowRecorder(Shell.Recorder1Window);
        return 0;
    case IDM_RECORDER_2:
        ShowRecorder(Shell.Recorder2Window);
        return 0;
    case IDM_RECORDER_3:
    case IDM_RECORDER_4:
        Box(hwnd, "Registrador no implementado", "Registrador");
        return 0;
    case IDM_DISPLAY_GAIN_UP:
        ChangeDisplayGain(1);
        return 0;
    case IDM_DISPLAY_GAIN_DOWN:
        ChangeDisplayGain(0);
        return 0;
    default:
        return DefWindowProcA(hwnd, WM_COMMAND, wParam, lParam);
    }
}

LRESULT HandleTransferEnd(HWND hwnd, WPARAM wParam, LPARAM lParam)
{
    if (wParam == MCI_NOTIFY_ABORTED) {
        if (Shell.IsRecording) {
            CaptureEnded();
            Box(hwnd, "Disk Full ! Recording Operation Aborted", "Error Message");
        }
    } else if (wParam == MCI_NOTIFY_SUCCESSFUL && lParam == 1) {
        PlaybackClose();
        Shell.IsPlaying = 0;
    } else if (wParam == MCI_NOTIFY_SUCCESSFUL && lParam == 2) {
        CaptureEnded();
    }
    FinishCloseWhenDrained();
    return 1;
}
