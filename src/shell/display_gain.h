#pragma once
#include <cstdint>

// One amplification for all traces: 1, 2, 4 or 8.
extern int16_t DisplayGain;
void ChangeDisplayGain(int16_t direction);
