// The uno.pni loader and the start-up derivations.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "config/configuration_record.h"

// The fixed place of the parameter file on drive C.
constexpr const char* PARAMETER_FILE_PATH = "c:\\rezu\\pni\\uno.pni";
// Characters of a value line that are kept; the rest of the line is read and dropped.
constexpr int PARAMETER_VALUE_LIMIT = 31;
// StoreNumericParameter's result for a signature line (parameter 0) whose code is not 64.
constexpr int PARAMETER_BAD_SIGNATURE = 1;
// ReadParameterFile's result when uno.pni cannot be opened or read.
constexpr int PARAMETER_NOT_READABLE = 2;
// ParameterFileNotes::GainCode of a slot that no Gain line reached.
constexpr int16_t PARAMETER_NO_GAIN_LINE = -1;

// What the loader saw that the record cannot show, for the start-up check and
// --dump-config. Filled by ApplyParameterLines.
struct ParameterFileNotes {
    std::vector<std::string> UnreadableLines;  // one sentence per line not applied
    int16_t GainCode[CHANNEL_SLOTS];           // the code of each slot's Gain line
    int BadSignatureLine;                      // line of a wrong signature, 0 if none
    int16_t SignatureCode;                     // the code found on that line
};
extern ParameterFileNotes ParameterFileReport;
void ResetParameterFileReport();

int LoadParameterFile();
int StoreNumericParameter(int16_t number, const char* value);
int StoreTextParameter(int16_t number, const char* value);
void DeriveChannelCounts();
void DeriveDisplayCounts();

// Applies every line of an open parameter stream to the record, in file order.
// Returns 0, or PARAMETER_BAD_SIGNATURE at the first wrong signature (later lines are
// not applied). LoadParameterFile is this plus opening the file and ending the process.
int ApplyParameterLines(FILE* file);
// Opens c:\rezu\pni\uno.pni and applies it: 0, PARAMETER_BAD_SIGNATURE or
// PARAMETER_NOT_READABLE. Ends nothing and shows nothing.
int ReadParameterFile();
// The box that a missing or unreadable uno.pni shows.
void ShowParameterFileMissing();
