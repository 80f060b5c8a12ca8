// Plain WAV files for the virtual devices: the header of a file given on the command
// line (a host path, not a station path) and the header of a file a sink writes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/wave.h"

struct WavFileInfo {
    uint16_t FormatTag;
    uint16_t Channels;
    uint32_t SamplesPerSec;
    uint16_t BitsPerSample;
    long DataOffset;     // where the sample data start
    uint32_t DataBytes;  // sample data present (a size beyond the end of the file is cut)
    uint32_t AnnouncedBytes;  // the data chunk's own size
};

// Reads the RIFF WAVE header and leaves the file at the sample data. False with a
// sentence in *error when the file is not a WAV file.
bool ReadWavHeader(FILE* file, WavFileInfo* info, std::string* error);
// "22050 Hz, 1 channel, 8-bit PCM" and the like.
std::string DescribeWavFormat(const WavFileInfo& info);
// Writes a 44-byte PCM header for the given format and data size at the file's start.
bool WriteWavHeader(FILE* file, const WAVEFORMATEX& format, uint32_t dataBytes);
