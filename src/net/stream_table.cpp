#include "net/stream_table.h"

#include <cstdio>
#include <ctime>

#include "feed/packet_ring.h"

namespace {
std::vector<StreamEntry> Streams;
bool Started = false;
uint64_t Scanned = 0;
}  // namespace

bool SplitStreamId(const char* id, std::string* net, std::string* sta, std::string* loc, std::string* cha) {
    std::string parts[4];
    int n = 0;
    for (const char* p = id; *p; ++p) {
        if (*p == '.') {
            if (++n > 3) return false;
        } else {
            parts[n] += *p;
        }
    }
    if (n != 3) return false;
    *net = parts[0], *sta = parts[1], *loc = parts[2], *cha = parts[3];
    return true;
}

void StreamTableUpdate() {
    if (!RingIsOpen()) return;
    uint64_t next = RingNextSequence(), oldest = RingOldestSequence();
    if (!Started) {
        Started = true;
        Scanned = next > 65536 ? next - 65536 : 0;
    }
    if (Scanned < oldest) Scanned = oldest;
    if (Scanned > next) Scanned = next;  // the ring was replaced by a shorter one
    RingPacket p;
    for (; Scanned < next; ++Scanned) {
        if (!RingRead(Scanned, &p)) continue;
        p.StreamId[RING_STREAM_ID_BYTES - 1] = 0;
        StreamEntry* e = nullptr;
        for (StreamEntry& s : Streams)
            if (s.Id == p.StreamId) e = &s;
        if (!e) {
            StreamEntry s;
            if (!SplitStreamId(p.StreamId, &s.Network, &s.Station, &s.Location, &s.Channel)) continue;
            s.Id = p.StreamId;
            s.FirstSequence = p.Sequence;
            s.BeginNs = p.StartNs;
            Streams.push_back(s);
            e = &Streams.back();
        }
        e->LastSequence = p.Sequence;
        e->EndNs = p.EndNs;
    }
    // What scrolled out of the ring is no longer offered; the oldest packet's time is
    // close enough as the new beginning for INFO.
    RingPacket q;
    bool haveOldest = false;
    for (StreamEntry& s : Streams) {
        if (s.FirstSequence >= oldest) continue;
        if (!haveOldest && !RingRead(oldest, &q)) break;
        haveOldest = true;
        s.FirstSequence = oldest;
        s.BeginNs = q.StartNs;
    }
}

const std::vector<StreamEntry>& StreamTable() { return Streams; }

void StreamTableClear() {
    Streams.clear();
    Started = false;
    Scanned = 0;
}

std::string SlInfoTime(int64_t ns) {
    time_t secs = static_cast<time_t>(ns >= 0 ? ns / 1000000000 : (ns - 999999999) / 1000000000);
    int64_t frac = ns - static_cast<int64_t>(secs) * 1000000000;
    struct tm t;
    gmtime_r(&secs, &t);
    char buf[64];
    snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d.%04d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(frac / 100000));
    return buf;
}
