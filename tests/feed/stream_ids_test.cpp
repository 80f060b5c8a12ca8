// Stream codes: what the configuration and the map file give, and what is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "feed/stream_ids.h"

namespace {

TEST(StreamText, ParsesValidCodesAndRefusesInvalidOnes) {
    struct Case { const char* text; bool valid; const char* why; };
    const Case cases[] = {
        {"XX.ABC..EHZ", true, ""},
        {"IU.ANMO.00.BHZ", true, ""},
        {"N.S1.L.EHN", true, ""},
        {"XXX.ABC..EHZ", false, "network"},
        {".ABC..EHZ", false, "network"},
        {"XX.ABCDEF..EHZ", false, "station"},
        {"XX...EHZ", false, "station"},
        {"XX.abc..EHZ", false, "station"},
        {"XX.A-B..EHZ", false, "station"},
        {"XX.ABC.LOC.EHZ", false, "location"},
        {"XX.ABC..EH", false, "channel"},
        {"XX.ABC..EHZZ", false, "channel"},
        {"XX.ABC.EHZ", false, "NET.STA.LOC.CHA"},
        {"XX.ABC...EHZ", false, "NET.STA.LOC.CHA"},
    };
    for (const Case& c : cases) {
        StreamCode code;
        std::string error;
        EXPECT_EQ(ParseStreamText(c.text, &code, &error), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(StreamText(code), c.text);
        } else {
            EXPECT_NE(error.find(c.why), std::string::npos) << c.text << ": " << error;
        }
    }
}

class StreamCodes : public ::testing::Test {
protected:
    ConfigurationRecord config{};
    std::string mapPath;
    void SetUp() override {
        config.RateFactor = 1;
        config.ChannelSlotCount = 4;
        for (int slot : {0, 1, 3}) config.ChannelActive[slot] = static_cast<int16_t>(slot + 1);
        strcpy(config.StationNames[0], "nor1");
        strcpy(config.StationNames[1], "Sur");
        strcpy(config.StationNames[2], "bad!");  // inactive: never used
        strcpy(config.StationNames[3], "ES3");
        char pattern[] = "/tmp/orvex-map-XXXXXX";
        int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        mapPath = pattern;
    }
    void TearDown() override { remove(mapPath.c_str()); }
    void WriteMap(const std::string& text) { std::ofstream(mapPath) << text; }
    std::string Derive(const char* network, const char* map, std::string* error) {
        StreamCode codes[CHANNEL_SLOTS];
        if (!DeriveStreamCodes(config, network, map, codes, error)) return "refused";
        std::string all;
        for (const StreamCode& c : codes) all += (c.Channel[0] ? StreamText(c) : "-") + " ";
        return all;
    }
};

TEST_F(StreamCodes, ComeFromStationNamesNetworkAndRate) {
    std::string error;
    EXPECT_EQ(Derive("XX", nullptr, &error).substr(0, 40), "XX.NOR1..EHZ XX.SUR..EHZ - XX.ES3..EHZ -");
    config.RateFactor = 2;
    EXPECT_EQ(Derive("GE", "", &error).substr(0, 40), "GE.NOR1..EHZ GE.SUR..EHZ - GE.ES3..EHZ -");
    config.RateFactor = 4;
    EXPECT_EQ(Derive("GE", "", &error).substr(0, 40), "GE.NOR1..DHZ GE.SUR..DHZ - GE.ES3..DHZ -");
    EXPECT_EQ(Derive("GEO", "", &error), "refused");
    EXPECT_NE(error.find("network"), std::string::npos);
}

TEST_F(StreamCodes, MapFileRenamesChannelsAndSettlesClashes) {
    std::string error;
    // Three components of one station: the same name on channels 1, 2 and 4 clashes.
    strcpy(config.StationNames[1], "NOR1");
    strcpy(config.StationNames[3], "NOR1");
    EXPECT_EQ(Derive("XX", nullptr, &error), "refused");
    EXPECT_NE(error.find("channels 1 and 2 would both be XX.NOR1..EHZ"), std::string::npos) << error;

    WriteMap("# three components\n2 XX.NOR1..EHN\n4   XX.NOR1..EHE   # east\n\n");
    EXPECT_EQ(Derive("XX", mapPath.c_str(), &error).substr(0, 42), "XX.NOR1..EHZ XX.NOR1..EHN - XX.NOR1..EHE -")
        << error;
}

TEST_F(StreamCodes, BadNamesAndBadMapsAreRefusedWithTheReason) {
    struct Case { std::string map; const char* why; };
    const Case cases[] = {
        {"1 XX.NOR1..EH\n", ":1: invalid channel code 'EH'"},
        {"\n17 XX.A..EHZ\n", ":2: expected 'CHANNEL NET.STA.LOC.CHA'"},
        {"1 XX.A..EHZ extra\n", ":1: expected"},
        {"x XX.A..EHZ\n", ":1: expected"},
        {"1 XX.A..EHZ\n1 XX.B..EHZ\n", "channel 1 is mapped twice"},
        {"1 XX.SUR..EHZ\n", "channels 1 and 2 would both be XX.SUR..EHZ"},
    };
    for (const Case& c : cases) {
        WriteMap(c.map);
        std::string error;
        EXPECT_EQ(Derive("XX", mapPath.c_str(), &error), "refused") << c.map;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.map << " -> " << error;
    }
    std::string error;
    EXPECT_EQ(Derive("XX", "/nonexistent/map", &error), "refused");

    // A station name that is no station code, on an active channel.
    strcpy(config.StationNames[3], "E-3");
    EXPECT_EQ(Derive("XX", nullptr, &error), "refused");
    EXPECT_NE(error.find("channel 4: invalid station code 'E-3'"), std::string::npos) << error;
    WriteMap("4 XX.E3..EHZ\n");
    EXPECT_NE(Derive("XX", mapPath.c_str(), &error), "refused") << error;
}

}  // namespace
