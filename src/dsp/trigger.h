#pragma once
#include <cstdint>
#include "config/configuration_record.h"

extern float ShortTermAverage[CHANNEL_SLOTS][SUBNETS];
extern float LongTermAverage[CHANNEL_SLOTS][SUBNETS];
extern float EventTimer[SUBNETS];
extern int16_t ContinuationFlag;

void EvaluateTriggers();
// Called when a data file is closed: timers of the configured subnets to 0 and the
// continuation flag cleared.
void ResetEventTrigger();
