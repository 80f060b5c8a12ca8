#include "platform/backends/wave_file.h"

#include <cstring>

namespace {

uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace

bool ReadWavHeader(FILE* file, WavFileInfo* info, std::string* error) {
    unsigned char riff[12];
    if (std::fseek(file, 0, SEEK_END) != 0) {
        *error = "cannot seek in the file";
        return false;
    }
    const long fileLength = std::ftell(file);
    std::rewind(file);
    if (std::fread(riff, 1, 12, file) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        *error = "not a RIFF WAVE file";
        return false;
    }
    bool haveFormat = false;
    *info = WavFileInfo{};
    for (;;) {
        unsigned char header[8];
        if (std::fread(header, 1, 8, file) != 8) break;
        const uint32_t size = Le32(header + 4);
        const long start = std::ftell(file);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (size < 16 || std::fread(fmt, 1, 16, file) != 16) {
                *error = "its format chunk is too short";
                return false;
            }
            info->FormatTag = Le16(fmt);
            info->Channels = Le16(fmt + 2);
            info->SamplesPerSec = Le32(fmt + 4);
            info->BitsPerSample = Le16(fmt + 14);
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!haveFormat) {
                *error = "its sample data come before its format chunk";
                return false;
            }
            info->DataOffset = start;
            info->AnnouncedBytes = size;
            const long present = fileLength - start;
            info->DataBytes = present < 0 ? 0 : (static_cast<uint64_t>(present) < size ? static_cast<uint32_t>(present) : size);
            return std::fseek(file, start, SEEK_SET) == 0;
        }
        const long next = start + static_cast<long>(size) + static_cast<long>(size & 1);
        if (next > fileLength || std::fseek(file, next, SEEK_SET) != 0) break;
    }
    *error = haveFormat ? "it has no data chunk" : "it has no format chunk";
    return false;
}

std::string DescribeWavFormat(const WavFileInfo& info) {
    std::string text = std::to_string(info.SamplesPerSec) + " Hz, " + std::to_string(info.Channels) +
                       (info.Channels == 1 ? " channel, " : " channels, ") +
                       std::to_string(info.BitsPerSample) + "-bit ";
    if (info.FormatTag == WAVE_FORMAT_PCM) return text + "PCM";
    char tag[32];
    std::snprintf(tag, sizeof tag, "format tag 0x%04X", info.FormatTag);
    return text + "audio (" + tag + ")";
}

bool WriteWavHeader(FILE* file, const WAVEFORMATEX& format, uint32_t dataBytes) {
    unsigned char h[44];
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, 36 + dataBytes + (dataBytes & 1));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, format.wFormatTag);
    Put16(h + 22, format.nChannels);
    Put32(h + 24, format.nSamplesPerSec);
    Put32(h + 28, format.nAvgBytesPerSec);
    Put16(h + 32, format.nBlockAlign);
    Put16(h + 34, format.wBitsPerSample);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, dataBytes);
    return std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(h, 1, 44, file) == 44;
}
