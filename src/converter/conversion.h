// The uno.inp → uno.pni conversion: a single pass that looks for one keyword after the
// other, in the fixed order of KeywordTable, and writes each keyword's value under the
// keyword's position, either as text or as the position of the value in ValueWordTable.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

constexpr int KEYWORD_COUNT = 132;
constexpr int VALUE_WORD_COUNT = 128;
constexpr int VALUE_CODE_NO_MATCH = 128;
// Characters of a value that are kept; the rest up to the terminator is read and dropped.
constexpr int CONVERTER_VALUE_LIMIT = 127;

constexpr const char* CONVERTER_INPUT_PATH = "c:\\rezu\\pni\\uno.inp";
constexpr const char* CONVERTER_OUTPUT_PATH = "c:\\rezu\\pni\\uno.pni";

extern const char* const KeywordTable[KEYWORD_COUNT];
extern const char* const ValueWordTable[VALUE_WORD_COUNT];

// The position of the first word that begins with the value (a value may be a prefix
// of its word), or VALUE_CODE_NO_MATCH. An empty value is code 0.
int FindValueCode(std::string_view value);
// Whether the parameter's value is written as text rather than as a code.
bool IsTextKeyword(int number);

// Where a conversion ended. A whole file ends searching for the next subnet's "Subnet"
// (position 100); any other keyword was missing, misspelt or out of order, and uno.pni
// then holds only the lines written before it.
struct ConversionEnd {
    int SearchedKeyword = 0;        // the keyword being searched for when the input ended
    bool InsideValue = false;       // the input ended inside a value, which was dropped
    int LinesWritten = 0;
};
constexpr int KEYWORD_NEXT_SUBNET = 100;
bool ConversionComplete(const ConversionEnd& end);

// Converts the bytes of uno.inp, read as a text file (CR LF is one line end), into the
// text of uno.pni. The search begins with keyword `firstKeyword` (0 for a whole file; a
// later position converts a fragment of one section).
std::string ConvertConfigurationText(std::string_view input, int firstKeyword = 0,
                                     ConversionEnd* end = nullptr);

enum ConvertResult {
    CONVERT_OK = 0,
    CONVERT_NO_INPUT = 1,     // the input cannot be opened or read; the output is untouched
    CONVERT_WRITE_FAILED = 2  // the new output could not be written; the old one is untouched
};
// What one conversion of the station's files did, for the operator.
struct ConversionReport {
    ConvertResult Result = CONVERT_OK;
    int SystemError = 0;  // errno of the failed read or write
    ConversionEnd End;
};
// Converts one station file into another. The output is written beside its final name
// and renamed over it at the end, so it is never seen half-written.
ConvertResult ConvertConfigurationFile(const char* inputPath, const char* outputPath,
                                       ConversionReport* report = nullptr);
// One Spanish sentence on a failed or incomplete conversion; empty when it was complete.
std::string DescribeConversionProblem(const ConversionReport& report);
