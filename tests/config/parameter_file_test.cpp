// The uno.pni loader: line reading, code parsing, every table it fills, its limits and
// the ways it ends the process.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/configuration_record.h"
#include "config/parameter_file.h"
#include "station_root.h"

namespace {

// Applies the text as a uno.pni to a fresh record.
int Apply(const std::string& text) {
    ResetConfigurationRecord();
    std::string copy = text;
    FILE* file = fmemopen(copy.data(), copy.size(), "r");
    if (copy.empty()) file = fmemopen(nullptr, 1, "w+");
    const int result = ApplyParameterLines(file);
    std::fclose(file);
    return result;
}

std::string Repeat(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

const ConfigurationRecord& C = Configuration;

// Field by field: the record has padding, which a copy need not keep.
bool SameRecord(const ConfigurationRecord& a, const ConfigurationRecord& b) {
#define ORVEX_SAME(field) (std::memcmp(&a.field, &b.field, sizeof a.field) == 0)
    return ORVEX_SAME(ChannelBlocksize) && ORVEX_SAME(DigitizationRate) && ORVEX_SAME(RateFactor) &&
           ORVEX_SAME(PreEventTime) && ORVEX_SAME(NetworkName) && ORVEX_SAME(StationNames) &&
           ORVEX_SAME(ChannelDisplay) && ORVEX_SAME(ChannelGain) && ORVEX_SAME(ChannelActive) &&
           ORVEX_SAME(StationCursor) && ORVEX_SAME(DisplayCursor) && ORVEX_SAME(GainCursor) &&
           ORVEX_SAME(ActiveCursor) && ORVEX_SAME(CurrentLine) && ORVEX_SAME(VcoIndex) &&
           ORVEX_SAME(VcoCount) && ORVEX_SAME(VcoPairCursor) && ORVEX_SAME(SubnetCount) &&
           ORVEX_SAME(SubnetCursor) && ORVEX_SAME(CriticalNu) && ORVEX_SAME(CriticalMu) &&
           ORVEX_SAME(EventAlertBell) && ORVEX_SAME(MaxEventTime) && ORVEX_SAME(CriticalAlpha) &&
           ORVEX_SAME(CriticalBeta) && ORVEX_SAME(CriticalGamma) &&
           ORVEX_SAME(EventContinuationCount) && ORVEX_SAME(VariableUno) &&
           ORVEX_SAME(VariableDos) && ORVEX_SAME(SubnetMembership) &&
           ORVEX_SAME(ActiveChannelCount) && ORVEX_SAME(ChannelPairCount) &&
           ORVEX_SAME(ChannelSlotCount) && ORVEX_SAME(DisplayChannelCount) &&
           ORVEX_SAME(DisplaySlotCount);
#undef ORVEX_SAME
}

TEST(ConfigurationRecord, StartsWithItsInitialValues) {
    Apply("6\t69\n13\tXXXX\n111\t7\n");
    ResetConfigurationRecord();
    EXPECT_EQ(C.PreEventTime, 10);
    EXPECT_EQ(C.ChannelBlocksize, 0);
    EXPECT_EQ(C.DigitizationRate, 0.0);
    EXPECT_STREQ(C.NetworkName, "");
    EXPECT_STREQ(C.StationNames[0], "CH01");
    EXPECT_STREQ(C.StationNames[9], "CH10");
    EXPECT_STREQ(C.StationNames[15], "CH16");
    for (int j = 0; j < SUBNETS; ++j) EXPECT_EQ(C.CriticalAlpha[j], j < 5 ? 100 : 0) << j;
    EXPECT_EQ(C.StationCursor, 0);
    EXPECT_EQ(C.SubnetCursor, 0);
}

struct LoaderCase {
    const char* name;
    std::string text;
    std::function<void()> check;
};
void PrintTo(const LoaderCase& c, std::ostream* os) { *os << c.name; }


class LoaderLines : public testing::TestWithParam<LoaderCase> {};

TEST_P(LoaderLines, ApplyAsTheFileFormatSays) {
    ASSERT_EQ(Apply(GetParam().text), 0);
    GetParam().check();
}

const LoaderCase kLoaderCases[] = {
    {"SignatureBlocksizeAndRate", "0\t64\n6\t69\n7\t74\n",
     [] {
         EXPECT_EQ(C.ChannelBlocksize, 512);
         EXPECT_EQ(C.DigitizationRate, 172.265625);
         EXPECT_EQ(C.RateFactor, 2);
     }},
    {"BlocksizesAndUnknownCode", "6\t67\n6\t70\n6\t5\n",
     [] { EXPECT_EQ(C.ChannelBlocksize, 1024); }},
    {"UnmatchedRateIsTheDefault", "7\t128\n",
     [] {
         EXPECT_EQ(C.DigitizationRate, 86.1328125);
         EXPECT_EQ(C.RateFactor, 1);
     }},
    {"OtherRateKeepsRateFactor", "7\t75\n7\t80\n",
     [] {
         EXPECT_EQ(C.DigitizationRate, 300.0);
         EXPECT_EQ(C.RateFactor, 4);
     }},
    {"RateOnlyCodeLeavesRateFactorZero", "7\t87\n7\t3\n",
     [] {
         EXPECT_EQ(C.DigitizationRate, 800.0);
         EXPECT_EQ(C.RateFactor, 0);
     }},
    {"GainsAdvanceTheirCursorAlways", "16\t94\n16\t3\n16\t67\n16\t32\n16\t70\n",
     [] {
         const int16_t expected[] = {64, 0, 128, 32, 1024, 0};
         for (int i = 0; i < 6; ++i) EXPECT_EQ(C.ChannelGain[i], expected[i]) << i;
     }},
    {"ActiveHoldsSlotNumbers", "20\t65\n20\t65\n20\t65\n20\t66\n",
     [] {
         const int16_t expected[] = {1, 2, 3, 0, 0};
         for (int i = 0; i < 5; ++i) EXPECT_EQ(C.ChannelActive[i], expected[i]) << i;
     }},
    {"DisplayHoldsSlotNumbers", "15\t66\n15\t65\n",
     [] {
         EXPECT_EQ(C.ChannelDisplay[0], 0);
         EXPECT_EQ(C.ChannelDisplay[1], 2);
     }},
    {"LineAndVcoFillPairs", "18\t93\n19\t101\n18\t92\n19\t101\n18\t93\n19\t102\n",
     [] {
         EXPECT_EQ(C.VcoIndex[0][0], 1);
         EXPECT_EQ(C.VcoIndex[1][0], 1);
         EXPECT_EQ(C.VcoIndex[0][1], 2);
         EXPECT_EQ(C.VcoCount, 3);
         EXPECT_EQ(C.VcoPairCursor, 1);
         EXPECT_EQ(C.CurrentLine, 0);
     }},
    {"UnmatchedVcoIsStoredAsItsIndex", "18\t92\n19\t128\n",
     [] { EXPECT_EQ(C.VcoIndex[1][0], 28); }},
    {"SubnetChannelList", "102\t3\n126\t0\n126\t5\n",
     [] {
         EXPECT_EQ(C.CriticalNu[0], 3);
         EXPECT_EQ(C.SubnetCursor, 1);
         EXPECT_EQ(C.SubnetMembership[0][0], 1);
         EXPECT_EQ(C.SubnetMembership[5][0], 1);
         EXPECT_EQ(C.SubnetMembership[1][0], 0);
     }},
    {"SubnetValuesGoToTheLatestCriticalNu",
     "101\tNorte\n102\t2\n103\t1\n104\t65\n107\t60\n111\t12\n112\t4\n113\t3\n114\t30\n"
     "119\t15\n120\t30\n101\tSur\n102\t5\n119\t1\n126\t15\n",
     [] {
         EXPECT_EQ(C.SubnetCount, 2);
         EXPECT_EQ(C.CriticalNu[0], 2);
         EXPECT_EQ(C.CriticalMu[0], 1);
         EXPECT_EQ(C.EventAlertBell[0], 65);
         EXPECT_EQ(C.MaxEventTime[0], 60);
         EXPECT_EQ(C.CriticalAlpha[0], 12);
         EXPECT_EQ(C.CriticalBeta[0], 4.0f);
         EXPECT_EQ(C.CriticalGamma[0], 3.0f);
         EXPECT_EQ(C.EventContinuationCount[0], 30);
         EXPECT_EQ(C.VariableUno[0], 1.5f);
         EXPECT_EQ(C.VariableDos[0], 300.0f);
         EXPECT_EQ(C.CriticalNu[1], 5);
         EXPECT_EQ(C.CriticalAlpha[1], 100);  // not given: keeps its initial value
         EXPECT_EQ(C.VariableUno[1], 0.1f);
         EXPECT_EQ(C.SubnetMembership[15][1], 1);
     }},
    {"OnlyThreeCharactersOfACodeCount", "8\t1024\n", [] { EXPECT_EQ(C.PreEventTime, 102); }},
    {"CodeDigitsAreNotValidated", "8\t1A\n", [] { EXPECT_EQ(C.PreEventTime, 27); }},
    {"ThirdDigitsSeparatorIsNotExamined", "102X5\n", [] { EXPECT_EQ(C.CriticalNu[0], 5); }},
    {"BlankLinesAreSkipped", "\n6\t69\n \t\r\n13\tAAAA\n\n\n13\tBBBB\n16\t4\n\n16\t8\n",
     [] {
         EXPECT_EQ(C.ChannelBlocksize, 512);
         EXPECT_STREQ(C.StationNames[0], "AAAA");
         EXPECT_STREQ(C.StationNames[1], "BBBB");
         EXPECT_EQ(C.ChannelGain[0], 4);
         EXPECT_EQ(C.ChannelGain[1], 8);
         EXPECT_TRUE(ParameterFileReport.UnreadableLines.empty());
     }},
    {"TwoNetworkNamesTheSecondWins", "10\tOVS\n10\tAB\n", [] { EXPECT_STREQ(C.NetworkName, "AB"); }},
    {"StationNamesInSlotOrder", "13\tVSA1\n13\tAB\n",
     [] {
         EXPECT_STREQ(C.StationNames[0], "VSA1");
         EXPECT_STREQ(C.StationNames[1], "AB");
         EXPECT_STREQ(C.StationNames[2], "CH03");
     }},
    {"CarriageReturnBeforeLineFeedIsNotText", "10\tAB\r\n13\tX\rY\r\n",
     [] {
         EXPECT_STREQ(C.NetworkName, "AB");
         EXPECT_STREQ(C.StationNames[0], "X\rY");
     }},
    {"LastLineWithoutLineEnd", "6\t68\n8\t7", [] {
         EXPECT_EQ(C.ChannelBlocksize, 256);
         EXPECT_EQ(C.PreEventTime, 7);
     }},
    {"EmptyNumericValueIsCodeZero", "8\t\n", [] { EXPECT_EQ(C.PreEventTime, 0); }},
    {"NameIsCountedNotRead", "101\t\n101\tX\n", [] { EXPECT_EQ(C.SubnetCount, 2); }},
    {"FileWithoutSignatureIsAccepted", "8\t5\n", [] { EXPECT_EQ(C.PreEventTime, 5); }},
    {"EmptyFile", "", [] { EXPECT_EQ(C.PreEventTime, 10); }},
};

INSTANTIATE_TEST_SUITE_P(Loader, LoaderLines, testing::ValuesIn(kLoaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Lines the record has no use for leave every byte of it as it was.
TEST(Loader, IgnoredParametersChangeNothing) {
    Apply("");
    ConfigurationRecord before = Configuration;
    Apply("131\t7\n3\tUTC\n9\tOVS\n24\t0.5\n129\tC:\\REZU\n12\t1\n17\t108\n105\t10\n"
          "999\t5\n55\t6\n");
    EXPECT_TRUE(SameRecord(before, Configuration));
}

// Input beyond what the record holds is cut or dropped, never written past a field.
TEST(Loader, InputBeyondTheRecordStaysInside) {
    const std::string longValue(80, 'Z');
    std::string text = "10\t" + longValue + "\n";
    text += Repeat("13\tABCDEFGH\n", 17);
    text += Repeat("20\t65\n", 17) + Repeat("15\t65\n", 17) + Repeat("16\t1\n", 17);
    text += Repeat("18\t92\n19\t107\n", 17);
    text += "103\t9\n126\t1\n";                  // before any CriticalNu
    text += Repeat("101\tN\n", 17);
    for (int j = 0; j < 16; ++j) text += "102\t" + std::to_string(j + 1) + "\n";
    text += "126\t16\n126\t99\n126\t-1\n";          // no such channel
    text += "102\t40\n103\t50\n126\t3\n";       // a 17th subnet
    ASSERT_EQ(Apply(text), 0);

    EXPECT_STREQ(C.NetworkName, "ZZZ");
    for (int slot = 0; slot < CHANNEL_SLOTS; ++slot) {
        EXPECT_STREQ(C.StationNames[slot], "ABCD");
        EXPECT_EQ(C.ChannelActive[slot], slot + 1);
        EXPECT_EQ(C.ChannelDisplay[slot], slot + 1);
        EXPECT_EQ(C.ChannelGain[slot], 1);
    }
    EXPECT_EQ(C.StationCursor, CHANNEL_SLOTS);
    for (int pair = 0; pair < 8; ++pair) EXPECT_EQ(C.VcoIndex[1][pair], 7);
    EXPECT_EQ(C.SubnetCount, 16);
    EXPECT_EQ(C.CriticalNu[15], 16);
    EXPECT_EQ(C.CriticalMu[0], 0);               // the early 103 went nowhere
    EXPECT_EQ(C.CriticalMu[15], 0);              // the 17th subnet's 103 too
    for (int slot = 0; slot < CHANNEL_SLOTS; ++slot)
        for (int j = 0; j < 17; ++j) EXPECT_EQ(C.SubnetMembership[slot][j], 0) << slot << "," << j;
}

// A line whose number is not one to three digits and a TAB is not applied (a guessed
// number could land on any parameter) and is noted with its line number.
TEST(Loader, UnreadableLinesAreNotedNotApplied) {
    ASSERT_EQ(Apply("0\t64\n6 69\nX\t5\n8\t7\n1A\t3\n16\n13\tNOR1\n"), 0);
    EXPECT_EQ(C.ChannelBlocksize, 0);
    EXPECT_EQ(C.PreEventTime, 7);
    EXPECT_STREQ(C.StationNames[0], "NOR1");
    const std::vector<std::string>& lines = ParameterFileReport.UnreadableLines;
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("La línea 2 de uno.pni no se puede leer («6 69»)"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("La línea 3 "), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("La línea 5 "), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("La línea 6 "), std::string::npos) << lines[3];
    // A new load starts with an empty list.
    ASSERT_EQ(Apply("8\t7\n"), 0);
    EXPECT_TRUE(ParameterFileReport.UnreadableLines.empty());
}

TEST(Loader, WrongSignatureStopsAtThatLine) {
    EXPECT_EQ(Apply("6\t69\n0\t65\n8\t5\n"), PARAMETER_BAD_SIGNATURE);
    EXPECT_EQ(C.ChannelBlocksize, 512);
    EXPECT_EQ(C.PreEventTime, 10);
    EXPECT_EQ(ParameterFileReport.BadSignatureLine, 2);
    EXPECT_EQ(ParameterFileReport.SignatureCode, 65);
    EXPECT_EQ(StoreNumericParameter(0, "64"), 0);
    EXPECT_EQ(StoreNumericParameter(0, "KRQ"), PARAMETER_BAD_SIGNATURE);
}

TEST(Loader, StoreTextIgnoresOtherNumbers) {
    ResetConfigurationRecord();
    EXPECT_EQ(StoreTextParameter(11, "N01"), 0);
    EXPECT_EQ(StoreTextParameter(10, "OVS"), 0);
    EXPECT_STREQ(C.NetworkName, "OVS");
    EXPECT_EQ(C.StationCursor, 0);
}

// LoadParameterFile reads the fixed station path through the drive-C mapping.
TEST(LoadParameterFile, ReadsTheStationFileWhateverItsCase) {
    StationRoot root;
    std::filesystem::rename(root.Host("rezu"), root.Host("REZU"));
    std::filesystem::rename(root.Host("REZU/pni"), root.Host("REZU/PNI"));
    root.Write("REZU/PNI/UNO.PNI", "0\t64\r\n6\t68\r\n10\tOVS\r\n");
    ResetConfigurationRecord();
    EXPECT_EQ(LoadParameterFile(), 0);
    EXPECT_EQ(C.ChannelBlocksize, 256);
    EXPECT_STREQ(C.NetworkName, "OVS");
}

constexpr const char* kMissingFileBox =
    "\\[Error ORVEX\\.EXE\\] No se puede abrir o no existe el archivo de configuraci.+n "
    "C:\\\\REZU\\\\UNO\\.PNI";

TEST(LoadParameterFileDeathTest, MissingFileShowsItsBoxAndEnds) {
    StationRoot root;
    EXPECT_EXIT(LoadParameterFile(), testing::ExitedWithCode(1), kMissingFileBox);
}

TEST(LoadParameterFileDeathTest, UnreadableFileShowsTheSameBox) {
    StationRoot root;
    std::filesystem::create_directory(root.Host("rezu/pni/uno.pni"));
    EXPECT_EXIT(LoadParameterFile(), testing::ExitedWithCode(1), kMissingFileBox);
}

TEST(LoadParameterFileDeathTest, WrongSignatureEndsSilently) {
    StationRoot root;
    root.Write("rezu/pni/uno.pni", "6\t69\n0\t65\n");
    EXPECT_EXIT(LoadParameterFile(), testing::ExitedWithCode(1), "^$");
}

}  // namespace
