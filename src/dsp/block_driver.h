// Block processing: captured buffers in, records of decimated channel samples out.
#pragma once
#include <cstdint>
#include <cstdio>
#include "config/configuration_record.h"
#include "platform/wave.h"

// One buffer per slot below ChannelSlotCount (room for 2 * ChannelBlocksize samples);
// null from ChannelSlotCount on.
extern int16_t* ChannelBufferSet[CHANNEL_SLOTS];
extern int16_t BlockCounter;
extern uint16_t CloseRequest;

int AllocateChannelBuffers();
int ProcessBlock(FILE* dataFile, const WAVEHDR* capturedBuffer);
int RequestClose();
// Drops the record being gathered (the audio it holds is no longer continuous); the
// next buffer begins a new record.
void DiscardRecordInProgress();
