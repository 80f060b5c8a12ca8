#include "shell/display_gain.h"

int16_t DisplayGain = 1;

// Direction 1 doubles up to 8, anything else halves down to 1: 6 dB a step.
void ChangeDisplayGain(int16_t direction)
{
    if (direction == 1) {
        if (DisplayGain != 8) DisplayGain = static_cast<int16_t>(DisplayGain * 2);
    } else if (DisplayGain != 1) {
        DisplayGain = static_cast<int16_t>(DisplayGain / 2);
    }
}
