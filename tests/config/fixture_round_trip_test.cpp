// Whole uno.inp files converted by the library and loaded by the station, through the
// real files on a temporary drive C.
#include <gtest/gtest.h>

#include <string>

#include "config/configuration_check.h"
#include "config/configuration_record.h"
#include "config/parameter_file.h"
#include "converter/orvexdll.h"
#include "station_root.h"

namespace {

// Converts the fixture with Pni and loads the result as at start-up; returns uno.pni.
std::string ConvertAndLoad(const StationRoot& root, const char* fixture) {
    root.Write("rezu/pni/uno.inp", ReadSourceFile(std::string("tests/config/fixtures/") + fixture));
    EXPECT_EQ(Pni(0, 0), 0.0);
    ResetConfigurationRecord();
    LoadParameterFile();
    DeriveChannelCounts();
    DeriveDisplayCounts();
    return root.Read("rezu/pni/uno.pni");
}

template <typename T, size_t N>
void ExpectTable(const T (&actual)[N], std::initializer_list<T> expected, const char* field) {
    ASSERT_LE(expected.size(), N);
    size_t i = 0;
    for (T value : expected) {
        EXPECT_EQ(actual[i], value) << field << "[" << i << "]";
        ++i;
    }
    for (; i < N; ++i) EXPECT_EQ(actual[i], T{}) << field << "[" << i << "]";
}

TEST(FixtureRoundTrip, FullStationFileFieldByField) {
    StationRoot root;
    const std::string pni = ConvertAndLoad(root, "full_uno.inp");
    const ConfigurationRecord& c = Configuration;

    // The converter's own lines for the spectral and sound-card sections, which the
    // station reads and ignores.
    EXPECT_EQ(pni.rfind("0\t64\n1\t65\n2\t66\n3\tUTC\n", 0), 0u);
    EXPECT_NE(pni.find("\n24\t0.5\n24\t2.0\n24\t8.0\n25\t60\n"), std::string::npos);
    EXPECT_EQ(pni.find("\n37\t"), std::string::npos);  // ChannelList carries no value
    EXPECT_NE(pni.find("\n36\t60\n38\t1\n38\t2\n38\t3\n51\t108\n52\tA220 I5 D1\n53\t65\n"),
              std::string::npos);
    EXPECT_NE(pni.find("\n73\t92\n74\t93\n101\tNorte\n102\t3\n"), std::string::npos);
    EXPECT_NE(pni.find("\n129\tC:\\REZU\\VOLCAN\n131\t10\n131\t11\n131\t12\n"), std::string::npos);
    EXPECT_EQ(pni.find('\r'), std::string::npos);

    EXPECT_EQ(c.ChannelBlocksize, 1024);
    EXPECT_EQ(c.DigitizationRate, 172.265625);
    EXPECT_EQ(c.RateFactor, 2);
    EXPECT_EQ(c.PreEventTime, 15);
    EXPECT_STREQ(c.NetworkName, "OVS");
    const char* names[] = {"VSA1", "VNO2", "VSU3", "VES4", "VOE5", "PIC6", "CRA7", "LAG8",
                           "RIO9", "MIR0", "CUM1", "TAB2", "POZ3", "CER4", "LOM5", "ALT6"};
    for (int slot = 0; slot < CHANNEL_SLOTS; ++slot) EXPECT_STREQ(c.StationNames[slot], names[slot]);
    ExpectTable<int16_t>(c.ChannelGain, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 1, 2, 4, 8, 16},
                         "ChannelGain");
    ExpectTable<int16_t>(c.ChannelActive, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 16},
                         "ChannelActive");
    ExpectTable<int16_t>(c.ChannelDisplay, {1, 2, 3, 0, 5, 6, 7, 8, 0, 10, 11, 12, 13, 14, 0, 16},
                         "ChannelDisplay");
    ExpectTable<int16_t>(c.VcoIndex[0], {0, 1, 2, 3, 4, 5, 6, 7}, "VcoIndex[L]");
    ExpectTable<int16_t>(c.VcoIndex[1], {0, 1, 2, 3, 4, 5, 6, 7}, "VcoIndex[R]");

    EXPECT_EQ(c.SubnetCount, 3);
    ExpectTable<int16_t>(c.CriticalNu, {3, 2, 4}, "CriticalNu");
    ExpectTable<int16_t>(c.CriticalMu, {2, 1, 3}, "CriticalMu");
    ExpectTable<int16_t>(c.EventAlertBell, {65, 66, 66}, "EventAlertBell");
    ExpectTable<int16_t>(c.MaxEventTime, {60, 45, 50}, "MaxEventTime");
    ExpectTable<int16_t>(c.CriticalAlpha, {12, 8, 20, 100, 100}, "CriticalAlpha");
    ExpectTable<float>(c.CriticalBeta, {4, 3, 5}, "CriticalBeta");
    ExpectTable<float>(c.CriticalGamma, {3, 2, 2}, "CriticalGamma");
    ExpectTable<int16_t>(c.EventContinuationCount, {30, 20, 40}, "EventContinuationCount");
    ExpectTable<float>(c.VariableUno, {1.5f, 1.0f, 0.5f}, "VariableUno");
    ExpectTable<float>(c.VariableDos, {300, 400, 200}, "VariableDos");
    const int members[3][6] = {{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, -1}, {10, 11, 12, 13, 15, -1}};
    for (int slot = 0; slot < CHANNEL_SLOTS; ++slot)
        for (int subnet = 0; subnet < 17; ++subnet) {
            bool member = false;
            for (int m = 0; subnet < 3 && m < 6 && members[subnet][m] >= 0; ++m)
                member = member || members[subnet][m] == slot;
            EXPECT_EQ(c.SubnetMembership[slot][subnet], member ? 1 : 0) << slot << "," << subnet;
        }

    EXPECT_EQ(c.ActiveChannelCount, 15);
    EXPECT_EQ(c.ChannelPairCount, 8);
    EXPECT_EQ(c.ChannelSlotCount, 16);
    EXPECT_EQ(c.DisplayChannelCount, 13);
    EXPECT_EQ(c.DisplaySlotCount, 16);
    EXPECT_TRUE(ListConfigurationProblems().empty());
}

TEST(FixtureRoundTrip, DemoStationFileLoadsWithoutProblems) {
    StationRoot root;
    ConvertAndLoad(root, "demo_uno.inp");
    const ConfigurationRecord& c = Configuration;
    EXPECT_EQ(c.ChannelBlocksize, 512);
    EXPECT_EQ(c.DigitizationRate, 86.1328125);
    EXPECT_EQ(c.RateFactor, 1);
    EXPECT_EQ(c.PreEventTime, 10);
    EXPECT_STREQ(c.NetworkName, "DEM");
    EXPECT_STREQ(c.StationNames[9], "SUR5");
    EXPECT_EQ(c.ActiveChannelCount, 10);
    EXPECT_EQ(c.ChannelSlotCount, 10);
    EXPECT_EQ(c.DisplaySlotCount, 10);
    ExpectTable<int16_t>(c.VcoIndex[0], {0, 1, 2, 3, 4}, "VcoIndex[L]");
    ExpectTable<int16_t>(c.VcoIndex[1], {0, 1, 2, 3, 4}, "VcoIndex[R]");
    EXPECT_EQ(c.SubnetCount, 2);
    ExpectTable<int16_t>(c.EventAlertBell, {65, 66}, "EventAlertBell");
    EXPECT_EQ(c.SubnetMembership[4][0], 1);
    EXPECT_EQ(c.SubnetMembership[5][1], 1);
    EXPECT_EQ(c.SubnetMembership[5][0], 0);
    const std::vector<std::string> problems = ListConfigurationProblems();
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems[0]);
}

}  // namespace
