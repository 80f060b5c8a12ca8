#include "net/seedlink_session.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "net/seedlink_info.h"
#include "net/stream_table.h"

namespace {

const char* const OK = "OK\r\n";
const char* const ERROR = "ERROR\r\n";

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> w;
    std::string cur;
    for (char c : line) {
        if (c == ' ' || c == '\t') {
            if (!cur.empty()) w.push_back(cur), cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) w.push_back(cur);
    return w;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// Pattern with '?' wildcards against a code; the pattern is as long as the code.
bool Wild(const std::string& pattern, const std::string& code) {
    if (pattern.size() != code.size()) return false;
    for (size_t i = 0; i < code.size(); ++i)
        if (pattern[i] != '?' && pattern[i] != code[i]) return false;
    return true;
}

// Network and station codes: letters, digits and '?' (station up to 5, network up to 2).
bool ValidCode(const std::string& s, size_t maxLen) {
    if (s.empty() || s.size() > maxLen) return false;
    for (char c : s)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '?') return false;
    return true;
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
    for (const std::string& x : v)
        if (x == s) return true;
    return false;
}

SlStationRequest* Current(SlSession* s) {
    if (s->Stations.empty()) s->Stations.emplace_back();  // uni-station: everything
    return &s->Stations.back();
}

bool ParseHexSequence(const std::string& w, uint32_t* out) {
    if (w.empty() || w.size() > 6) return false;
    uint32_t v = 0;
    for (char c : w) {
        if (!isxdigit(static_cast<unsigned char>(c))) return false;
        v = v * 16 + static_cast<uint32_t>(isdigit(static_cast<unsigned char>(c)) ? c - '0' : (toupper(c) - 'A' + 10));
    }
    *out = v;
    return true;
}

// Where a DATA/FETCH request starts in the ring: the packet after the client's last,
// when the ring still holds it; else the first packet after the given time; else what
// comes next. A sequence the ring already dropped starts at the oldest packet held.
uint64_t ResolveStart(bool haveSeq, uint32_t seq24, bool haveTime, int64_t timeNs) {
    uint64_t oldest = RingOldestSequence(), next = RingNextSequence();
    if (haveSeq) {
        uint64_t ring;
        bool older = false;
        if (SlRingSequenceOf(seq24, oldest, next, &ring, &older)) return ring;
        if (older && !haveTime) return oldest;
    }
    if (haveTime) {
        uint64_t ring;
        if (RingFindFirstAfter(timeNs, &ring)) return ring;
    }
    return next;
}

SlAction StartStreaming(SlSession* s) {
    s->Phase = SL_STREAMING;
    uint64_t pos = RingNextSequence();
    for (SlStationRequest& r : s->Stations) {
        if (!r.HaveStart) r.HaveStart = true, r.StartSequence = pos;  // a station without DATA: real time
        if (r.StartSequence < pos) pos = r.StartSequence;
    }
    s->Position = pos;
    return SL_REPLY;
}

// DATA, FETCH and TIME: the start of the current station, or of everything in
// uni-station mode, where the command also ends the handshake.
SlAction StartCommand(SlSession* s, const std::vector<std::string>& w, std::vector<std::string>* replies) {
    const std::string cmd = Upper(w[0]);
    SlStationRequest* r = Current(s);
    SlStationRequest updated = *r;
    if (cmd == "TIME") {
        int64_t begin = 0, end = 0;
        if (w.size() < 2 || w.size() > 3 || !SlParseTime(w[1], &begin) || (w.size() == 3 && !SlParseTime(w[2], &end)) ||
            (w.size() == 3 && end <= begin)) {
            replies->push_back(ERROR);
            return SL_REPLY;
        }
        updated.HaveWindow = true;
        updated.BeginNs = begin;
        updated.EndNs = w.size() == 3 ? end : 0;
        updated.HaveStart = true;
        updated.StartSequence = ResolveStart(false, 0, true, begin);
    } else {
        uint32_t seq24 = 0;
        int64_t timeNs = 0;
        bool haveSeq = w.size() >= 2, haveTime = w.size() >= 3;
        if (w.size() > 3 || (haveSeq && !ParseHexSequence(w[1], &seq24)) || (haveTime && !SlParseTime(w[2], &timeNs))) {
            replies->push_back(ERROR);
            return SL_REPLY;
        }
        // Without a sequence or a time: from what comes next.
        updated.HaveStart = true;
        updated.StartSequence = ResolveStart(haveSeq, seq24, haveTime, timeNs);
        if (cmd == "FETCH") s->Dialup = true;
    }
    *r = updated;
    if (s->MultiStation) {
        replies->push_back(OK);
        return SL_REPLY;
    }
    return StartStreaming(s);
}

}  // namespace

bool SlRingSequenceOf(uint32_t seq24, uint64_t oldest, uint64_t next, uint64_t* ringSequence, bool* olderThanRing) {
    *olderThanRing = false;
    // How far below the head the wanted packet is, counted in the 24-bit space.
    uint32_t back = (SlSequence24(next) - seq24) & 0xFFFFFF;
    if (back > 0x7FFFFF) return false;  // "ahead" of the head: not from this ring
    if (back > next) return false;
    uint64_t ring = next - back;
    if (ring < oldest) {
        *olderThanRing = true;
        return false;
    }
    *ringSequence = ring;
    return true;
}

bool SlParseTime(const std::string& text, int64_t* ns) {
    int f[6] = {0, 0, 0, 0, 0, 0};
    int n = 0;
    size_t i = 0;
    int64_t fracNs = 0;
    while (n < 6) {
        if (i >= text.size() || !isdigit(static_cast<unsigned char>(text[i]))) return false;
        int64_t v = 0;
        int digits = 0;
        while (i < text.size() && isdigit(static_cast<unsigned char>(text[i]))) {
            if (++digits > 4) return false;
            v = v * 10 + (text[i++] - '0');
        }
        f[n++] = static_cast<int>(v);
        if (i == text.size()) break;
        if (n == 6 && text[i] == '.') {
            ++i;
            int64_t scale = 100000000;
            int digits2 = 0;
            while (i < text.size() && isdigit(static_cast<unsigned char>(text[i]))) {
                if (++digits2 > 9) return false;
                fracNs += (text[i++] - '0') * scale;
                scale /= 10;
            }
            if (digits2 == 0) return false;
            break;
        }
        if (text[i++] != ',') return false;
    }
    if (i != text.size() || n < 3) return false;  // SeedLink clients may leave out the time of day
    // Nanoseconds since 1970 in 64 bits reach the year 2262.
    if (f[0] < 1970 || f[0] > 2200 || f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > 31 || f[3] > 23 || f[4] > 59 ||
        f[5] > 60)
        return false;
    struct tm t = {};
    t.tm_year = f[0] - 1900, t.tm_mon = f[1] - 1, t.tm_mday = f[2];
    t.tm_hour = f[3], t.tm_min = f[4], t.tm_sec = f[5];
    time_t secs = timegm(&t);
    *ns = static_cast<int64_t>(secs) * 1000000000 + fracNs;
    return true;
}

bool SlParseSelector(const std::string& pattern, SlSelector* out) {
    SlSelector sel;
    std::string p = Upper(pattern);
    if (!p.empty() && p[0] == '!') sel.Negate = true, p.erase(0, 1);
    size_t dot = p.find('.');
    if (dot != std::string::npos) {
        std::string type = p.substr(dot + 1);
        if (type.size() != 1 || !strchr("DETCLM?", type[0])) return false;
        sel.Type = type[0] == '?' ? 0 : type[0];
        p.erase(dot);
    }
    if (p.size() == 5) {
        sel.Location = p.substr(0, 2);
        sel.Channel = p.substr(2);
    } else if (p.size() == 3) {
        sel.Channel = p;
    } else if (p.empty() && sel.Type) {
        sel.Channel = "???";
    } else {
        return false;
    }
    for (char c : sel.Location + sel.Channel)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '?' && c != '-') return false;
    *out = sel;
    return true;
}

bool SlStreamMatches(const SlStationRequest& r, const char* streamId) {
    std::string net, sta, loc, cha;
    if (!SplitStreamId(streamId, &net, &sta, &loc, &cha)) return false;
    // Codes are compared as the miniSEED header pads them.
    auto pad = [](std::string s, size_t n) {
        s.resize(n, ' ');
        return s;
    };
    if (!Wild(pad(r.Network, 2), pad(net, 2)) && !(r.Network == "??" || r.Network == "*")) return false;
    if (!Wild(pad(r.Station, 5), pad(sta, 5)) && !(r.Station == "?????" || r.Station == "*")) return false;
    bool anyPositive = false, positiveHit = false;
    for (const SlSelector& s : r.Selectors) {
        bool typeOk = s.Type == 0 || s.Type == 'D';  // the station's records are all data
        std::string selLoc = s.Location == "--" ? "  " : s.Location;
        bool hit = typeOk && Wild(s.Channel, pad(cha, 3)) && (selLoc.empty() || Wild(selLoc, pad(loc, 2)));
        if (s.Negate) {
            if (hit) return false;
        } else {
            anyPositive = true;
            positiveHit = positiveHit || hit;
        }
    }
    return !anyPositive || positiveHit;
}

SlAction SlHandleCommand(SlSession* s, const std::string& line, std::vector<std::string>* replies) {
    if (line.size() > SL_MAX_COMMAND_BYTES) {
        replies->push_back(ERROR);
        return SL_CLOSE;
    }
    for (char c : line) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F) {  // binary is not a command
            replies->push_back(ERROR);
            return SL_CLOSE;
        }
    }
    std::vector<std::string> w = Words(line);
    if (w.empty()) return SL_REPLY;
    const std::string cmd = Upper(w[0]);
    if (cmd == "BYE") return SL_CLOSE;
    if (cmd == "INFO") {
        if (w.size() != 2 || !SlInfoReply(*s, Upper(w[1]), replies)) replies->push_back(ERROR);
        return SL_REPLY;
    }
    if (s->Phase != SL_HANDSHAKE) return SL_REPLY;  // once data flows only INFO counts
    if (cmd == "HELLO") {
        replies->push_back(
            "SeedLink v3.1 (ORVEX station) :: SLPROTO:3.1 CAP EXTREPLY NSWILDCARD BATCH WS:13\r\n"
            "ORVEX seismic acquisition station\r\n");
    } else if (cmd == "CAT") {
        std::string text;
        std::vector<std::string> seen;
        for (const StreamEntry& e : StreamTable()) {
            std::string key = e.Network + " " + e.Station;
            if (Contains(seen, key)) continue;
            seen.push_back(key);
            char line2[64];
            snprintf(line2, sizeof line2, "%-2s %-5s %s\r\n", e.Network.c_str(), e.Station.c_str(), e.Station.c_str());
            text += line2;
        }
        replies->push_back(text + "END");
    } else if (cmd == "STATION") {
        if (w.size() < 2 || w.size() > 3 || static_cast<int>(s->Stations.size()) >= SL_MAX_STATIONS ||
            !ValidCode(w[1], 5) || (w.size() == 3 && !ValidCode(w[2], 2))) {
            replies->push_back(ERROR);
            return SL_REPLY;
        }
        if (!s->MultiStation) s->Stations.clear();  // selectors given before belong to uni-station mode
        s->MultiStation = true;
        SlStationRequest r;
        r.Station = Upper(w[1]);
        r.Network = w.size() == 3 ? Upper(w[2]) : "??";
        s->Stations.push_back(r);
        replies->push_back(OK);
    } else if (cmd == "SELECT") {
        SlStationRequest* r = Current(s);
        if (w.size() == 1) {
            r->Selectors.clear();  // no pattern: every stream again
            replies->push_back(OK);
            return SL_REPLY;
        }
        std::vector<SlSelector> added;
        for (size_t i = 1; i < w.size(); ++i) {
            SlSelector sel;
            if (!SlParseSelector(w[i], &sel) || r->Selectors.size() + added.size() >= SL_MAX_SELECTORS) {
                replies->push_back(ERROR);
                return SL_REPLY;
            }
            added.push_back(sel);
        }
        r->Selectors.insert(r->Selectors.end(), added.begin(), added.end());
        replies->push_back(OK);
    } else if (cmd == "DATA" || cmd == "FETCH" || cmd == "TIME") {
        return StartCommand(s, w, replies);
    } else if (cmd == "END") {
        Current(s);
        return StartStreaming(s);
    } else if (cmd == "BATCH") {
        replies->push_back(OK);  // replies are sent as they come anyway
    } else {
        replies->push_back(ERROR);
    }
    return SL_REPLY;
}

void SlCollectPackets(SlSession* s, int maxPackets, int maxScan, std::vector<std::string>* out, bool* finished) {
    *finished = false;
    if (s->Phase != SL_STREAMING || !RingIsOpen()) return;
    uint64_t oldest = RingOldestSequence(), next = RingNextSequence();
    if (s->Position < oldest) s->Position = oldest;  // fell behind the ring: skip on
    if (s->Position > next) s->Position = next;
    RingPacket p;
    int sent = 0;
    for (int scanned = 0; s->Position < next && sent < maxPackets && scanned < maxScan; ++scanned, ++s->Position) {
        if (!RingRead(s->Position, &p)) continue;
        p.StreamId[RING_STREAM_ID_BYTES - 1] = 0;
        bool want = false;
        for (SlStationRequest& r : s->Stations) {
            if (r.Finished || (r.HaveStart && p.Sequence < r.StartSequence) || !SlStreamMatches(r, p.StreamId)) continue;
            if (r.HaveWindow) {
                if (p.EndNs <= r.BeginNs) continue;
                if (r.EndNs != 0 && p.StartNs >= r.EndNs) {
                    if (!Contains(r.StreamsPastEnd, p.StreamId)) r.StreamsPastEnd.push_back(p.StreamId);
                    continue;
                }
                if (!Contains(r.StreamsInWindow, p.StreamId)) r.StreamsInWindow.push_back(p.StreamId);
            }
            want = true;
        }
        if (!want) continue;
        char header[9];
        snprintf(header, sizeof header, "SL%06X", SlSequence24(p.Sequence));
        std::string packet(header, 8);
        packet.append(reinterpret_cast<const char*>(p.Record), RING_RECORD_BYTES);
        out->push_back(std::move(packet));
        s->SentRecords++;
        s->SentBytes += SL_PACKET_BYTES;
        s->LastSentSequence = p.Sequence;
        ++sent;
    }
    // A closed time window ends once every stream seen inside it has passed its end.
    bool allDone = true, anyWindow = false;
    for (SlStationRequest& r : s->Stations) {
        if (r.HaveWindow && r.EndNs != 0 && !r.Finished) {
            anyWindow = true;
            bool done = !r.StreamsInWindow.empty();
            for (const std::string& id : r.StreamsInWindow) done = done && Contains(r.StreamsPastEnd, id);
            r.Finished = done;
        }
        if (!(r.HaveWindow && r.EndNs != 0 && r.Finished)) allDone = false;
    }
    if (anyWindow && allDone) *finished = true;
    if (s->Dialup && s->Position >= next) *finished = true;
    if (*finished) s->Phase = SL_FINISHED;
}
