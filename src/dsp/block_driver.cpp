// Block processing: every captured buffer is demodulated into the channel buffers; every
// N / (4R) buffers a record is complete and goes to the data file and the trigger.
#include "dsp/block_driver.h"

#include <cstdlib>
#include <new>

#include "audio/engine.h"
#include "dsp/demodulator.h"
#include "dsp/trigger.h"
#include "feed/feed_station.h"
#include "output/data_output.h"

int16_t* ChannelBufferSet[CHANNEL_SLOTS];
int16_t BlockCounter = 0;

// The buffers this driver allocated, so that a second start-up (tests) frees only its own.
static int16_t* OwnedBuffers[CHANNEL_SLOTS];

int AllocateChannelBuffers()
{
    const int16_t blockSize = Configuration.ChannelBlocksize;
    for (int16_t slot = 0; slot < CHANNEL_SLOTS; ++slot) {
        delete[] OwnedBuffers[slot];
        OwnedBuffers[slot] = nullptr;
        ChannelBufferSet[slot] = nullptr;
    }
    for (int16_t slot = 0; slot < Configuration.ChannelSlotCount && slot < CHANNEL_SLOTS; ++slot) {
        int16_t* buffer = new (std::nothrow) int16_t[2 * static_cast<size_t>(blockSize)];
        if (buffer == nullptr) std::exit(1);
        // A reader that looks before the first record is complete sees the centre value.
        for (int i = 0; i < 2 * blockSize; ++i) buffer[i] = 2048;
        ChannelBufferSet[slot] = buffer;
        OwnedBuffers[slot] = buffer;
    }
    return 0;
}

int ProcessBlock(FILE* dataFile, const WAVEHDR* capturedBuffer)
{
    const ConfigurationRecord& config = Configuration;
    const int16_t buffersPerRecord = static_cast<int16_t>(config.ChannelBlocksize / (4 * config.RateFactor));
    // The counter always lies below a record's length between calls; a counter left over
    // from another record length (a test that reconfigures) must not run past the buffers.
    if (BlockCounter < 0 || BlockCounter >= buffersPerRecord) BlockCounter = 0;
    if (BlockCounter == 0) NoteRecordStart(capturedBuffer);
    DemodulateBlock(capturedBuffer);
    FeedBlock(capturedBuffer);
    if (BlockCounter != buffersPerRecord) return 0;

    if (dataFile == nullptr) dataFile = DataFileForCompletedRecord();
    WriteRecordHeader(dataFile);
    SendMessageA(Engine.NotificationWindow, NW_REPAINT_STATUS, 0, 0);
    SendMessageA(Engine.NotificationWindow, NW_REPAINT_RECORDERS, 0, 0);
    BlockCounter = 0;
    EvaluateTriggers();
    for (int16_t slot = 0; slot < config.ChannelSlotCount; ++slot) {
        if (config.ChannelActive[slot] == slot + 1) {
            WriteChannelBlock(dataFile, ChannelBufferSet[slot], config.ChannelBlocksize);
        }
    }
    FinishRecord(dataFile);
    return 0;
}

void DiscardRecordInProgress() { BlockCounter = 0; }
