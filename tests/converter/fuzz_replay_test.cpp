// Replays the uno.inp fixtures and every input the converter fuzzer ever crashed on:
// conversion from any keyword and loading its result stay within their limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../config/station_root.h"
#include "config/configuration_record.h"
#include "config/parameter_file.h"
#include "converter/conversion.h"

namespace {

std::vector<std::filesystem::path> Inputs() {
    std::vector<std::filesystem::path> files;
    for (const char* dir : {"fuzz/regressions/converter", "tests/config/fixtures"}) {
        const std::filesystem::path path = std::filesystem::path(ORVEX_SOURCE_DIR) / dir;
        if (!std::filesystem::exists(path)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
}

TEST(ConverterFuzzReplay, EveryStartingKeywordStaysWithinLimits) {
    const std::vector<std::filesystem::path> files = Inputs();
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        const std::string input =
            ReadSourceFile(std::filesystem::relative(path, ORVEX_SOURCE_DIR).string());
        for (int first = 0; first <= KEYWORD_COUNT; ++first) {
            std::string pni = ConvertConfigurationText(input, first);
            // Each written line is a number, a TAB and at most the kept part of a value
            // (text values may carry line ends of their own).
            for (size_t start = 0, end; start < pni.size(); start = end + 1) {
                end = pni.find('\n', start);
                if (end == std::string::npos) end = pni.size();
                if (pni.find('\t', start) < end) continue;
                EXPECT_LE(end - start, static_cast<size_t>(CONVERTER_VALUE_LIMIT)) << first;
            }
            ResetConfigurationRecord();
            if (pni.empty()) continue;
            FILE* file = fmemopen(pni.data(), pni.size(), "r");
            ApplyParameterLines(file);
            std::fclose(file);
            EXPECT_LE(Configuration.SubnetCursor, SUBNETS + 1);
        }
    }
}

}  // namespace
