// The configuration as JSON: exactly the record's field names plus Problems, values as
// loaded and derived, texts always valid JSON.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "config/dump_config.h"
#include "station_root.h"

namespace {

std::string Dump() {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    EXPECT_EQ(DumpConfiguration(out), 0);
    std::fclose(out);
    std::string json(text, size);
    std::free(text);
    return json;
}

std::vector<std::string> TopLevelKeys(const std::string& json) {
    std::vector<std::string> keys;
    const std::regex key("\n  \"([A-Za-z]+)\": ");
    for (std::sregex_iterator it(json.begin(), json.end(), key, std::regex_constants::match_default),
         end;
         it != end; ++it)
        keys.push_back((*it)[1]);
    return keys;
}

const std::string kStation =
    "0\t64\n6\t69\n7\t74\n8\t15\n10\tOVS\n13\tVSA1\n15\t65\n16\t94\n18\t93\n19\t101\n20\t65\n"
    "13\tVNO2\n15\t66\n16\t2\n18\t92\n19\t107\n20\t65\n"
    "101\tNorte\n102\t2\n103\t1\n104\t65\n107\t60\n111\t12\n112\t4\n113\t3\n114\t30\n"
    "119\t15\n120\t30\n126\t0\n126\t1\n";

TEST(DumpConfiguration, KeysAreTheRecordFieldsThenProblems) {
    StationRoot root;
    root.Write("rezu/pni/uno.pni", kStation);
    const std::string json = Dump();
    const std::vector<std::string> expected = {
        "ChannelBlocksize", "DigitizationRate", "RateFactor", "PreEventTime", "NetworkName",
        "StationNames", "ChannelDisplay", "ChannelGain", "ChannelActive", "VcoIndex",
        "SubnetCount", "CriticalNu", "CriticalMu", "EventAlertBell", "MaxEventTime",
        "CriticalAlpha", "CriticalBeta", "CriticalGamma", "EventContinuationCount",
        "VariableUno", "VariableDos", "SubnetMembership", "ActiveChannelCount",
        "ChannelPairCount", "ChannelSlotCount", "DisplayChannelCount", "DisplaySlotCount",
        "Problems"};
    EXPECT_EQ(TopLevelKeys(json), expected);
    EXPECT_EQ(json.front(), '{');
    EXPECT_EQ(json.substr(json.size() - 2), "}\n");

    for (const char* fragment : {
             "\"ChannelBlocksize\": 512,", "\"DigitizationRate\": 172.265625,",
             "\"RateFactor\": 2,", "\"PreEventTime\": 15,", "\"NetworkName\": \"OVS\",",
             "\"StationNames\": [\"VSA1\", \"VNO2\", \"CH03\",",
             "\"ChannelDisplay\": [1, 0, 0,", "\"ChannelGain\": [64, 2, 0,",
             "\"ChannelActive\": [1, 2, 0,",
             "\"VcoIndex\": [[1, 0, 0, 0, 0, 0, 0, 0], [7, 0, 0, 0, 0, 0, 0, 0]],",
             "\"SubnetCount\": 1,", "\"CriticalAlpha\": [12, 100, 100, 100, 100, 0,",
             "\"CriticalBeta\": [4, 0,", "\"VariableUno\": [1.5, 0,",
             "\"VariableDos\": [300, 0,", "\n    [1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0],",
             "\"ActiveChannelCount\": 2,", "\"ChannelSlotCount\": 2,",
             "\"DisplayChannelCount\": 1,", "\"DisplaySlotCount\": 2,", "\"Problems\": []"})
        EXPECT_NE(json.find(fragment), std::string::npos) << fragment << "\nin:\n" << json;
}

TEST(DumpConfiguration, ProblemsAndOddTextsStayValidJson) {
    StationRoot root;
    // A quote, a backslash, a control character, a lone high byte and a two-byte letter.
    root.Write("rezu/pni/uno.pni", "0\t64\n10\t\"\\\x01\n13\t\xff\xc3\xb1Z\n8\t0\n");
    const std::string json = Dump();
    EXPECT_NE(json.find("\"NetworkName\": \"\\\"\\\\\\u0001\","), std::string::npos) << json;
    EXPECT_NE(json.find("\"StationNames\": [\"\\u00ff\xc3\xb1Z\", \"CH02\""), std::string::npos)
        << json;
    EXPECT_NE(json.find("\"Problems\": [\n    \"El parámetro DigitizationRate vale 0 Hz"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("PreEventTime vale 0 minutos"), std::string::npos);
    EXPECT_NE(json.find("Ningún canal está activo"), std::string::npos);
}

TEST(DumpConfigurationDeathTest, MissingFileEndsAsAtStartUp) {
    StationRoot root;
    EXPECT_EXIT(Dump(), testing::ExitedWithCode(1), "No se puede abrir o no existe");
}

}  // namespace
