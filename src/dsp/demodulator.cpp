// DemodulateBlock: the station's entry point. It takes the configuration as it stands,
// runs the fastest implementation this CPU supports and advances BlockCounter.
#include "dsp/demodulator.h"
#include "dsp/block_driver.h"
#include "dsp/demodulator_core.h"

// Zero at program start; never reset.
DemodulatorFilterState DemodulatorState;
FilteredSignal DemodulatorFiltered;

void DemodulateBlock(const WAVEHDR* capturedBuffer) {
    static const DemodulateFunction demodulate = DemodulatorFunction(BestDemodulatorVariant());
    DemodulatorSetup setup;
    FillDemodulatorSetup(Configuration, setup);
    // Start-up refuses configurations the filters cannot run; should one get here all
    // the same, the buffer is counted but nothing is read out of the tables' bounds.
    if (!DemodulatorSetupValid(setup)) {
        BlockCounter = static_cast<int16_t>(BlockCounter + 1);
        return;
    }
    const int offset = BlockCounter * 4 * setup.RateFactor;
    demodulate(reinterpret_cast<const int16_t*>(capturedBuffer->lpData), setup, DemodulatorState,
               DemodulatorFiltered, ChannelBufferSet, offset);
    BlockCounter = static_cast<int16_t>(BlockCounter + 1);
}
