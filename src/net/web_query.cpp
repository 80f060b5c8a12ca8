// Query strings come from anyone who can reach the port: everything is checked here, and
// nothing that is decoded ever becomes part of a file name.
#include "net/web_query.h"

#include "platform/clock.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace {

constexpr size_t MAX_PARAMETERS = 32;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Decode(const std::string& in, std::string* out) {
    out->clear();
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '+') c = ' ';
        else if (c == '%') {
            if (i + 2 >= in.size()) return false;
            const int hi = HexValue(in[i + 1]);
            const int lo = HexValue(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
        out->push_back(c);
    }
    return true;
}

// Reads exactly n digits at text[*pos].
bool Digits(const std::string& text, size_t* pos, int n, int* value) {
    if (*pos + n > text.size()) return false;
    int v = 0;
    for (int k = 0; k < n; ++k) {
        const char c = text[*pos + k];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *pos += n;
    *value = v;
    return true;
}

bool Expect(const std::string& text, size_t* pos, char c) {
    if (*pos >= text.size() || text[*pos] != c) return false;
    ++*pos;
    return true;
}

bool WildcardMatch(const char* p, const char* s) {
    for (; *p; ++p, ++s) {
        if (*p == '*') {
            for (const char* t = s;; ++t) {
                if (WildcardMatch(p + 1, t)) return true;
                if (!*t) return false;
            }
        }
        if (!*s || (*p != '?' && toupper(static_cast<unsigned char>(*p)) != toupper(static_cast<unsigned char>(*s))))
            return false;
    }
    return *s == '\0';
}

}  // namespace

bool ParseQuery(const std::string& query, QueryParameters* out, std::string* reason) {
    out->clear();
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string part = query.substr(start, end - start);
        start = end + 1;
        if (part.empty()) {
            if (end == query.size()) break;
            continue;
        }
        const size_t eq = part.find('=');
        if (eq == std::string::npos) {
            *reason = "parameter without a value: " + part.substr(0, 40);
            return false;
        }
        std::string key, value;
        if (!Decode(part.substr(0, eq), &key) || !Decode(part.substr(eq + 1), &value)) {
            *reason = "malformed percent escape or control character in the query";
            return false;
        }
        if (out->size() >= MAX_PARAMETERS) {
            *reason = "too many parameters";
            return false;
        }
        out->emplace_back(key, value);
        if (end == query.size()) break;
    }
    return true;
}

bool ParseFdsnTime(const std::string& text, int64_t* ns) {
    size_t pos = 0;
    int year, month, day, hour = 0, minute = 0, second = 0;
    if (!Digits(text, &pos, 4, &year) || !Expect(text, &pos, '-') || !Digits(text, &pos, 2, &month) ||
        !Expect(text, &pos, '-') || !Digits(text, &pos, 2, &day))
        return false;
    int64_t fraction = 0;
    if (pos < text.size()) {
        if (!Expect(text, &pos, 'T') || !Digits(text, &pos, 2, &hour) || !Expect(text, &pos, ':') ||
            !Digits(text, &pos, 2, &minute) || !Expect(text, &pos, ':') || !Digits(text, &pos, 2, &second))
            return false;
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            int digits = 0;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                if (++digits > 9) return false;
                fraction = fraction * 10 + (text[pos] - '0');
                ++pos;
            }
            if (digits == 0) return false;
            for (int k = digits; k < 9; ++k) fraction *= 10;
        }
        if (pos < text.size() && text[pos] == 'Z') ++pos;
        if (pos != text.size()) return false;
    }
    if (year < 1900 || year > 2200 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 59)
        return false;
    const int64_t seconds = DaysSinceEpoch(year, month, day) * 86400 +
                            hour * 3600 + minute * 60 + second;
    *ns = seconds * 1000000000 + fraction;
    return true;
}

std::string FormatFdsnTime(int64_t ns) {
    int64_t seconds = ns / 1000000000;
    int64_t rest = ns % 1000000000;
    if (rest < 0) {
        rest += 1000000000;
        --seconds;
    }
    const time_t t = static_cast<time_t>(seconds);
    struct tm utc;
    gmtime_r(&t, &utc);
    char text[48];
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", utc.tm_year + 1900, utc.tm_mon + 1,
             utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(rest / 1000));
    return text;
}

bool ParseCodeList(const std::string& text, size_t maxLength, bool location,
                   std::vector<std::string>* patterns) {
    patterns->clear();
    size_t start = 0;
    for (;;) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string code = text.substr(start, end - start);
        if (location && code == "--") code.clear();
        else {
            if (code.empty() || code.size() > maxLength) return false;
            for (char c : code)
                if (!isalnum(static_cast<unsigned char>(c)) && c != '*' && c != '?') return false;
        }
        patterns->push_back(code);
        if (end == text.size()) break;
        start = end + 1;
    }
    return true;
}

bool CodeMatches(const std::vector<std::string>& patterns, const std::string& code) {
    if (patterns.empty()) return true;
    for (const std::string& p : patterns)
        if (WildcardMatch(p.c_str(), code.c_str())) return true;
    return false;
}
