#pragma once
#include "platform/wave.h"

// Adds 4 * RateFactor samples to every slot's buffer and increments BlockCounter.
void DemodulateBlock(const WAVEHDR* capturedBuffer);
