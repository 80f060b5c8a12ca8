#include "feed/stream_ids.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

bool CodeCharacters(const std::string& text) {
    for (char c : text)
        if (!(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9')) return false;
    return true;
}

bool CheckPart(const std::string& text, size_t least, size_t most, const char* what,
               std::string* error) {
    if (text.size() < least || text.size() > most || !CodeCharacters(text)) {
        if (error) {
            *error = std::string("invalid ") + what + " code '" + text + "': " +
                     (least == most ? std::to_string(least) : std::to_string(least) + " to " + std::to_string(most)) +
                     " characters A-Z or 0-9";
        }
        return false;
    }
    return true;
}

}  // namespace

std::string StreamText(const StreamCode& code) {
    return std::string(code.Network) + "." + code.Station + "." + code.Location + "." + code.Channel;
}

bool CheckNetworkCode(const char* network, std::string* error) {
    return CheckPart(network, 1, 2, "network", error);
}

bool ParseStreamText(const char* text, StreamCode* out, std::string* error) {
    std::string parts[4];
    int n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '.') {
            if (++n > 3) break;
        } else {
            parts[n] += *p;
        }
    }
    if (n != 3) {
        if (error) *error = std::string("'") + text + "' is not NET.STA.LOC.CHA";
        return false;
    }
    if (!CheckPart(parts[0], 1, 2, "network", error) || !CheckPart(parts[1], 1, 5, "station", error) ||
        !CheckPart(parts[2], 0, 2, "location", error) || !CheckPart(parts[3], 3, 3, "channel", error))
        return false;
    StreamCode c{};
    strcpy(c.Network, parts[0].c_str());
    strcpy(c.Station, parts[1].c_str());
    strcpy(c.Location, parts[2].c_str());
    strcpy(c.Channel, parts[3].c_str());
    *out = c;
    return true;
}

const char* ChannelCodeForRateFactor(int rateFactor) { return rateFactor >= 4 ? "DHZ" : "EHZ"; }

bool ReadStreamMap(const char* path, StreamCode codes[CHANNEL_SLOTS], bool mapped[CHANNEL_SLOTS],
                   std::string* error) {
    for (int i = 0; i < CHANNEL_SLOTS; ++i) mapped[i] = false;
    std::ifstream in(path);
    if (!in) {
        if (error) *error = std::string(path) + ": cannot read the stream map";
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string where = std::string(path) + ":" + std::to_string(number) + ": ";
        if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string channel, stream, extra;
        if (!(words >> channel)) continue;
        char* end = nullptr;
        long slot = strtol(channel.c_str(), &end, 10);
        if (!(words >> stream) || (words >> extra) || *end != '\0' || slot < 1 || slot > CHANNEL_SLOTS) {
            if (error) *error = where + "expected 'CHANNEL NET.STA.LOC.CHA' with CHANNEL 1 to 16";
            return false;
        }
        std::string why;
        if (!ParseStreamText(stream.c_str(), &codes[slot - 1], &why)) {
            if (error) *error = where + why;
            return false;
        }
        if (mapped[slot - 1]) {
            if (error) *error = where + "channel " + channel + " is mapped twice";
            return false;
        }
        mapped[slot - 1] = true;
    }
    return true;
}

bool DeriveStreamCodes(const ConfigurationRecord& config, const char* network, const char* mapPath,
                       StreamCode codes[CHANNEL_SLOTS], std::string* error) {
    if (!CheckNetworkCode(network, error)) return false;
    StreamCode mappedCodes[CHANNEL_SLOTS];
    bool mapped[CHANNEL_SLOTS] = {};
    if (mapPath && *mapPath && !ReadStreamMap(mapPath, mappedCodes, mapped, error)) return false;
    for (int slot = 0; slot < CHANNEL_SLOTS; ++slot) {
        codes[slot] = StreamCode{};
        if (slot >= config.ChannelSlotCount || config.ChannelActive[slot] != slot + 1) continue;
        if (mapped[slot]) {
            codes[slot] = mappedCodes[slot];
        } else {
            std::string station;
            for (size_t i = 0; i < sizeof config.StationNames[slot] && config.StationNames[slot][i]; ++i)
                station += static_cast<char>(toupper(static_cast<unsigned char>(config.StationNames[slot][i])));
            std::string why;
            if (!CheckPart(station, 1, 5, "station", &why)) {
                if (error) *error = "channel " + std::to_string(slot + 1) + ": " + why +
                                    " (name the stream in a --stream-map file)";
                return false;
            }
            strcpy(codes[slot].Network, network);
            strcpy(codes[slot].Station, station.c_str());
            strcpy(codes[slot].Channel, ChannelCodeForRateFactor(config.RateFactor));
        }
        for (int other = 0; other < slot; ++other) {
            if (codes[other].Channel[0] && StreamText(codes[other]) == StreamText(codes[slot])) {
                if (error) *error = "channels " + std::to_string(other + 1) + " and " + std::to_string(slot + 1) +
                                    " would both be " + StreamText(codes[slot]) +
                                    " (give them distinct streams in a --stream-map file)";
                return false;
            }
        }
    }
    return true;
}
