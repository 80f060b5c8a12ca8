// The uno.pni loader and the start-up derivations.
#pragma once
#include <cstdint>

int LoadParameterFile();
int StoreNumericParameter(int16_t number, const char* value);
int StoreTextParameter(int16_t number, const char* value);
void DeriveChannelCounts();
void DeriveDisplayCounts();
