#include "net/seedlink_info.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "net/client_list.h"
#include "net/seedlink_session.h"
#include "net/stream_table.h"

namespace {

constexpr int DATA_OFFSET = 64;  // fixed header (48) + blockette 1000 (8) + padding
constexpr int TEXT_PER_RECORD = RING_RECORD_BYTES - DATA_OFFSET;

void Put16(uint8_t* p, unsigned v) { p[0] = static_cast<uint8_t>(v >> 8), p[1] = static_cast<uint8_t>(v); }

// One 512-byte miniSEED log record holding a piece of text (ASCII encoding).
void LogRecord(const std::string& text, int number, uint8_t rec[RING_RECORD_BYTES]) {
    for (int i = 0; i < RING_RECORD_BYTES; ++i) rec[i] = 0;
    char head[21];
    snprintf(head, sizeof head, "%06dD INFO   LOG  ", number % 1000000);  // seq, quality, sta, loc, cha
    for (int i = 0; i < 20; ++i) rec[i] = static_cast<uint8_t>(head[i]);
    rec[18] = rec[19] = ' ';  // network
    time_t now = time(nullptr);
    struct tm t;
    gmtime_r(&now, &t);
    Put16(rec + 20, static_cast<unsigned>(t.tm_year + 1900));
    Put16(rec + 22, static_cast<unsigned>(t.tm_yday + 1));
    rec[24] = static_cast<uint8_t>(t.tm_hour), rec[25] = static_cast<uint8_t>(t.tm_min);
    rec[26] = static_cast<uint8_t>(t.tm_sec);
    Put16(rec + 30, static_cast<unsigned>(text.size()));  // samples: characters
    rec[39] = 1;                                           // one blockette
    Put16(rec + 44, DATA_OFFSET);
    Put16(rec + 46, 48);
    Put16(rec + 48, 1000);
    rec[52] = 0;  // ASCII text
    rec[53] = 1;  // big-endian
    rec[54] = 9;  // 2^9 = 512 bytes
    for (size_t i = 0; i < text.size(); ++i) rec[DATA_OFFSET + i] = static_cast<uint8_t>(text[i]);
}

std::string Attr(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

std::string Hex(uint64_t ringSequence) {
    char b[8];
    snprintf(b, sizeof b, "%06X", SlSequence24(ringSequence));
    return b;
}

const char* const ROOT_OPEN =
    "<?xml version=\"1.0\"?>\n<seedlink software=\"SeedLink v3.1 (ORVEX station)\" "
    "organization=\"ORVEX seismic acquisition station\"";

}  // namespace

void SlInfoPackets(const std::string& xml, std::vector<std::string>* replies) {
    int number = 1;
    for (size_t at = 0; at < xml.size() || at == 0; at += TEXT_PER_RECORD) {
        std::string piece = xml.substr(at, TEXT_PER_RECORD);
        bool last = at + TEXT_PER_RECORD >= xml.size();
        uint8_t rec[RING_RECORD_BYTES];
        LogRecord(piece, number++, rec);
        std::string packet = last ? "SLINFO  " : "SLINFO *";
        packet.append(reinterpret_cast<const char*>(rec), RING_RECORD_BYTES);
        replies->push_back(std::move(packet));
        if (last) break;
    }
}

bool SlInfoReply(const SlSession& s, const std::string& level, std::vector<std::string>* replies) {
    const std::vector<StreamEntry>& streams = StreamTable();
    std::string xml = ROOT_OPEN;
    xml += " started=\"" + SlInfoTime(s.ConnectedNs) + "\"";
    // Stations in the order their first stream appeared.
    std::vector<size_t> firsts;
    for (size_t i = 0; i < streams.size(); ++i) {
        bool seen = false;
        for (size_t j : firsts) seen = seen || (streams[j].Network == streams[i].Network && streams[j].Station == streams[i].Station);
        if (!seen) firsts.push_back(i);
    }
    auto stationOpen = [&](size_t i, bool selfClose) {
        uint64_t first = UINT64_MAX, last = 0;
        for (const StreamEntry& e : streams)
            if (e.Network == streams[i].Network && e.Station == streams[i].Station) {
                if (e.FirstSequence < first) first = e.FirstSequence;
                if (e.LastSequence > last) last = e.LastSequence;
            }
        return "  <station name=\"" + Attr(streams[i].Station) + "\" network=\"" + Attr(streams[i].Network) +
               "\" description=\"ORVEX station " + Attr(streams[i].Station) + "\" begin_seq=\"" + Hex(first) +
               "\" end_seq=\"" + Hex(last + 1) + "\" stream_check=\"enabled\"" + (selfClose ? "/>\n" : ">\n");
    };
    if (level == "ID") {
        xml += "/>\n";
    } else if (level == "CAPABILITIES") {
        xml += ">\n";
        for (const char* cap : {"dialup", "multistation", "window-extraction", "info:id", "info:capabilities",
                                "info:stations", "info:streams", "info:connections"})
            xml += std::string("  <capability name=\"") + cap + "\"/>\n";
        xml += "</seedlink>\n";
    } else if (level == "STATIONS" || level == "STREAMS") {
        xml += ">\n";
        for (size_t i : firsts) {
            bool withStreams = level == "STREAMS";
            xml += stationOpen(i, !withStreams);
            if (!withStreams) continue;
            for (const StreamEntry& e : streams) {
                if (e.Network != streams[i].Network || e.Station != streams[i].Station) continue;
                xml += "    <stream location=\"" + Attr(e.Location) + "\" seedname=\"" + Attr(e.Channel) +
                       "\" type=\"D\" begin_time=\"" + SlInfoTime(e.BeginNs) + "\" end_time=\"" + SlInfoTime(e.EndNs) +
                       "\" begin_recno=\"" + Hex(e.FirstSequence) + "\" end_recno=\"" + Hex(e.LastSequence + 1) +
                       "\" gap_check=\"disabled\" gap_treshold=\"0\"/>\n";
            }
            xml += "  </station>\n";
        }
        xml += "</seedlink>\n";
    } else if (level == "CONNECTIONS") {
        if (!s.Trusted) return false;  // other clients' addresses are for the station's own host
        xml += ">\n";
        std::vector<ClientRecord> clients = ClientListSnapshot();
        for (const ClientRecord& c : clients) {
            std::string host = c.Address, port;
            size_t colon = host.rfind(':');
            if (colon != std::string::npos) port = host.substr(colon + 1), host.erase(colon);
            char nums[200];
            snprintf(nums, sizeof nums, "\" txcount=\"%llu\" totBytes=\"%llu\" current_seq=\"%s\" realtime=\"%s\"",
                     static_cast<unsigned long long>(c.SentRecords), static_cast<unsigned long long>(c.SentBytes),
                     c.LastSequence == UINT64_MAX ? "" : Hex(c.LastSequence).c_str(), c.Streaming ? "yes" : "no");
            xml += "  <connection host=\"" + Attr(host) + "\" port=\"" + Attr(port) + "\" ctime=\"" +
                   SlInfoTime(c.SinceNs) + "\" protocol=\"" + Attr(c.Protocol) + nums + "/>\n";
        }
        xml += "</seedlink>\n";
    } else {
        return false;
    }
    SlInfoPackets(xml, replies);
    return true;
}
