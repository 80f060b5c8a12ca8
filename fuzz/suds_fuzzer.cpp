// libFuzzer target: any bytes as a data file for orvex-suds: read back, then printed as
// "info" and "dump" print it. Every record listed lies inside the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "output/suds_reader.h"
#include "output/suds_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* sink = std::fopen("/dev/null", "w");
    SudsFileContents file;
    file.Bytes.assign(data, data + size);
    ParseSudsBytes(&file);
    for (const SudsRecordInfo& record : file.Records) {
        const uint64_t end = static_cast<uint64_t>(record.Offset) + 44 +
                             2ull * static_cast<uint64_t>(record.ChannelCount) * static_cast<uint64_t>(record.BlockSize);
        if (record.Offset < 0 || record.ChannelCount <= 0 || end > size) __builtin_trap();
    }
    PrintSudsInfo(sink, "fuzz", file);
    PrintSudsDump(sink, file);
    return 0;
}
