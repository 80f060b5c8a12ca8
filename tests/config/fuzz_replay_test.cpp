// Replays the loader's fuzz seeds and every input the fuzzer ever crashed on: the record
// stays inside its tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/configuration_check.h"
#include "config/configuration_record.h"
#include "config/parameter_file.h"
#include "station_root.h"

namespace {

std::vector<std::filesystem::path> Inputs() {
    std::vector<std::filesystem::path> files;
    for (const char* dir : {"fuzz/regressions/loader", "fuzz/seeds/loader"}) {
        const std::filesystem::path path = std::filesystem::path(ORVEX_SOURCE_DIR) / dir;
        if (!std::filesystem::exists(path)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
}

TEST(LoaderFuzzReplay, RecordStaysInsideItsTables) {
    const std::vector<std::filesystem::path> files = Inputs();
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        std::string text = ReadSourceFile(std::filesystem::relative(path, ORVEX_SOURCE_DIR).string());
        ResetConfigurationRecord();
        if (!text.empty()) {
            FILE* file = fmemopen(text.data(), text.size(), "r");
            ApplyParameterLines(file);
            std::fclose(file);
        }
        DeriveChannelCounts();
        DeriveDisplayCounts();
        ListConfigurationProblems();
        const ConfigurationRecord& c = Configuration;
        EXPECT_LE(c.StationCursor, CHANNEL_SLOTS);
        EXPECT_LE(c.ActiveCursor, CHANNEL_SLOTS);
        EXPECT_LE(c.VcoPairCursor, 8);
        EXPECT_LE(c.SubnetCount, SUBNETS);
        EXPECT_LE(c.SubnetCursor, SUBNETS + 1);
        EXPECT_EQ(c.NetworkName[3], '\0');
        EXPECT_GE(c.ChannelSlotCount, 0);
        EXPECT_LE(c.ChannelSlotCount, CHANNEL_SLOTS);
        for (int slot = 0; slot < CHANNEL_SLOTS; ++slot) EXPECT_EQ(c.StationNames[slot][4], '\0');
    }
}

}  // namespace
