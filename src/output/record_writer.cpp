// Channel headers and records, written with checked writes: every complete record is
// handed to the operating system before the next buffer, and a failed write leaves the
// file ending at its last complete record.
#include <cerrno>
#include <bit>

#include "config/configuration_record.h"
#include "output/data_file_guard.h"
#include "output/data_output.h"
#include "output/suds_layout.h"
#include "platform/sample_clock.h"

static_assert(std::endian::native == std::endian::little,
              "samples are written as stored and must be little-endian");

static void WriteChecked(FILE* dataFile, const void* bytes, size_t count)
{
    if (!IsCurrentDataFile(dataFile)) return;
    if (fwrite(bytes, 1, count, dataFile) != count || ferror(dataFile)) AbandonDataFile();
}

void WriteChannelHeader(FILE* dataFile, int16_t slot)
{
    if (slot < 0 || slot >= CHANNEL_SLOTS) return;
    char name[5] = {};
    for (int i = 0; i < 4; ++i) name[i] = Configuration.StationNames[slot][i];
    uint8_t header[SUDS_CHANNEL_HEADER_BYTES];
    EncodeChannelHeader(name, header);
    WriteChecked(dataFile, header, sizeof header);
}

void NoteRecordStart(const WAVEHDR* firstBuffer)
{
    // The time of the buffer's first frame, rounded to the nearest centisecond (the
    // resolution the record header keeps), so a capture started on the centisecond
    // stamps its records on the grid of the signal.
    constexpr int64_t NANOSECONDS_PER_CENTISECOND = 10000000;
    const int64_t ns = CapturedBufferStartNs(firstBuffer);
    int64_t centiseconds = ns / NANOSECONDS_PER_CENTISECOND;
    int64_t rest = ns % NANOSECONDS_PER_CENTISECOND;
    if (rest < 0) {
        rest += NANOSECONDS_PER_CENTISECOND;
        --centiseconds;
    }
    if (2 * rest >= NANOSECONDS_PER_CENTISECOND) ++centiseconds;
    int64_t seconds = centiseconds / 100;
    int64_t fraction = centiseconds % 100;
    if (fraction < 0) {
        fraction += 100;
        --seconds;
    }
    DataOutput.RecordStartTime = static_cast<double>(seconds) + static_cast<double>(fraction) / 100.0;
}

void WriteRecordHeader(FILE* dataFile)
{
    uint8_t header[SUDS_RECORD_HEADER_BYTES];
    EncodeRecordHeader(DataOutput.RecordStartTime, Configuration.ActiveChannelCount,
                       static_cast<float>(Configuration.DigitizationRate),
                       Configuration.ChannelBlocksize, header);
    WriteChecked(dataFile, header, sizeof header);
}

void WriteChannelBlock(FILE* dataFile, const int16_t* samples, int16_t count)
{
    if (count <= 0) return;
    WriteChecked(dataFile, samples, static_cast<size_t>(count) * sizeof(int16_t));
}

void FinishRecord(FILE* dataFile)
{
    if (!IsCurrentDataFile(dataFile)) return;
    if (fflush(dataFile) != 0) {
        AbandonDataFile();
        return;
    }
    CompleteLength = ftell(dataFile);
}
