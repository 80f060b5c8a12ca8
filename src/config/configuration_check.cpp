#include "config/configuration_check.h"

#include <cstdarg>
#include <cstdio>

#include "config/configuration_record.h"
#include "config/parameter_file.h"
#include "platform/dialogs.h"

namespace {

constexpr int VCO_SUBCARRIERS = 8;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[640];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Every value below comes from a keyword of uno.inp: the operator fixes it there and
// converts again, which a message that only names uno.pni would never tell.
#define CONVERT_AGAIN                                                                     \
    " Corríjalo en c:\\rezu\\pni\\uno.inp y conviértalo de nuevo (menú Configuración, "      \
    "«Convertir Uno.inp a Uno.pni», u orvex-convert)."

// The words the loader takes as gains; any other code leaves the slot's gain at 0, and
// a channel with gain 0 records a flat line.
void AddGainProblems(const ConfigurationRecord& c, std::vector<std::string>& problems) {
    for (int slot = 0; slot < CHANNEL_SLOTS; ++slot) {
        if (c.ChannelActive[slot] == 0 || c.ChannelGain[slot] != 0) continue;
        const int code = ParameterFileReport.GainCode[slot];
        if (code == PARAMETER_NO_GAIN_LINE)
            problems.push_back(Format(
                "El canal %d está activo y no tiene parámetro Gain: se aceptan 1, 2, 4, 8, 16, "
                "32, 64, 128, 256, 512 o 1024." CONVERT_AGAIN,
                slot + 1));
        else
            problems.push_back(Format(
                "El parámetro Gain del canal %d tiene el código %d, que no es una ganancia: se "
                "aceptan 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 o 1024 (el código 128 es una "
                "palabra que no se reconoce)." CONVERT_AGAIN,
                slot + 1, code));
    }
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

    if (ParameterFileReport.BadSignatureLine != 0)
        problems.push_back(Format(
            "La línea %d de uno.pni es la firma (parámetro 0) con el código %d: debe ser el "
            "código 64 (#Comentarios=KRQ). El programa termina sin leer el resto del archivo." CONVERT_AGAIN,
            ParameterFileReport.BadSignatureLine, ParameterFileReport.SignatureCode));
    for (const std::string& line : ParameterFileReport.UnreadableLines) problems.push_back(line);

    if (!RateIsRunnable(c))
        problems.push_back(Format(
            "El parámetro DigitizationRate vale %.10g Hz y la adquisición no puede trabajar "
            "con él: se aceptan 86.1328125, 172.265625 o 344.53125 Hz." CONVERT_AGAIN,
            c.DigitizationRate));
    if (c.ChannelBlocksize == 0)
        problems.push_back(
            "El parámetro ChannelBlocksize falta o no tiene un valor admitido (vale 0): "
            "se aceptan 128, 256, 512 o 1024 muestras." CONVERT_AGAIN);
    if (c.PreEventTime < 1 || c.PreEventTime > 60)
        problems.push_back(Format(
            "El parámetro PreEventTime vale %d minutos: se aceptan de 1 a 60 minutos." CONVERT_AGAIN,
            c.PreEventTime));
    for (int slot = 0; slot < c.ChannelSlotCount && slot < CHANNEL_SLOTS; ++slot) {
        const int index = c.VcoIndex[slot % 2][slot / 2];
        if (index >= 0 && index < VCO_SUBCARRIERS) continue;
        problems.push_back(Format(
            "El parámetro VCO del canal %d (línea %s) tiene el código %d, que no es una "
            "subportadora: se aceptan 680, 1020, 1360, 1700, 2040, 2380, 2720 o 3060 Hz." CONVERT_AGAIN,
            slot + 1, slot % 2 == 0 ? "L" : "R", index + 100));
    }
    for (int subnet = 0; subnet < c.SubnetCount && subnet < SUBNETS; ++subnet) {
        if (c.VariableUno[subnet] == 0.0f)
            problems.push_back(Format(
                "El parámetro VariableUno de la subred %d vale 0: se acepta cualquier valor "
                "distinto de 0 (es el divisor del promedio corto)." CONVERT_AGAIN,
                subnet + 1));
        if (c.VariableDos[subnet] == 0.0f)
            problems.push_back(Format(
                "El parámetro VariableDos de la subred %d vale 0: se acepta cualquier valor "
                "distinto de 0 (es el divisor del promedio largo)." CONVERT_AGAIN,
                subnet + 1));
    }
    AddGainProblems(c, problems);
    if (c.ActiveChannelCount == 0)
        problems.push_back(
            "Ningún canal está activo (parámetro Active): se necesita al menos un canal "
            "con Active=ON." CONVERT_AGAIN);
    return problems;
}

int ReportConfigurationProblems() {
    const std::vector<std::string> problems = ListConfigurationProblems();
    for (const std::string& problem : problems)
        MessageBoxA(nullptr, problem.c_str(), "Error ORVEX.EXE", MB_OK);
    return static_cast<int>(problems.size());
}
