// The uno.pni loader and the start-up derivations.
#pragma once
#include <cstdint>
#include <cstdio>

// The fixed place of the parameter file on drive C.
constexpr const char* PARAMETER_FILE_PATH = "c:\\rezu\\pni\\uno.pni";
// Characters of a value line that are kept; the rest of the line is read and dropped.
constexpr int PARAMETER_VALUE_LIMIT = 31;
// StoreNumericParameter's result for a signature line (parameter 0) whose code is not 64.
constexpr int PARAMETER_BAD_SIGNATURE = 1;

int LoadParameterFile();
int StoreNumericParameter(int16_t number, const char* value);
int StoreTextParameter(int16_t number, const char* value);
void DeriveChannelCounts();
void DeriveDisplayCounts();

// Applies every line of an open parameter stream to the record, in file order.
// Returns 0, or PARAMETER_BAD_SIGNATURE at the first wrong signature (later lines are
// not applied). LoadParameterFile is this plus opening the file and ending the process.
int ApplyParameterLines(FILE* file);
