// Reading a request's query string: percent-decoding, parameters, FDSN times and the
// SEED code lists (NET, STA, LOC, CHA with wildcards) the services take.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using QueryParameters = std::vector<std::pair<std::string, std::string>>;

// Splits "a=1&b=2" into decoded pairs; false with a reason for a malformed query
// (bad percent escape, a control character, a parameter without '=', too many).
bool ParseQuery(const std::string& query, QueryParameters* out, std::string* reason);

// FDSN time: YYYY-MM-DD, or YYYY-MM-DDTHH:MM:SS with an optional fraction of up to 9
// digits and an optional "Z". Nanoseconds since 1970, UTC; false when malformed or out
// of range (years 1900 to 2200: nanoseconds since 1970 run out in 2262).
bool ParseFdsnTime(const std::string& text, int64_t* ns);
// "2026-12-12T10:00:00.000000Z"-style text for a time.
std::string FormatFdsnTime(int64_t ns);

// A comma-separated list of codes with '*' and '?' wildcards. Each code is letters,
// digits and wildcards, up to maxLength characters; "--" stands for the empty location.
// False when any code is malformed (empty, too long, other characters).
bool ParseCodeList(const std::string& text, size_t maxLength, bool location,
                   std::vector<std::string>* patterns);
// True when a code matches one of the patterns (an empty list matches everything).
bool CodeMatches(const std::vector<std::string>& patterns, const std::string& code);
