// libFuzzer target: any bytes as uno.pni, then the start-up derivations and checks.
// The record must stay within its tables whatever the file holds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "config/configuration_check.h"
#include "config/configuration_record.h"
#include "config/parameter_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetConfigurationRecord();
    std::vector<char> bytes(data, data + size);
    bytes.push_back('\0');  // fmemopen needs at least one byte; it reads only `size`
    FILE* file = fmemopen(bytes.data(), size > 0 ? size : 1, "r");
    if (file == nullptr) return 0;
    if (size == 0) std::fgetc(file);
    ApplyParameterLines(file);
    std::fclose(file);
    DeriveChannelCounts();
    DeriveDisplayCounts();
    ListConfigurationProblems();

    const ConfigurationRecord& c = Configuration;
    const bool inside =
        c.StationCursor <= CHANNEL_SLOTS && c.DisplayCursor <= CHANNEL_SLOTS &&
        c.GainCursor <= CHANNEL_SLOTS && c.ActiveCursor <= CHANNEL_SLOTS &&
        c.VcoPairCursor <= 8 && c.SubnetCount <= SUBNETS && c.SubnetCursor <= SUBNETS + 1 &&
        c.NetworkName[3] == '\0' && c.ChannelSlotCount >= 0 && c.ChannelSlotCount <= CHANNEL_SLOTS &&
        c.DisplaySlotCount >= 0 && c.DisplaySlotCount <= CHANNEL_SLOTS;
    if (!inside) __builtin_trap();
    for (int slot = 0; slot < CHANNEL_SLOTS; ++slot)
        if (c.StationNames[slot][4] != '\0') __builtin_trap();
    return 0;
}
