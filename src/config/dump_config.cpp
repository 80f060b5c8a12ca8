#include "config/dump_config.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/configuration_check.h"
#include "config/configuration_record.h"
#include "config/parameter_file.h"

namespace {

// Length of the valid UTF-8 sequence at text[0], or 0 when it is not one.
int Utf8SequenceLength(const unsigned char* text, size_t available) {
    const unsigned char lead = text[0];
    int length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return 0;
    if (static_cast<size_t>(length) > available) return 0;
    for (int i = 1; i < length; ++i)
        if ((text[i] & 0xC0) != 0x80) return 0;
    // Overlong forms, surrogates and code points above U+10FFFF.
    if (lead == 0xE0 && text[1] < 0xA0) return 0;
    if (lead == 0xED && text[1] > 0x9F) return 0;
    if (lead == 0xF0 && text[1] < 0x90) return 0;
    if (lead == 0xF4 && text[1] > 0x8F) return 0;
    return length;
}

// A JSON string. Names come from a hand-editable file: valid UTF-8 passes through, any
// other byte is shown as the character of the same number, so the output is always JSON.
void WriteString(FILE* out, const char* text, size_t limit) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const size_t length = strnlen(text, limit);
    std::fputc('"', out);
    for (size_t i = 0; i < length;) {
        const unsigned char c = bytes[i];
        if (c == '"' || c == '\\') {
            std::fprintf(out, "\\%c", c);
        } else if (c < 0x20 || c == 0x7F) {
            std::fprintf(out, "\\u%04x", c);
        } else if (c < 0x80) {
            std::fputc(c, out);
        } else if (int n = Utf8SequenceLength(bytes + i, length - i); n > 0) {
            std::fwrite(bytes + i, 1, static_cast<size_t>(n), out);
            i += static_cast<size_t>(n);
            continue;
        } else {
            std::fprintf(out, "\\u%04x", c);
        }
        ++i;
    }
    std::fputc('"', out);
}

// The shortest decimal text that reads back as the same value.
template <typename Float>
void WriteNumber(FILE* out, Float value) {
    char text[40];
    const auto result = std::to_chars(text, text + sizeof text, value);
    std::fwrite(text, 1, static_cast<size_t>(result.ptr - text), out);
}
void WriteNumber(FILE* out, int16_t value) { std::fprintf(out, "%d", value); }

template <typename T>
void WriteArray(FILE* out, const T* values, int count) {
    std::fputc('[', out);
    for (int i = 0; i < count; ++i) {
        if (i > 0) std::fputs(", ", out);
        WriteNumber(out, values[i]);
    }
    std::fputc(']', out);
}

void Key(FILE* out, const char* name, bool first = false) {
    std::fprintf(out, "%s\n  \"%s\": ", first ? "" : ",", name);
}

}  // namespace

int DumpConfiguration(FILE* out) {
    ResetConfigurationRecord();  // as the process starts, whatever ran before
    // A wrong signature ends a start-up silently; here it is one of the Problems, so the
    // operator sees why the station would not start.
    if (ReadParameterFile() == PARAMETER_NOT_READABLE) {
        ShowParameterFileMissing();
        std::exit(1);
    }
    DeriveChannelCounts();
    DeriveDisplayCounts();
    const ConfigurationRecord& c = Configuration;

    std::fputc('{', out);
    Key(out, "ChannelBlocksize", true); WriteNumber(out, c.ChannelBlocksize);
    Key(out, "DigitizationRate"); WriteNumber(out, c.DigitizationRate);
    Key(out, "RateFactor"); WriteNumber(out, c.RateFactor);
    Key(out, "PreEventTime"); WriteNumber(out, c.PreEventTime);
    Key(out, "NetworkName"); WriteString(out, c.NetworkName, sizeof c.NetworkName);
    Key(out, "StationNames");
    std::fputc('[', out);
    for (int slot = 0; slot < CHANNEL_SLOTS; ++slot) {
        if (slot > 0) std::fputs(", ", out);
        WriteString(out, c.StationNames[slot], sizeof c.StationNames[slot]);
    }
    std::fputc(']', out);
    Key(out, "ChannelDisplay"); WriteArray(out, c.ChannelDisplay, CHANNEL_SLOTS);
    Key(out, "ChannelGain"); WriteArray(out, c.ChannelGain, CHANNEL_SLOTS);
    Key(out, "ChannelActive"); WriteArray(out, c.ChannelActive, CHANNEL_SLOTS);
    Key(out, "VcoIndex");
    std::fputc('[', out);
    WriteArray(out, c.VcoIndex[0], 8);
    std::fputs(", ", out);
    WriteArray(out, c.VcoIndex[1], 8);
    std::fputc(']', out);
    Key(out, "SubnetCount"); WriteNumber(out, c.SubnetCount);
    Key(out, "CriticalNu"); WriteArray(out, c.CriticalNu, SUBNETS);
    Key(out, "CriticalMu"); WriteArray(out, c.CriticalMu, SUBNETS);
    Key(out, "EventAlertBell"); WriteArray(out, c.EventAlertBell, SUBNETS);
    Key(out, "MaxEventTime"); WriteArray(out, c.MaxEventTime, SUBNETS);
    Key(out, "CriticalAlpha"); WriteArray(out, c.CriticalAlpha, SUBNETS);
    Key(out, "CriticalBeta"); WriteArray(out, c.CriticalBeta, SUBNETS);
    Key(out, "CriticalGamma"); WriteArray(out, c.CriticalGamma, SUBNETS);
    Key(out, "EventContinuationCount"); WriteArray(out, c.EventContinuationCount, SUBNETS);
    Key(out, "VariableUno"); WriteArray(out, c.VariableUno, SUBNETS);
    Key(out, "VariableDos"); WriteArray(out, c.VariableDos, SUBNETS);
    Key(out, "SubnetMembership");
    std::fputc('[', out);
    for (int slot = 0; slot < CHANNEL_SLOTS; ++slot) {
        std::fputs(slot > 0 ? ",\n    " : "\n    ", out);
        WriteArray(out, c.SubnetMembership[slot], 17);
    }
    std::fputs("]", out);
    Key(out, "ActiveChannelCount"); WriteNumber(out, c.ActiveChannelCount);
    Key(out, "ChannelPairCount"); WriteNumber(out, c.ChannelPairCount);
    Key(out, "ChannelSlotCount"); WriteNumber(out, c.ChannelSlotCount);
    Key(out, "DisplayChannelCount"); WriteNumber(out, c.DisplayChannelCount);
    Key(out, "DisplaySlotCount"); WriteNumber(out, c.DisplaySlotCount);
    Key(out, "Problems");
    const std::vector<std::string> problems = ListConfigurationProblems();
    std::fputc('[', out);
    for (size_t i = 0; i < problems.size(); ++i) {
        std::fputs(i > 0 ? ",\n    " : "\n    ", out);
        WriteString(out, problems[i].c_str(), problems[i].size());
    }
    std::fputs("]\n}\n", out);
    return 0;
}
