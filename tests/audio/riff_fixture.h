// Small RIFF files for the audio tests, chunk by chunk, so a test can build exactly the
// malformed file it needs.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Bytes = std::vector<unsigned char>;

inline void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

struct Chunk {
    std::string Id;
    Bytes Data;
};

// The fmt chunk's data: 16 bytes, or 18 with the extra-size field.
inline Chunk FormatChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, bool withExtra = true) {
    Bytes b;
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, rate * align);
    Put16(b, align);
    Put16(b, bits);
    if (withExtra) Put16(b, 0);
    return {"fmt ", b};
}

// Sample bytes whose value tells their position: byte i holds (i * 7 + i / 256) & 0xFF.
inline Bytes Pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>((i * 7 + i / 256) & 0xFF);
    return b;
}

inline Chunk DataChunk(const Bytes& samples) { return {"data", samples}; }

inline Bytes RiffFile(const std::vector<Chunk>& chunks, const char* form = "WAVE", const char* outer = "RIFF") {
    Bytes body(form, form + 4);
    for (const Chunk& c : chunks) {
        body.insert(body.end(), c.Id.begin(), c.Id.end());
        Put32(body, static_cast<uint32_t>(c.Data.size()));
        body.insert(body.end(), c.Data.begin(), c.Data.end());
        if (c.Data.size() & 1) body.push_back(0);
    }
    Bytes file(outer, outer + 4);
    Put32(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline Bytes ReadBytes(const std::string& path) {
    Bytes b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return b;
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
    return b;
}

// A line-input WAV file (44100 Hz, stereo, 16-bit) holding the given sample bytes.
inline void WriteLineWav(const std::string& path, const Bytes& samples) {
    WriteBytes(path, RiffFile({FormatChunk(1, 2, 44100, 16), DataChunk(samples)}));
}

// A fresh directory for one test program's files.
inline std::string ScratchDirectory(const char* name) {
    std::string dir = std::string("/tmp/orvex-") + name + "-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0777);
    return dir;
}
