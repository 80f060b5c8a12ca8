// The converter's tables and the prefix matching of value words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "converter/conversion.h"

namespace {

TEST(ValueWords, CodeIsThePositionOfTheFirstWordTheValueBegins) {
    const struct {
        const char* value;
        int code;
    } cases[] = {
        {"0", 0},         {"1", 1},          {"10", 10},          {"63", 63},
        {"100", 76},      {"1024", 70},      {"128", 67},         {"64", 94},
        {"65", 128},      {"KRQ", 64},       {"O", 65},           {"ON", 65},
        {"OF", 66},       {"OV", 95},        {"OVM", 99},         {"Bla", 108},
        {"Blaster", 108}, {"Blasterx", 128}, {"86.1328125", 73},  {"172.265625", 74},
        {"344.53125", 75}, {"44100", 128},   {"800.00", 87},      {"680", 100},
        {"3060", 107},    {"R", 92},         {"L", 93},           {"v", 89},
        {"on", 128},      {" ON", 128},      {"", 0},             {"2.0", 128},
    };
    for (const auto& c : cases) EXPECT_EQ(FindValueCode(c.value), c.code) << '"' << c.value << '"';
}

TEST(ValueWords, TablesHoldTheirWordsAtTheirPositions) {
    for (int k = 0; k < KEYWORD_COUNT; ++k) {
        ASSERT_NE(KeywordTable[k], nullptr) << k;
        EXPECT_GT(std::strlen(KeywordTable[k]), 0u) << k;
        EXPECT_LE(std::strlen(KeywordTable[k]), 29u) << k;
    }
    for (int v = 0; v < VALUE_WORD_COUNT; ++v) {
        ASSERT_NE(ValueWordTable[v], nullptr) << v;
        EXPECT_LE(std::strlen(ValueWordTable[v]), 19u) << v;
        EXPECT_EQ(ValueWordTable[v][0] == '\0', v >= 109) << v;
    }
    const struct {
        int position;
        const char* keyword;
    } keywords[] = {{0, "#Comentarios"}, {9, "AutorityCode"}, {12, "Ch"}, {20, "Active"},
                    {24, "BandLimits="}, {26, "BuffersToAverange"}, {38, "Ch"}, {39, "aaa"},
                    {49, "kkk"}, {50, "SoundCard"}, {62, "Active"}, {74, "LineLeft"},
                    {75, "aaa"}, {86, "aaa"}, {96, "kkk"}, {99, "ccc"}, {100, "Subnet"},
                    {114, "EventContinuationCount"}, {118, "TriggerConfirmationCount"},
                    {125, "ChannelList"}, {126, "Ch"}, {129, "PathName"}, {131, "Ch"}};
    for (const auto& k : keywords) EXPECT_STREQ(KeywordTable[k.position], k.keyword) << k.position;
    for (int number : {3, 9, 10, 11, 13, 24, 25, 27, 28, 31, 35, 52, 55, 58, 61, 101, 106, 117, 129})
        EXPECT_TRUE(IsTextKeyword(number)) << number;
    for (int number : {0, 6, 12, 38, 53, 102, 126, 131}) EXPECT_FALSE(IsTextKeyword(number)) << number;
}

}  // namespace
