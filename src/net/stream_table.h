// The streams the ring holds, as the server thread has seen them, for CAT and INFO.
// Server thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct StreamEntry {
    std::string Id, Network, Station, Location, Channel;
    uint64_t FirstSequence = 0, LastSequence = 0;
    int64_t BeginNs = 0, EndNs = 0;
};

// Looks at the packets appended since the last call (at the first call, at most the
// newest 65536 the ring holds).
void StreamTableUpdate();
const std::vector<StreamEntry>& StreamTable();
void StreamTableClear();
// Splits "NET.STA.LOC.CHA"; false when it has not four parts.
bool SplitStreamId(const char* id, std::string* net, std::string* sta, std::string* loc, std::string* cha);
// "YYYY/MM/DD hh:mm:ss.ffff" (UTC), the way SeedLink's INFO writes times.
std::string SlInfoTime(int64_t ns);
