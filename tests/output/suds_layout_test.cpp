// The data-file structures byte by byte against hand-assembled fixtures: other
// seismological software reads these files, so every byte is fixed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/suds_layout.h"

namespace {

std::vector<uint8_t> FromHex(std::string hex)
{
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char c : hex)
        if (c != ' ') digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Everything after the 5-byte station name is the same for every channel.
const char* const kChannelTail =
    "61 0a00 5a00 0000 0000000000805340 0000000000004c40 00007a45"  // component .. elevation
    " 64 61 62 69 0a00 70 76 6b 64 6e 67"                             // enclosure .. status
    " 0000803f 00002041 00000040 0100 0a00 e8030000 00002041 00002041";

TEST(SudsLayout, ChannelHeaderIsEightyEightFixedBytes)
{
    struct Case {
        const char* station;
        const char* nameField;
    } cases[] = {
        {"AB", "41 42 00 00 00"},     // two characters: terminator and a zero after them
        {"WXYZ", "57 58 59 5a 00"},   // four characters fill the field up to its terminator
        {"", "00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> expected =
            FromHex(std::string("73 70 0500 4c000000 00000000 68756900 ") + c.nameField + " " + kChannelTail);
        ASSERT_EQ(expected.size(), 88u);
        uint8_t actual[SUDS_CHANNEL_HEADER_BYTES];
        EncodeChannelHeader(c.station, actual);
        EXPECT_EQ(std::vector<uint8_t>(actual, actual + 88), expected) << c.station;
    }
}

TEST(SudsLayout, RecordHeaderAnnouncesEveryActiveChannelsBlock)
{
    // Three channels of 256 samples: 1536 data bytes, so the record is 12 + 32 + 1536.
    const std::vector<uint8_t> expected = FromHex(
        "73 70 0600 20000000 00060000"
        " 6f757000 000000000000d841 0500 0300 0044ac42 71 67 0100 01000000 00010000");
    uint8_t actual[SUDS_RECORD_HEADER_BYTES];
    EncodeRecordHeader(1610612736.0, 3, 86.1328125f, 256, actual);
    EXPECT_EQ(std::vector<uint8_t>(actual, actual + 44), expected);
}

TEST(SudsLayout, FieldsAreLittleEndianAndRoundTrip)
{
    uint8_t bytes[8];
    PutInt16(bytes, -2);
    EXPECT_EQ(bytes[0], 0xfe);
    EXPECT_EQ(bytes[1], 0xff);
    EXPECT_EQ(GetInt16(bytes), -2);
    PutInt32(bytes, 0x01020304);
    EXPECT_EQ(bytes[0], 0x04);
    EXPECT_EQ(GetInt32(bytes), 0x01020304);
    PutFloat32(bytes, -0.5f);
    EXPECT_EQ(GetFloat32(bytes), -0.5f);
    PutFloat64(bytes, 1776000000.99);
    EXPECT_EQ(GetFloat64(bytes), 1776000000.99);
}

}  // namespace
