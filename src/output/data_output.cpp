// The data-output state, the clock step taken for every captured buffer, and the opening
// and closing of data files.
#include "output/data_output.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "audio/engine.h"
#include "config/configuration_record.h"
#include "dsp/block_driver.h"
#include "output/data_file_guard.h"
#include "output/file_naming.h"
#include "output/station_time.h"
#include "platform/file_sync.h"
#include "platform/platform.h"

DataOutputState DataOutput;
long CompleteLength = 0;
static bool OutputFailed = false;
static bool NamesExhausted = false;
static bool DiskFull = false;  // the failure was a full disk, a quota or a file-size limit
static char FailureText[1000];
// Length of the current file's channel headers, and the UTC day it was opened on.
static long HeadersLength = 0;
static int16_t FileDay = 0;

// The stream buffer of the current data file. It holds a whole record and more, and
// every record is flushed as soon as it is complete, so each record reaches the system
// in one write: a kill or a power cut leaves no record half written.
static char StreamBuffer[1 << 16];
static_assert(sizeof StreamBuffer > 44 + 16 * 1024 * 2, "a record must fit the stream buffer");

bool DataOutputFailed() { return OutputFailed; }
void MarkDataOutputFailed() { OutputFailed = true; }
bool DataFileNamesExhausted() { return NamesExhausted; }
bool DataOutputFailedForSpace() { return DiskFull; }
const char* DataOutputFailureText() { return FailureText; }

void NoteDataOutputFailure(const char* text, int error)
{
    OutputFailed = true;
    if (FailureText[0] != '\0') return;
    snprintf(FailureText, sizeof FailureText, "%s", text);
    DiskFull = error == ENOSPC || error == EFBIG || error == EDQUOT;
}

bool IsCurrentDataFile(FILE* dataFile)
{
    return DataOutput.DataFile != nullptr && dataFile == DataOutput.DataFile;
}

void ResetDataOutput()
{
    if (DataOutput.DataFile != nullptr) fclose(DataOutput.DataFile);
    DataOutput = DataOutputState{};
    CompleteLength = 0;
    HeadersLength = 0;
    FileDay = 0;
    OutputFailed = false;
    NamesExhausted = false;
    DiskFull = false;
    FailureText[0] = '\0';
}

int32_t StampTime()
{
    ClockReading now;
    ReadStationClock(&now);
    const int16_t centiseconds = static_cast<int16_t>(now.Milliseconds / 10);
    // Start-up refuses a period of 0 minutes; should one slip through, the whole hour is
    // one period rather than a division by zero.
    const int16_t minutesPerFile = Configuration.PreEventTime > 0 ? Configuration.PreEventTime : 60;
    const int16_t period = static_cast<int16_t>(now.Minute / minutesPerFile);

    // The first stamp of the process starts in the current period; a new UTC day is a new
    // period even when its index is the old one (an hour-long period at midnight).
    const bool firstStamp = DataOutput.LastPeriod < 0;
    if (firstStamp || (period == DataOutput.LastPeriod && now.Day == DataOutput.LastDay)) {
        CloseRequest = 0;
    } else {
        SendMessageA(Engine.NotificationWindow, NW_ROTATE_DATA_FILE, 0, 0);
        if (now.Day != DataOutput.LastDay) DataOutput.FileSequence = 0;
    }
    DataOutput.LastPeriod = period;
    DataOutput.LastDay = now.Day;

    snprintf(DataOutput.TimeText, sizeof DataOutput.TimeText, "%u:%u:%u:%u",
             static_cast<unsigned>(now.Hour) % 100u, static_cast<unsigned>(now.Minute) % 100u,
             static_cast<unsigned>(now.Second) % 100u, static_cast<unsigned>(centiseconds) % 100u);
    DataOutput.RecordTime = static_cast<double>(now.EpochSeconds) + centiseconds / 100.0;
    return DateNumber(now.Year, now.Month, now.Day);
}

// A data file's name: day directory (with its trailing backslash), date, sequence and the
// network name. The length snprintf gives.
static int FormatDataFileName(const char* directoryPath, const char* dateText, int16_t sequence, char* name,
                              size_t size)
{
    char sequenceText[8];
    SequenceText(sequence, sequenceText);
    return snprintf(name, size, "%s%s%s.%.3s", directoryPath, dateText, sequenceText, Configuration.NetworkName);
}

// One line naming the station path, where it lies on this machine, and why it failed.
static void ShowCreateFailure(const char* what, const char* path, const char* reason, int error = 0)
{
    char text[900];
    snprintf(text, sizeof text, "Cannot create data file %s%s (%s): %s", what, path,
             ResolvePath(path).c_str(), reason);
    MessageBoxA(nullptr, text, "Error Message", MB_OK | MB_ICONERROR);
    NoteDataOutputFailure(text, error);
}

void OpenDataFile()
{
    // A second Run while capturing must not leave the first file open and forgotten.
    if (DataOutput.DataFile != nullptr) CloseDataFile();
    OutputFailed = false;
    NamesExhausted = false;
    DiskFull = false;
    FailureText[0] = '\0';

    for (;;) {
        char dateText[12];
        DateText(StampTime(), dateText);
        char directory[32];
        snprintf(directory, sizeof directory, "C:\\REZU\\%s", dateText);
        // An existing directory is fine; any other trouble shows up when creating the file.
        CreateDirectoryTree(directory);
        snprintf(DataOutput.DirectoryPath, sizeof DataOutput.DirectoryPath, "%s\\", directory);

        if (DataOutput.FileSequence > LAST_FILE_SEQUENCE || DataOutput.FileSequence < 0) {
            NamesExhausted = true;
            ShowCreateFailure("in ", DataOutput.DirectoryPath,
                              "every name of the day from 00 to zz is taken");
            return;
        }
        const int nameLength = FormatDataFileName(DataOutput.DirectoryPath, dateText, DataOutput.FileSequence,
                                                  DataOutput.DataFileName, sizeof DataOutput.DataFileName);
        if (nameLength < 0 || nameLength >= static_cast<int>(sizeof DataOutput.DataFileName)) {
            ShowCreateFailure("", DataOutput.DataFileName, "the name is too long");
            return;
        }

        FILE* probe = OpenStationFile(DataOutput.DataFileName, "r+b");
        if (probe != nullptr) {
            fclose(probe);
            DataOutput.FileSequence = static_cast<int16_t>(DataOutput.FileSequence + 1);
            continue;
        }
        // Exclusive creation: a name that appeared since the probe, or a file the probe
        // could not open, is never overwritten.
        FILE* file = OpenStationFile(DataOutput.DataFileName, "w+bx");
        if (file == nullptr) {
            const int error = errno;
            if (error == EEXIST) {
                DataOutput.FileSequence = static_cast<int16_t>(DataOutput.FileSequence + 1);
                continue;
            }
            ShowCreateFailure("", DataOutput.DataFileName, strerror(error), error);
            return;
        }
        setvbuf(file, StreamBuffer, _IOFBF, sizeof StreamBuffer);
        DataOutput.DataFile = file;
        CompleteLength = 0;
        // The new name in its day directory reaches the disk with the file's first data.
        SyncDirectoryOf(DataOutput.DataFileName);
        break;
    }

    for (int16_t slot = 0; slot < Configuration.ChannelSlotCount; ++slot) {
        if (Configuration.ChannelActive[slot] != 0) WriteChannelHeader(DataOutput.DataFile, slot);
    }
    if (DataOutput.DataFile == nullptr) return;  // a header write failed
    if (fflush(DataOutput.DataFile) != 0) {
        AbandonDataFile();
        return;
    }
    CompleteLength = ftell(DataOutput.DataFile);
    HeadersLength = CompleteLength;
    FileDay = DataOutput.LastDay;
}

FILE* DataFileForCompletedRecord()
{
    if (DataOutput.DataFile == nullptr && Engine.Capturing && !OutputFailed) OpenDataFile();
    return DataOutput.DataFile;
}

bool RotationClosesDataFile()
{
    FILE* file = DataOutput.DataFile;
    if (file == nullptr) return false;  // the next file, still to be opened, starts in the new period
    if (!Engine.Capturing || CompleteLength > HeadersLength) return true;
    if (FileDay == DataOutput.LastDay) return false;
    // A new day met a file without records: it is replaced by the new day's first file.
    DiscardDataFileWithoutRecords();
    OpenDataFile();
    return false;
}

void AbandonDataFile()
{
    FILE* file = DataOutput.DataFile;
    if (file == nullptr) {
        OutputFailed = true;
        return;
    }
    const int error = errno;
    char text[400];
    snprintf(text, sizeof text, "cannot write data file %s: %s", DataOutput.DataFileName, strerror(error));
    NoteDataOutputFailure(text, error);
    CutFileBack(file, CompleteLength);
    SyncFile(file);
    fclose(file);
    DataOutput.DataFile = nullptr;
}

bool NextDataFileNameFree()
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    char dateText[12];
    DateText(DateNumber(now.wYear, now.wMonth, now.wDay), dateText);
    char directory[32];
    snprintf(directory, sizeof directory, "C:\\REZU\\%s\\", dateText);
    // Another day (or no file yet): its names start again at 00.
    if (DataOutput.DataFile == nullptr || strcmp(directory, DataOutput.DirectoryPath) != 0) return true;
    for (int sequence = DataOutput.FileSequence + 1; sequence <= LAST_FILE_SEQUENCE; ++sequence) {
        char name[sizeof DataOutput.DataFileName];
        FormatDataFileName(directory, dateText, static_cast<int16_t>(sequence), name, sizeof name);
        // Any trouble with the name other than its existence is left to the creation to tell.
        if (access(ResolvePath(name).c_str(), F_OK) != 0) return true;
    }
    return false;
}

void DiscardDataFileWithoutRecords()
{
    FILE* file = DataOutput.DataFile;
    if (file == nullptr || CompleteLength > HeadersLength) return;
    fflush(file);
    if (ftell(file) > HeadersLength) return;
    fclose(file);
    DataOutput.DataFile = nullptr;
    unlink(ResolvePath(DataOutput.DataFileName).c_str());
}

void DataFileLost(const char* reason)
{
    FILE* file = DataOutput.DataFile;
    if (file == nullptr) return;
    char text[600];
    snprintf(text, sizeof text, "Data file %s (%s) lost: %s", DataOutput.DataFileName,
             ResolvePath(DataOutput.DataFileName).c_str(), reason);
    fclose(file);
    DataOutput.DataFile = nullptr;
    MessageBoxA(nullptr, text, "Error Message", MB_OK | MB_ICONERROR);
    NoteDataOutputFailure(text, 0);
}

int CloseDataFile()
{
    FILE* file = DataOutput.DataFile;
    if (file == nullptr) return 0;
    if (!FileStillLinked(file)) {
        DataFileLost("the file or its day directory was removed");
        return 1;
    }
    if (!SyncFile(file)) {
        AbandonDataFile();
        return 1;
    }
    DataOutput.DataFile = nullptr;
    if (fclose(file) != 0) {
        OutputFailed = true;
        return 1;
    }
    return 0;
}
