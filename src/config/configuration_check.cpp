#include "config/configuration_check.h"

#include <cstdarg>
#include <cstdio>

#include "config/configuration_record.h"
#include "platform/dialogs.h"

namespace {

constexpr int VCO_SUBCARRIERS = 8;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[320];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The block driver derives everything from RateFactor, and the data files state
// DigitizationRate: they must be one of the three rates of the 44100 Hz capture.
bool RateIsRunnable(const ConfigurationRecord& c) {
    return c.RateFactor != 0 && c.DigitizationRate == 44100.0 / 512 * c.RateFactor;
}

}  // namespace

std::vector<std::string> ListConfigurationProblems() {
    const ConfigurationRecord& c = Configuration;
    std::vector<std::string> problems;

    if (!RateIsRunnable(c))
        problems.push_back(Format(
            "El parámetro DigitizationRate vale %.10g Hz y la adquisición no puede trabajar "
            "con él: se aceptan 86.1328125, 172.265625 o 344.53125 Hz.",
            c.DigitizationRate));
    if (c.ChannelBlocksize == 0)
        problems.push_back(
            "El parámetro ChannelBlocksize falta o no tiene un valor admitido (vale 0): "
            "se aceptan 128, 256, 512 o 1024 muestras.");
    if (c.PreEventTime < 1 || c.PreEventTime > 60)
        problems.push_back(Format(
            "El parámetro PreEventTime vale %d minutos: se aceptan de 1 a 60 minutos.",
            c.PreEventTime));
    for (int slot = 0; slot < c.ChannelSlotCount && slot < CHANNEL_SLOTS; ++slot) {
        const int index = c.VcoIndex[slot % 2][slot / 2];
        if (index >= 0 && index < VCO_SUBCARRIERS) continue;
        problems.push_back(Format(
            "El parámetro VCO del canal %d (línea %s) tiene el código %d, que no es una "
            "subportadora: se aceptan 680, 1020, 1360, 1700, 2040, 2380, 2720 o 3060 Hz.",
            slot + 1, slot % 2 == 0 ? "L" : "R", index + 100));
    }
    for (int subnet = 0; subnet < c.SubnetCount && subnet < SUBNETS; ++subnet) {
        if (c.VariableUno[subnet] == 0.0f)
            problems.push_back(Format(
                "El parámetro VariableUno de la subred %d vale 0: se acepta cualquier valor "
                "distinto de 0 (es el divisor del promedio corto).",
                subnet + 1));
        if (c.VariableDos[subnet] == 0.0f)
            problems.push_back(Format(
                "El parámetro VariableDos de la subred %d vale 0: se acepta cualquier valor "
                "distinto de 0 (es el divisor del promedio largo).",
                subnet + 1));
    }
    if (c.ActiveChannelCount == 0)
        problems.push_back(
            "Ningún canal está activo (parámetro Active): se necesita al menos un canal "
            "con Active=ON.");
    return problems;
}

int ReportConfigurationProblems() {
    const std::vector<std::string> problems = ListConfigurationProblems();
    for (const std::string& problem : problems)
        MessageBoxA(nullptr, problem.c_str(), "Error ORVEX.EXE", MB_OK);
    return static_cast<int>(problems.size());
}
