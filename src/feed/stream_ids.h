// Stream identifiers NET.STA.LOC.CHA: one per active channel slot, from the station
// names of the configuration, the network code given to the host and an optional map
// file. A code that a data centre would refuse never reaches a record.
#pragma once
#include <string>

#include "config/configuration_record.h"

struct StreamCode {
    char Network[3];   // 1-2 of A-Z 0-9
    char Station[6];   // 1-5 of A-Z 0-9
    char Location[3];  // 0-2 of A-Z 0-9
    char Channel[4];   // 3 of A-Z 0-9
};

// "NET.STA.LOC.CHA" (the location may be empty: "XX.ABC..EHZ").
std::string StreamText(const StreamCode& code);
bool ParseStreamText(const char* text, StreamCode* out, std::string* error);
bool CheckNetworkCode(const char* network, std::string* error);
// EHZ at 44100/512 and 44100/256 Hz, DHZ at 44100/128 Hz.
const char* ChannelCodeForRateFactor(int rateFactor);

// The map file: lines "CHANNEL NET.STA.LOC.CHA" (channel numbers 1-16 as the operator
// sees them), '#' starts a comment. `mapped[i]` tells which slots it names.
bool ReadStreamMap(const char* path, StreamCode codes[CHANNEL_SLOTS], bool mapped[CHANNEL_SLOTS],
                   std::string* error);

// The code of every active slot of the configuration; false with a message naming the
// slot when a code is invalid or two active slots would share one stream.
bool DeriveStreamCodes(const ConfigurationRecord& config, const char* network, const char* mapPath,
                       StreamCode codes[CHANNEL_SLOTS], std::string* error);
