// INFO answers: XML text carried in miniSEED log records behind "SLINFO" headers.
#pragma once
#include <string>
#include <vector>

struct SlSession;

// Appends the SLINFO packets for a level (ID, CAPABILITIES, STATIONS, STREAMS,
// CONNECTIONS); false for a level this server does not give.
bool SlInfoReply(const SlSession& s, const std::string& level, std::vector<std::string>* replies);
// Cuts XML text into SLINFO packets ("SLINFO *" on all but the last, "SLINFO  " on it).
void SlInfoPackets(const std::string& xml, std::vector<std::string>* replies);
