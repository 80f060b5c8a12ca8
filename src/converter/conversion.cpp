// The conversion itself. Its behaviour is part of the uno.inp format that operators'
// files rely on: keywords are searched one at a time in table order, a character that
// breaks a partial match is not compared with the keyword's start again, the first
// character after "=" always belongs to the value, and short look-aheads decide where a
// repeated section ends.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "converter/conversion.h"
#include "converter/orvexdll.h"
#include "platform/file_sync.h"
#include "platform/paths.h"

namespace {

constexpr int KEYWORD_BAND_LIMITS = 24;

bool IsTerminator(int c) { return c == ';' || c == ',' || c == ')' || c == '}'; }

// The input as a text-mode read sees it: CR LF is one line feed, a lone CR stays.
std::string TextModeBytes(std::string_view raw) {
    std::string text;
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text.push_back(raw[i]);
    }
    return text;
}

class Converter {
public:
    explicit Converter(std::string_view raw) : in_(TextModeBytes(raw)) {}

    std::string Run(int k, ConversionEnd* end) {
        // k: the keyword searched for
        int m = 0;  // its characters matched so far
        bool insideValue = false;
        for (;;) {
            const int c = Next();
            if (c == EOF) break;
            const char* keyword = KeywordAt(k);
            const int length = static_cast<int>(std::strlen(keyword));
            if (m >= length || c != static_cast<unsigned char>(keyword[m])) {
                m = 0;  // c is not tried against the keyword's first character again
                continue;
            }
            ++m;
            const int separator = Peek();
            if (m != length || (separator != '=' && separator != ' ' && separator != '{')) continue;

            const int parameter = k;
            ++k;
            m = 0;
            Next();
            if (separator != '=' && parameter != KEYWORD_BAND_LIMITS) {
                Next();  // a keyword without a value: the character after it goes too
                continue;
            }
            if (!ConvertValue(parameter)) {
                insideValue = true;
                break;
            }
            k = FollowingKeyword(k);
        }
        if (end != nullptr) *end = ConversionEnd{k, insideValue, lines_};
        return std::move(out_);
    }

private:
    int Next() { return pos_ < in_.size() ? static_cast<unsigned char>(in_[pos_++]) : EOF; }
    int Peek() const { return pos_ < in_.size() ? static_cast<unsigned char>(in_[pos_]) : EOF; }

    static const char* KeywordAt(int k) { return k < KEYWORD_COUNT ? KeywordTable[k] : ""; }

    // Whether `target` occurs among the next `limit` characters; consumes nothing.
    bool Ahead(char target, size_t limit) const {
        const size_t end = std::min(in_.size(), pos_ + limit);
        return std::memchr(in_.data() + pos_, target, end - pos_) != nullptr;
    }

    // Collects one value up to its terminator. The first character is taken whatever it
    // is when `takeFirst` is set. Returns false when the input ends first.
    bool Collect(bool takeFirst) {
        value_.clear();
        if (takeFirst) {
            const int c = Next();
            if (c == EOF) return false;
            Append(c);
        }
        for (;;) {
            const int c = Next();
            if (c == EOF) return false;
            if (IsTerminator(c)) {
                terminator_ = c;
                return true;
            }
            Append(c);
        }
    }

    void Append(int c) {
        if (value_.size() < CONVERTER_VALUE_LIMIT) value_.push_back(static_cast<char>(c));
    }

    void WriteLine(int parameter) {
        // The value is a C string to the rest of the station: it ends at a NUL byte.
        const std::string_view value(value_.c_str());
        char number[16];
        std::snprintf(number, sizeof number, "%d\t", parameter);
        out_ += number;
        if (IsTextKeyword(parameter)) {
            out_ += value;
        } else {
            std::snprintf(number, sizeof number, "%d", FindValueCode(value));
            out_ += number;
        }
        out_ += '\n';
        ++lines_;
    }

    // Writes the value of a recognised keyword; BandLimits= writes one line per list
    // element until "}". Returns false when the input ends inside a value.
    bool ConvertValue(int parameter) {
        if (!Collect(true)) return false;
        WriteLine(parameter);
        while (parameter == KEYWORD_BAND_LIMITS && terminator_ != '}') {
            if (!Collect(false)) return false;
            WriteLine(parameter);
        }
        return true;
    }

    // After a written line: where a repeated section goes on or ends.
    int FollowingKeyword(int k) const {
        switch (k) {
        case 75: return 100;                          // after the last LineLeft: subnets
        case 21: return Ahead('{', 29) ? 21 : 12;      // Spectral, or the next channel's Ch
        case 39: return Ahead('C', 9) ? 38 : 50;       // global list, else SoundCard
        case 127: return Ahead('C', 9) ? 126 : 127;    // subnet's first list, else RecorderSetting
        case 132: return Ahead('C', 9) ? 131 : 100;    // subnet's second list, else next Subnet
        default: return k;
        }
    }

    const std::string in_;
    size_t pos_ = 0;
    std::string value_;
    int terminator_ = 0;
    std::string out_;
    int lines_ = 0;
};

bool ReadWholeFile(FILE* file, std::string& text) {
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
    return std::ferror(file) == 0;
}

}  // namespace

bool ConversionComplete(const ConversionEnd& end) {
    return !end.InsideValue && end.SearchedKeyword == KEYWORD_NEXT_SUBNET;
}

std::string ConvertConfigurationText(std::string_view input, int firstKeyword, ConversionEnd* end) {
    return Converter(input).Run(std::clamp(firstKeyword, 0, KEYWORD_COUNT), end);
}

namespace {

ConvertResult Failed(ConversionReport* report, ConvertResult result, int error) {
    if (report != nullptr) {
        report->Result = result;
        report->SystemError = error;
    }
    return result;
}

}  // namespace

ConvertResult ConvertConfigurationFile(const char* inputPath, const char* outputPath,
                                       ConversionReport* report) {
    if (report != nullptr) *report = ConversionReport{};
    errno = 0;
    FILE* input = OpenStationFile(inputPath, "rb");
    if (input == nullptr) return Failed(report, CONVERT_NO_INPUT, errno);
    std::string text;
    const bool readOk = ReadWholeFile(input, text);
    const int readError = errno;
    std::fclose(input);
    if (!readOk) return Failed(report, CONVERT_NO_INPUT, readError);

    ConversionEnd end;
    const std::string converted = ConvertConfigurationText(text, 0, &end);
    if (report != nullptr) report->End = end;

    const std::string temporaryPath = std::string(outputPath) + ".tmp";
    errno = 0;
    FILE* output = OpenStationFile(temporaryPath.c_str(), "wb");
    if (output == nullptr) return Failed(report, CONVERT_WRITE_FAILED, errno);
    int error = 0;
    bool written = std::fwrite(converted.data(), 1, converted.size(), output) == converted.size();
    if (!written) error = errno;
    // On the disk before it replaces the old file: a power cut leaves one or the other.
    if (!SyncFile(output) && written) {
        written = false;
        error = errno;
    }
    if (std::fclose(output) != 0 && written) {
        written = false;
        error = errno;
    }
    const std::string temporaryHost = ResolvePath(temporaryPath.c_str());
    if (written && std::rename(temporaryHost.c_str(), ResolvePath(outputPath).c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        std::remove(temporaryHost.c_str());
        return Failed(report, CONVERT_WRITE_FAILED, error);
    }
    return CONVERT_OK;
}

std::string DescribeConversionProblem(const ConversionReport& report) {
    const std::string reason = report.SystemError != 0 ? std::strerror(report.SystemError) : "error de E/S";
    switch (report.Result) {
    case CONVERT_NO_INPUT:
        return "No se pudo leer c:\\rezu\\pni\\uno.inp (" + reason +
               "): no se convirtió nada y uno.pni quedó como estaba.";
    case CONVERT_WRITE_FAILED:
        return "No se pudo escribir c:\\rezu\\pni\\uno.pni (" + reason +
               "): uno.pni quedó como estaba.";
    case CONVERT_OK:
        break;
    }
    const ConversionEnd& end = report.End;
    if (ConversionComplete(end)) return {};
    const int k = end.SearchedKeyword;
    const std::string keyword = k < KEYWORD_COUNT ? KeywordTable[k] : "";
    std::string text = "La conversión terminó antes de tiempo: ";
    if (end.InsideValue)
        text += "uno.inp termina dentro del valor del parámetro " + std::to_string(k - 1) + " (" +
                (k - 1 < KEYWORD_COUNT && k >= 1 ? KeywordTable[k - 1] : "") +
                "), sin ';', ',', ')' ni '}' que lo cierre";
    else
        text += "no se encontró la palabra clave «" + keyword + "» (parámetro " + std::to_string(k) +
                "), que falta, está mal escrita o fuera de orden en uno.inp";
    text += "; uno.pni contiene solo las " + std::to_string(end.LinesWritten) +
            " líneas escritas antes. Corrija uno.inp y conviértalo de nuevo.";
    return text;
}

extern "C" double Pni(double a, double b) {
    ConvertConfigurationFile(CONVERTER_INPUT_PATH, CONVERTER_OUTPUT_PATH);
    return a + b;
}

extern "C" double Orvex(double a, double b) { return a - b; }
