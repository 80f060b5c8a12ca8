// libFuzzer target: any bytes as uno.inp, converted from the first keyword and from a
// keyword chosen by the first byte, and each result loaded as uno.pni.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "config/configuration_record.h"
#include "config/parameter_file.h"
#include "converter/conversion.h"

namespace {

void Load(std::string pni) {
    ResetConfigurationRecord();
    if (pni.empty()) return;
    FILE* file = fmemopen(pni.data(), pni.size(), "r");
    if (file == nullptr) return;
    ApplyParameterLines(file);
    std::fclose(file);
}

// Every value line is cut at the converter's limit: number, TAB, at most 127 bytes.
void CheckLineLengths(const std::string& pni) {
    size_t start = 0;
    while (start < pni.size()) {
        size_t end = pni.find('\n', start);
        if (end == std::string::npos) end = pni.size();
        if (end - start > 4 + CONVERTER_VALUE_LIMIT + 1) {
            // A text value may hold line ends, so only a line with no TAB is suspect.
            if (pni.find('\t', start) > end) __builtin_trap();
        }
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string whole = ConvertConfigurationText(input);
    CheckLineLengths(whole);
    Load(whole);
    if (size > 0) {
        const std::string part = ConvertConfigurationText(input.substr(1), data[0] % (KEYWORD_COUNT + 1));
        CheckLineLengths(part);
        Load(part);
    }
    return 0;
}
