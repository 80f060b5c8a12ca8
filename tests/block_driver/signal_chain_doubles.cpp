#include "signal_chain_doubles.h"

#include <cstdio>

#include "dsp/block_driver.h"
#include "dsp/demodulator.h"
#include "dsp/trigger.h"
#include "output/data_output.h"

int BuffersDemodulated = 0;
std::vector<TriggerVisit> TriggerVisits;
int TriggerResets = 0;

void DemodulateBlock(const WAVEHDR*)
{
    const int perBuffer = 4 * Configuration.RateFactor;
    for (int slot = 0; slot < Configuration.ChannelSlotCount; ++slot) {
        for (int k = 0; k < perBuffer; ++k)
            ChannelBufferSet[slot][BlockCounter * perBuffer + k] = MarkOf(BuffersDemodulated, slot);
    }
    ++BuffersDemodulated;
    BlockCounter = static_cast<int16_t>(BlockCounter + 1);
}

void EvaluateTriggers()
{
    TriggerVisit visit{};
    visit.FileLength = DataOutput.DataFile != nullptr ? ftell(DataOutput.DataFile) : -1;
    visit.BlockCounter = BlockCounter;
    for (int slot = 0; slot < Configuration.ChannelSlotCount; ++slot)
        visit.LastSample[slot] = ChannelBufferSet[slot][Configuration.ChannelBlocksize - 1];
    TriggerVisits.push_back(visit);
}

void ResetEventTrigger() { ++TriggerResets; }
