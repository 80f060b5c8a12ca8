// A small SDS archive written with libmseed: 20 minutes of a stream around a UTC
// midnight, split into day files by record start as the archive does, plus a second
// stream, in a fresh temporary directory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr double FIXTURE_RATE = 44100.0 / 512;     // the station's slowest rate
// 2026-12-12T23:50:00Z in microseconds since 1970.
constexpr int64_t FIXTURE_START_US = 1797119400LL * 1000000;

struct SdsFixture {
    std::string Root;                 // temporary directory holding archive/ and assets/
    std::string Archive;
    std::vector<int32_t> Samples;     // XX.ORV1..EHZ from FIXTURE_START_US on
    int RecordsWritten = 0;
};

SdsFixture MakeSdsFixture();
void RemoveTree(const std::string& path);

// Decoded answer: per record its codes, start (us) and samples.
struct DecodedRecord {
    std::string Id;                   // "XX.ORV1..EHZ"
    int64_t StartUs;
    double Rate;
    std::vector<int32_t> Samples;
};
// Parses a dataselect answer with libmseed; false when any bytes are not a record.
bool DecodeMiniseed(const std::string& bytes, std::vector<DecodedRecord>* records);
