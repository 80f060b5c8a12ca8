#include "net/server_status.h"

#include <cstdio>

#include "net/client_list.h"
#include "net/stream_table.h"

namespace {
std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\', out += c;
        else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else out += c;
    }
    return out + "\"";
}
}  // namespace

std::string ServerClientsJson() {
    std::string out = "[";
    bool first = true;
    for (const ClientRecord& c : ClientListSnapshot()) {
        if (!first) out += ",";
        first = false;
        char nums[160];
        snprintf(nums, sizeof nums, ",\"sent_records\":%llu,\"sent_bytes\":%llu,\"streaming\":%s}",
                 static_cast<unsigned long long>(c.SentRecords), static_cast<unsigned long long>(c.SentBytes),
                 c.Streaming ? "true" : "false");
        out += "{\"address\":" + JsonString(c.Address) + ",\"protocol\":" + JsonString(c.Protocol) +
               ",\"since\":" + JsonString(SlInfoTime(c.SinceNs)) + nums;
    }
    return out + "]";
}
