// Reads uno.pni into the configuration record. The format is the converter's: a
// parameter number of one to three digits, a TAB, the value, a line end. The loader is
// literal about values (their digits are not validated, the third digit's separator is
// never looked at) because existing files are read that way. A blank line is skipped
// rather than taken as the start of a number, since swallowing the next line would
// shift every per-channel table after it; a line whose number is not digits is not
// applied at all and is noted for the start-up check, with its line number.
#include "config/parameter_file.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "config/configuration_record.h"
#include "platform/dialogs.h"
#include "platform/paths.h"

namespace {

constexpr int CODE_SIGNATURE = 64;   // "KRQ"
constexpr int CODE_ON = 65;
constexpr int CODE_LINE_R = 92;
constexpr int CODE_NO_MATCH = 128;
constexpr int CODE_FIRST_VCO = 100;  // 680 Hz
constexpr int VCO_PAIRS = 8;

// Reads one byte the way a text-mode stream does: CR LF is one line feed, a lone CR
// stays a character.
int ReadTextChar(FILE* file) {
    int c = std::fgetc(file);
    if (c == '\r') {
        int next = std::fgetc(file);
        if (next == '\n') return '\n';
        if (next != EOF) std::ungetc(next, file);
    }
    return c;
}

int DigitValue(int c) { return c - '0'; }

bool IsTextParameter(int number) {
    switch (number) {
    case 3: case 9: case 10: case 11: case 13: case 24: case 25: case 27: case 28:
    case 31: case 35: case 52: case 55: case 58: case 61: case 106: case 117: case 129:
        return true;
    default:
        return false;
    }
}

// The code is the value of the first one to three characters, each taken as a digit
// without checking it ("1024" reads as 102). An empty value is code 0, as the converter
// gives an empty value code 0.
int ParseCode(const char* value) {
    int code = 0;
    for (int i = 0; i < 3 && value[i] != '\0'; ++i)
        code = code * 10 + DigitValue(static_cast<unsigned char>(value[i]));
    return code;
}

// Per-channel tables are filled slot by slot; a 17th line has no slot and is dropped.
void StoreInSlot(int16_t* table, int16_t& cursor, int16_t value, bool store) {
    if (cursor >= CHANNEL_SLOTS) return;
    if (store) table[cursor] = value;
    ++cursor;
}

int16_t OnMeansSlotNumber(int code, int16_t cursor) {
    return code == CODE_ON ? static_cast<int16_t>(cursor + 1) : int16_t{0};
}

void StoreGain(int code) {
    int16_t gain = 0;
    switch (code) {
    case 1: case 2: case 4: case 8: case 16: case 32: gain = static_cast<int16_t>(code); break;
    case 94: gain = 64; break;
    case 67: gain = 128; break;
    case 68: gain = 256; break;
    case 69: gain = 512; break;
    case 70: gain = 1024; break;
    default: break;
    }
    if (Configuration.GainCursor < CHANNEL_SLOTS)
        ParameterFileReport.GainCode[Configuration.GainCursor] = static_cast<int16_t>(code);
    StoreInSlot(Configuration.ChannelGain, Configuration.GainCursor, gain, gain != 0);
}

void StoreDigitizationRate(int code) {
    static constexpr double kOtherRates[] = {100, 150, 200, 250, 300, 350,
                                             400, 450, 500, 600, 700, 800};
    switch (code) {
    case 73: case CODE_NO_MATCH:
        Configuration.DigitizationRate = 44100.0 / 512;
        Configuration.RateFactor = 1;
        break;
    case 74:
        Configuration.DigitizationRate = 44100.0 / 256;
        Configuration.RateFactor = 2;
        break;
    case 75:
        Configuration.DigitizationRate = 44100.0 / 128;
        Configuration.RateFactor = 4;
        break;
    default:
        if (code >= 76 && code <= 87) Configuration.DigitizationRate = kOtherRates[code - 76];
        break;
    }
}

void StoreBlocksize(int code) {
    switch (code) {
    case 67: Configuration.ChannelBlocksize = 128; break;
    case 68: Configuration.ChannelBlocksize = 256; break;
    case 69: Configuration.ChannelBlocksize = 512; break;
    case 70: Configuration.ChannelBlocksize = 1024; break;
    default: break;
    }
}

void StoreVco(int code) {
    ConfigurationRecord& c = Configuration;
    if (c.VcoPairCursor >= VCO_PAIRS) return;  // more than 16 VCO lines
    c.VcoIndex[c.CurrentLine][c.VcoPairCursor] = static_cast<int16_t>(code - CODE_FIRST_VCO);
    ++c.VcoCount;
    if (c.VcoCount % 2 == 0) ++c.VcoPairCursor;
}

// A subnet parameter belongs to the subnet of the latest CriticalNu line; before the
// first one, and for a 17th subnet, there is none.
int CurrentSubnet() {
    int subnet = Configuration.SubnetCursor - 1;
    return (subnet >= 0 && subnet < SUBNETS) ? subnet : -1;
}

void StoreSubnetParameter(int number, int code) {
    ConfigurationRecord& c = Configuration;
    if (number == 101) {
        if (c.SubnetCount < SUBNETS) ++c.SubnetCount;
        return;
    }
    if (number == 102) {
        if (c.SubnetCursor < SUBNETS) c.CriticalNu[c.SubnetCursor] = static_cast<int16_t>(code);
        if (c.SubnetCursor <= SUBNETS) ++c.SubnetCursor;
        return;
    }
    const int j = CurrentSubnet();
    if (j < 0) return;
    const int16_t code16 = static_cast<int16_t>(code);
    switch (number) {
    case 103: c.CriticalMu[j] = code16; break;
    case 104: c.EventAlertBell[j] = code16; break;
    case 107: c.MaxEventTime[j] = code16; break;
    case 111: c.CriticalAlpha[j] = code16; break;
    case 112: c.CriticalBeta[j] = static_cast<float>(code); break;
    case 113: c.CriticalGamma[j] = static_cast<float>(code); break;
    case 114: c.EventContinuationCount[j] = code16; break;
    case 119: c.VariableUno[j] = static_cast<float>(code / 10.0); break;
    case 120: c.VariableDos[j] = static_cast<float>(code * 10.0); break;
    case 126:
        if (code >= 0 && code < CHANNEL_SLOTS) c.SubnetMembership[code][j] = 1;
        break;
    default: break;
    }
}

// Copies at most `limit` characters and always terminates.
void CopyText(char* field, const char* value, size_t limit) {
    size_t length = strnlen(value, limit);
    std::memcpy(field, value, length);
    field[length] = '\0';
}

}  // namespace

int StoreNumericParameter(int16_t number, const char* value) {
    const int code = ParseCode(value);
    ConfigurationRecord& c = Configuration;
    switch (number) {
    case 0:
        return code == CODE_SIGNATURE ? 0 : PARAMETER_BAD_SIGNATURE;
    case 6: StoreBlocksize(code); break;
    case 7: StoreDigitizationRate(code); break;
    case 8: c.PreEventTime = static_cast<int16_t>(code); break;
    case 15:
        StoreInSlot(c.ChannelDisplay, c.DisplayCursor, OnMeansSlotNumber(code, c.DisplayCursor), true);
        break;
    case 16: StoreGain(code); break;
    case 18: c.CurrentLine = code == CODE_LINE_R ? 1 : 0; break;
    case 19: StoreVco(code); break;
    case 20:
        StoreInSlot(c.ChannelActive, c.ActiveCursor, OnMeansSlotNumber(code, c.ActiveCursor), true);
        break;
    case 101: case 102: case 103: case 104: case 107: case 111: case 112: case 113:
    case 114: case 119: case 120: case 126:
        StoreSubnetParameter(number, code);
        break;
    default: break;
    }
    return 0;
}

int StoreTextParameter(int16_t number, const char* value) {
    ConfigurationRecord& c = Configuration;
    if (number == 10) {
        CopyText(c.NetworkName, value, sizeof c.NetworkName - 1);
    } else if (number == 13 && c.StationCursor < CHANNEL_SLOTS) {
        CopyText(c.StationNames[c.StationCursor], value, sizeof c.StationNames[0] - 1);
        ++c.StationCursor;
    }
    return 0;
}

namespace {

bool IsBlank(const std::string& line) {
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where the value of a line begins: after one or two digits and a TAB, or after three
// digits and whatever character follows them. 0 when the line has no readable number.
size_t ValueStart(const std::string& line) {
    size_t digits = 0;
    if (line.size() >= 2 && line[1] == '\t') digits = 1;
    else if (line.size() >= 3 && line[2] == '\t') digits = 2;
    else if (line.size() >= 4) digits = 3;
    else return 0;
    for (size_t i = 0; i < digits; ++i)
        if (!IsDigit(line[i])) return 0;
    return digits == 3 ? 4 : digits + 1;
}

void NoteUnreadableLine(int lineNumber, const std::string& line) {
    std::string shown = line.substr(0, 40);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    ParameterFileReport.UnreadableLines.push_back(
        "La línea " + std::to_string(lineNumber) + " de uno.pni no se puede leer («" + shown +
        "»): cada línea es un número de parámetro de 1 a 3 cifras, un TAB y el valor. "
        "Corrija la línea o convierta de nuevo c:\\rezu\\pni\\uno.inp (menú Configuración u "
        "orvex-convert).");
}

}  // namespace

ParameterFileNotes ParameterFileReport;

void ResetParameterFileReport() {
    ParameterFileReport.UnreadableLines.clear();
    for (int16_t& code : ParameterFileReport.GainCode) code = PARAMETER_NO_GAIN_LINE;
    ParameterFileReport.BadSignatureLine = 0;
    ParameterFileReport.SignatureCode = 0;
}

int ApplyParameterLines(FILE* file) {
    ResetParameterFileReport();
    std::string line;
    for (int lineNumber = 1;; ++lineNumber) {
        // One line, without its line end; a last line without one counts too.
        line.clear();
        int c;
        while ((c = ReadTextChar(file)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
        const bool endOfFile = c == EOF;
        if (endOfFile && line.empty()) return 0;

        if (!IsBlank(line)) {
            const size_t start = ValueStart(line);
            if (start == 0) {
                NoteUnreadableLine(lineNumber, line);
            } else {
                int number = 0;
                for (size_t i = 0; i < start - 1 && i < 3; ++i) number = number * 10 + DigitValue(line[i]);
                const std::string value = line.substr(start, PARAMETER_VALUE_LIMIT);
                const int16_t parameter = static_cast<int16_t>(number);
                const int result = IsTextParameter(parameter)
                                       ? StoreTextParameter(parameter, value.c_str())
                                       : StoreNumericParameter(parameter, value.c_str());
                if (result == PARAMETER_BAD_SIGNATURE) {
                    ParameterFileReport.BadSignatureLine = lineNumber;
                    ParameterFileReport.SignatureCode = static_cast<int16_t>(ParseCode(value.c_str()));
                }
                if (result != 0) return result;
            }
        }
        if (endOfFile) return 0;
    }
}

int ReadParameterFile() {
    FILE* file = OpenStationFile(PARAMETER_FILE_PATH, "r");
    if (file == nullptr) return PARAMETER_NOT_READABLE;
    const int result = ApplyParameterLines(file);
    // A file that opens but cannot be read (a directory, an I/O error) is no configuration.
    const bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (readFailed) return PARAMETER_NOT_READABLE;
    return result;
}

void ShowParameterFileMissing() {
    MessageBoxA(nullptr,
                "No se puede abrir o no existe el archivo de configuración C:\\REZU\\UNO.PNI",
                "Error ORVEX.EXE", MB_OK);
}

int LoadParameterFile() {
    const int result = ReadParameterFile();
    if (result == PARAMETER_BAD_SIGNATURE) std::exit(1);
    if (result == PARAMETER_NOT_READABLE) {
        ShowParameterFileMissing();
        std::exit(1);
    }
    return 0;
}

namespace {

// Counts the non-zero entries and returns ceil(highest non-zero entry / 2), the entries
// holding their slot numbers.
int16_t CountSlots(const int16_t* table, int16_t& count) {
    int zeros = 0;
    int highest = 0;
    for (int slot = 0; slot < CHANNEL_SLOTS; ++slot) {
        if (table[slot] == 0) ++zeros;
        else highest = table[slot];
    }
    count = static_cast<int16_t>(CHANNEL_SLOTS - zeros);
    return static_cast<int16_t>((highest + highest % 2) / 2);
}

}  // namespace

void DeriveChannelCounts() {
    ConfigurationRecord& c = Configuration;
    c.ChannelPairCount = CountSlots(c.ChannelActive, c.ActiveChannelCount);
    c.ChannelSlotCount = static_cast<int16_t>(c.ChannelPairCount * 2);
}

void DeriveDisplayCounts() {
    ConfigurationRecord& c = Configuration;
    for (int slot = 0; slot < CHANNEL_SLOTS; ++slot) {
        if (c.ChannelDisplay[slot] > 0) c.ChannelDisplay[slot] = 1;
        c.ChannelDisplay[slot] = static_cast<int16_t>(c.ChannelDisplay[slot] * c.ChannelActive[slot]);
    }
    c.DisplaySlotCount = static_cast<int16_t>(CountSlots(c.ChannelDisplay, c.DisplayChannelCount) * 2);
}
