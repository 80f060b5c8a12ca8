#include "config/configuration_record.h"

namespace {

// The record as it stands before uno.pni is read: everything zero except the default
// period, the default station names and the amplitude threshold of the first subnets.
constexpr ConfigurationRecord InitialConfiguration() {
    ConfigurationRecord record{};
    record.PreEventTime = 10;
    for (int slot = 0; slot < CHANNEL_SLOTS; ++slot) {
        const int number = slot + 1;
        record.StationNames[slot][0] = 'C';
        record.StationNames[slot][1] = 'H';
        record.StationNames[slot][2] = static_cast<char>('0' + number / 10);
        record.StationNames[slot][3] = static_cast<char>('0' + number % 10);
        record.StationNames[slot][4] = '\0';
    }
    for (int subnet = 0; subnet < 5; ++subnet) record.CriticalAlpha[subnet] = 100;
    return record;
}

}  // namespace

constinit ConfigurationRecord Configuration = InitialConfiguration();

void ResetConfigurationRecord() { Configuration = InitialConfiguration(); }
