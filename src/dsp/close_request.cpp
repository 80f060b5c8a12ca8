// The flag by which a rotation or a stop asks the capture path to close the current data
// file with the next buffer. Kept apart from the driver so that the clock step, which
// clears it, does not drag the signal chain in with it.
#include "dsp/block_driver.h"

uint16_t CloseRequest = 0;

int RequestClose()
{
    CloseRequest = 1;
    return 0;
}
