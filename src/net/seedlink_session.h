// One SeedLink 3.1 session, independent of its transport (plain TCP or WebSocket): the
// handshake commands, the client's selection and its own position in the packet ring.
// Runs on the server thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "feed/packet_ring.h"

constexpr size_t SL_MAX_COMMAND_BYTES = 256;   // longer lines get ERROR and a close
constexpr int SL_MAX_STATIONS = 64;            // STATION commands per session
constexpr int SL_MAX_SELECTORS = 32;           // SELECT patterns per station
constexpr size_t SL_PACKET_BYTES = 8 + RING_RECORD_BYTES;

struct SlSelector {
    std::string Location;  // 2 characters, '?' matches any; "" when the pattern gave none
    std::string Channel;   // 3 characters, '?' matches any
    char Type = 0;         // 'D', 'E', ... or 0 for any
    bool Negate = false;
};

struct SlStationRequest {
    std::string Network = "??", Station = "?????";  // '?' wildcards; uni-station: all
    std::vector<SlSelector> Selectors;
    bool HaveStart = false;      // DATA/FETCH gave a sequence number or a time
    uint64_t StartSequence = 0;  // ring sequence of the first packet wanted
    bool HaveWindow = false;     // TIME begin [end]
    int64_t BeginNs = 0, EndNs = 0;  // EndNs 0: open end
    bool Finished = false;           // its time window is complete
    std::vector<std::string> StreamsPastEnd, StreamsInWindow;
};

enum SlPhase { SL_HANDSHAKE, SL_STREAMING, SL_FINISHED };

struct SlSession {
    SlPhase Phase = SL_HANDSHAKE;
    bool MultiStation = false;
    bool Dialup = false;   // FETCH: send what the ring holds, then END
    std::vector<SlStationRequest> Stations;
    uint64_t Position = 0;  // next ring sequence to look at
    bool Trusted = false;   // may ask for INFO CONNECTIONS (loopback clients)
    uint64_t SentRecords = 0, SentBytes = 0;
    uint64_t LastSentSequence = UINT64_MAX;
    std::string ClientAddress;
    int64_t ConnectedNs = 0;
};

// What the transport must do after a command.
enum SlAction { SL_REPLY, SL_CLOSE };

// Handles one command line (without its CR/LF). Each string appended to replies is one
// reply (one WebSocket message; written back to back on TCP).
SlAction SlHandleCommand(SlSession* s, const std::string& line, std::vector<std::string>* replies);

// Appends up to maxPackets packets ("SL" + 6 hex digits + record) that the session wants,
// looking at no more than maxScan ring packets. Sets *finished when a FETCH or a closed
// time window is complete ("END" must then be sent and the connection closed).
void SlCollectPackets(SlSession* s, int maxPackets, int maxScan, std::vector<std::string>* out,
                      bool* finished);

// The 24-bit SeedLink sequence of a ring sequence, and back: the ring packet with those
// low 24 bits nearest below the ring's head. False when the ring cannot hold it any
// more (*olderThanRing set) or never held it.
inline uint32_t SlSequence24(uint64_t ringSequence) { return static_cast<uint32_t>(ringSequence & 0xFFFFFF); }
bool SlRingSequenceOf(uint32_t seq24, uint64_t oldest, uint64_t next, uint64_t* ringSequence, bool* olderThanRing);

// "YYYY,MM,DD,hh,mm,ss[.ffff]" as SeedLink writes times; false when malformed.
bool SlParseTime(const std::string& text, int64_t* ns);
// Does a stream "NET.STA.LOC.CHA" (type 'D') pass a station request's filter?
bool SlStreamMatches(const SlStationRequest& r, const char* streamId);
// Parses a SELECT pattern ([!][LL]CCC[.T]); false when invalid.
bool SlParseSelector(const std::string& pattern, SlSelector* out);
