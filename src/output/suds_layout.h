// The byte layout of the data files: little-endian structures, each behind a 12-byte tag.
#pragma once
#include <cstdint>

constexpr int SUDS_TAG_BYTES = 12;
constexpr int SUDS_STATION_COMPONENT_ID = 5;
constexpr int SUDS_STATION_COMPONENT_BYTES = 76;
constexpr int SUDS_MULTIPLEXED_DATA_ID = 6;
constexpr int SUDS_MULTIPLEXED_DATA_BYTES = 32;
constexpr int SUDS_CHANNEL_HEADER_BYTES = SUDS_TAG_BYTES + SUDS_STATION_COMPONENT_BYTES;  // 88
constexpr int SUDS_RECORD_HEADER_BYTES = SUDS_TAG_BYTES + SUDS_MULTIPLEXED_DATA_BYTES;    // 44

// Tag and station-component structure of one channel; only the station name (at most
// four characters, the rest of its 5-byte field zero) varies.
void EncodeChannelHeader(const char* stationName, uint8_t out[SUDS_CHANNEL_HEADER_BYTES]);
// Tag and multiplexed-data structure of one record.
void EncodeRecordHeader(double startTime, int16_t channelCount, float sampleRate,
                        int32_t blockSize, uint8_t out[SUDS_RECORD_HEADER_BYTES]);

// Little-endian field access, shared by the writer and the reader.
void PutInt16(uint8_t* at, int16_t value);
void PutInt32(uint8_t* at, int32_t value);
void PutFloat32(uint8_t* at, float value);
void PutFloat64(uint8_t* at, double value);
int16_t GetInt16(const uint8_t* at);
int32_t GetInt32(const uint8_t* at);
float GetFloat32(const uint8_t* at);
double GetFloat64(const uint8_t* at);
