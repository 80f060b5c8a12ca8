#include "output/suds_layout.h"

#include <bit>
#include <cstring>

void PutInt16(uint8_t* at, int16_t value)
{
    const uint16_t bits = static_cast<uint16_t>(value);
    at[0] = static_cast<uint8_t>(bits);
    at[1] = static_cast<uint8_t>(bits >> 8);
}

void PutInt32(uint8_t* at, int32_t value)
{
    const uint32_t bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

void PutFloat32(uint8_t* at, float value)
{
    PutInt32(at, static_cast<int32_t>(std::bit_cast<uint32_t>(value)));
}

void PutFloat64(uint8_t* at, double value)
{
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

int16_t GetInt16(const uint8_t* at)
{
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}

int32_t GetInt32(const uint8_t* at)
{
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(at[i]) << (8 * i);
    return static_cast<int32_t>(bits);
}

float GetFloat32(const uint8_t* at)
{
    return std::bit_cast<float>(static_cast<uint32_t>(GetInt32(at)));
}

double GetFloat64(const uint8_t* at)
{
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(at[i]) << (8 * i);
    return std::bit_cast<double>(bits);
}

static void PutTag(uint8_t* at, int16_t id, int32_t structureBytes, int32_t dataBytes)
{
    at[0] = 's';
    at[1] = 'p';
    PutInt16(at + 2, id);
    PutInt32(at + 4, structureBytes);
    PutInt32(at + 8, dataBytes);
}

void EncodeChannelHeader(const char* stationName, uint8_t out[SUDS_CHANNEL_HEADER_BYTES])
{
    std::memset(out, 0, SUDS_CHANNEL_HEADER_BYTES);
    PutTag(out, SUDS_STATION_COMPONENT_ID, SUDS_STATION_COMPONENT_BYTES, 0);
    uint8_t* s = out + SUDS_TAG_BYTES;
    std::memcpy(s, "hui", 4);
    for (int i = 0; i < 4 && stationName[i] != '\0'; ++i) s[4 + i] = static_cast<uint8_t>(stationName[i]);
    s[9] = 'a';                      // component
    PutInt16(s + 10, 10);            // instrument type
    PutInt16(s + 12, 90);            // azimuth
    PutInt16(s + 14, 0);             // incidence
    PutFloat64(s + 16, 78.0);        // latitude
    PutFloat64(s + 24, 56.0);        // longitude
    PutFloat32(s + 32, 4000.0f);     // elevation
    s[36] = 'd';                     // enclosure
    s[37] = 'a';                     // annotation
    s[38] = 'b';                     // recorder
    s[39] = 'i';                     // rock class
    PutInt16(s + 40, 10);            // rock type
    s[42] = 'p';                     // site condition
    s[43] = 'v';                     // sensor type
    s[44] = 'k';                     // data type
    s[45] = 'd';                     // data units
    s[46] = 'n';                     // polarity
    s[47] = 'g';                     // status
    PutFloat32(s + 48, 1.0f);        // maximum gain
    PutFloat32(s + 52, 10.0f);       // clip value
    PutFloat32(s + 56, 2.0f);        // millivolts per count
    PutInt16(s + 60, 1);             // channel (the same for every channel)
    PutInt16(s + 62, 10);            // converter gain
    PutInt32(s + 64, 1000);          // effective time
    PutFloat32(s + 68, 10.0f);       // clock correction
    PutFloat32(s + 72, 10.0f);       // station delay
}

void EncodeRecordHeader(double startTime, int16_t channelCount, float sampleRate,
                        int32_t blockSize, uint8_t out[SUDS_RECORD_HEADER_BYTES])
{
    std::memset(out, 0, SUDS_RECORD_HEADER_BYTES);
    PutTag(out, SUDS_MULTIPLEXED_DATA_ID, SUDS_MULTIPLEXED_DATA_BYTES,
           blockSize * 2 * channelCount);
    uint8_t* s = out + SUDS_TAG_BYTES;
    std::memcpy(s, "oup", 4);
    PutFloat64(s + 4, startTime);
    PutInt16(s + 12, 5);             // local-time offset
    PutInt16(s + 14, channelCount);
    PutFloat32(s + 16, sampleRate);
    s[20] = 'q';                     // data type
    s[21] = 'g';                     // descriptor
    PutInt16(s + 22, 1);             // spare
    PutInt32(s + 24, 1);             // number of samples
    PutInt32(s + 28, blockSize);
}
