#pragma once
#include <cstdint>
#include "config/configuration_record.h"

extern float ShortTermAverage[CHANNEL_SLOTS][SUBNETS];
extern float LongTermAverage[CHANNEL_SLOTS][SUBNETS];
extern float EventTimer[SUBNETS];
extern int16_t ContinuationFlag;
// Samples each long-term average has taken since the program started (one per sample of
// every completed record). A subnet's ratio tests count only from 3 x its divisor Ll on,
// when the average is about 95 % settled: before that its near-zero history makes every
// start look like an event.
extern int64_t TriggerSamplesTaken;

void EvaluateTriggers();
// Called when a data file is closed: timers of the configured subnets to 0 and the
// continuation flag cleared.
void ResetEventTrigger();
