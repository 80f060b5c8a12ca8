// libFuzzer target: any bytes as a WAV file, read the two ways the station reads one: the
// header reader of a wav: capture source, and the playback file of the alarm and the
// About sound (opened, read to its end one buffer at a time, closed).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "platform/backends/wave_file.h"
#include "platform/paths.h"

namespace {

const std::string& ScratchFile() {
    static const std::string path = "/tmp/orvex-wav-fuzz-" + std::to_string(getpid()) + ".wav";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> bytes(data, data + size);
    bytes.push_back('\0');
    if (FILE* file = fmemopen(bytes.data(), size > 0 ? size : 1, "r")) {
        WavFileInfo info;
        std::string error;
        if (ReadWavHeader(file, &info, &error)) {
            if (info.DataOffset < 12 || static_cast<uint64_t>(info.DataOffset) + info.DataBytes > size) __builtin_trap();
            DescribeWavFormat(info);
        }
        std::fclose(file);
    }

    FILE* scratch = std::fopen(ScratchFile().c_str(), "wb");
    if (scratch == nullptr) return 0;
    std::fwrite(data, 1, size, scratch);
    std::fclose(scratch);
    static std::vector<char> block(POOL_BUFFER_BYTES);
    WAVEHDR header{};
    header.lpData = block.data();
    header.dwBufferLength = POOL_BUFFER_BYTES;
    if (PlayFile(PLAY_OPEN, ScratchFile().c_str(), nullptr) == ENGINE_OK) {
        // Every read takes at least one byte of the file or ends the playback.
        for (size_t reads = 0; PlayFile(PLAY_READ, nullptr, &header) == ENGINE_OK; ++reads) {
            if (header.dwBufferLength == 0 || header.dwBufferLength > POOL_BUFFER_BYTES || reads > size) __builtin_trap();
        }
    }
    PlayFile(PLAY_CLOSE, nullptr, nullptr);
    return 0;
}
