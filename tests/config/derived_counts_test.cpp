// The channel and display counts derived at start-up from the Active and Display tables.
#include <gtest/gtest.h>

#include <ostream>

#include <initializer_list>

#include "config/configuration_record.h"
#include "config/parameter_file.h"

namespace {

struct CountsCase {
    const char* name;
    std::initializer_list<int> active;    // slot numbers switched on
    std::initializer_list<int> displayed;
    int activeCount, pairCount, slotCount, displayCount, displaySlots;
    std::initializer_list<int> display;   // ChannelDisplay afterwards, slots 1 ..
};
void PrintTo(const CountsCase& c, std::ostream* os) { *os << c.name; }


class DerivedCounts : public testing::TestWithParam<CountsCase> {};

TEST_P(DerivedCounts, FollowTheHighestSlot) {
    const CountsCase& p = GetParam();
    ResetConfigurationRecord();
    for (int slot : p.active) Configuration.ChannelActive[slot - 1] = static_cast<int16_t>(slot);
    for (int slot : p.displayed) Configuration.ChannelDisplay[slot - 1] = static_cast<int16_t>(slot);
    DeriveChannelCounts();
    DeriveDisplayCounts();
    const ConfigurationRecord& c = Configuration;
    EXPECT_EQ(c.ActiveChannelCount, p.activeCount);
    EXPECT_EQ(c.ChannelPairCount, p.pairCount);
    EXPECT_EQ(c.ChannelSlotCount, p.slotCount);
    EXPECT_EQ(c.DisplayChannelCount, p.displayCount);
    EXPECT_EQ(c.DisplaySlotCount, p.displaySlots);
    int slot = 0;
    for (int expected : p.display) EXPECT_EQ(c.ChannelDisplay[slot++], expected) << slot;
    for (; slot < CHANNEL_SLOTS; ++slot) EXPECT_EQ(c.ChannelDisplay[slot], 0) << slot + 1;

    // Running the derivations again (as a second start-up would) changes nothing.
    DeriveChannelCounts();
    DeriveDisplayCounts();
    EXPECT_EQ(c.DisplaySlotCount, p.displaySlots);
    EXPECT_EQ(c.ChannelSlotCount, p.slotCount);
}

const CountsCase kCountsCases[] = {
    {"ThreeActiveFourDisplayed", {1, 2, 3}, {1, 2, 3, 4}, 3, 2, 4, 3, 4, {1, 2, 3, 0}},
    {"OnlySlotFive", {5}, {5}, 1, 3, 6, 1, 6, {0, 0, 0, 0, 5}},
    {"HighestEvenSlot", {2, 16}, {2}, 2, 8, 16, 1, 2, {0, 2}},
    {"DisplayedButInactive", {1}, {2, 3}, 1, 1, 2, 0, 0, {}},
    {"NothingActive", {}, {1, 2}, 0, 0, 0, 0, 0, {}},
    {"AllSixteen",
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
     16, 8, 16, 16, 16,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
};

INSTANTIATE_TEST_SUITE_P(Derive, DerivedCounts, testing::ValuesIn(kCountsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
