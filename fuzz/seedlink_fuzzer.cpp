// SeedLink commands from a client are untrusted: any bytes, split into lines as the TCP
// transport splits them, go through one session on a small ring with a few packets, and
// the session's packets are collected after each line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "feed/packet_ring.h"
#include "net/seedlink_session.h"
#include "net/stream_table.h"

namespace {
bool OpenRing() {
    char pattern[] = "/tmp/orvex-slfuzz-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    std::string error;
    if (!RingOpen((std::string(pattern) + "/ring").c_str(), 64, &error)) abort();
    uint8_t record[RING_RECORD_BYTES] = {};
    for (int n = 0; n < 80; ++n) {
        const char* id = n % 2 ? "XX.ORV..EHZ" : "XX.OTH.00.DHZ";
        int64_t t = (1765000000LL + n) * 1000000000LL;
        RingAppend(id, t, t + 1000000000LL, record);
    }
    StreamTableUpdate();
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = OpenRing();
    (void)ready;
    SlSession s;
    std::string line;
    std::vector<std::string> replies, packets;
    for (size_t i = 0; i <= size; ++i) {
        char c = i < size ? static_cast<char>(data[i]) : '\n';
        if (c != '\r' && c != '\n') {
            if (line.size() < SL_MAX_COMMAND_BYTES + 8) line += c;
            continue;
        }
        if (line.empty()) continue;
        replies.clear();
        SlAction a = SlHandleCommand(&s, line, &replies);
        line.clear();
        bool finished = false;
        packets.clear();
        SlCollectPackets(&s, 16, 256, &packets, &finished);
        for (const std::string& p : packets)
            if (p.size() != SL_PACKET_BYTES) abort();
        if (a == SL_CLOSE || finished) break;
    }
    return 0;
}
