#include "feed/suds_to_mseed.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "feed/record_packer.h"
#include "feed/sds_archive.h"
#include "feed/stream_ids.h"
#include "output/suds_reader.h"

namespace {

// Stamps closer than this to where a stream's timeline expects a record are the same
// timeline: the files' stamps may carry only centiseconds, and a real loss of audio is
// at least one capture buffer (46 ms).
constexpr int64_t CONTINUITY_NS = 25000000;

void ToArchive(void*, const StreamCode& code, const PackedRecord& r) { SdsAppend(code, r.StartNs, r.Bytes); }

// The station's rates exactly (RateFactor x 44100/512); other whole rates as they are.
bool RateOf(float hz, SampleRate* rate, char* band) {
    for (int factor : {1, 2, 4}) {
        SampleRate r = StationSampleRate(factor);
        if (std::fabs(hz - static_cast<double>(r.Numerator) / r.Denominator) < 1e-3) {
            *rate = r;
            *band = factor == 4 ? 'D' : 'E';
            return true;
        }
    }
    double whole = std::round(hz);
    if (hz > 0 && std::fabs(hz - whole) < 1e-6 && whole <= 32767) {
        *rate = SampleRate{static_cast<int64_t>(whole), 1};
        *band = whole >= 250 ? 'D' : whole >= 80 ? 'E' : whole >= 10 ? 'S' : 'M';
        return true;
    }
    return false;
}

struct Stream {
    RecordPacker Packer{};
    bool Started = false;
    ~Stream() { PackerFree(&Packer); }
};

}  // namespace

bool ConvertSudsFiles(const std::vector<std::string>& files, const SudsConversion& how,
                      SudsConversionResult* result, std::string* error) {
    *result = SudsConversionResult{};
    if (!CheckNetworkCode(how.Network.c_str(), error)) return false;
    StreamCode mapped[CHANNEL_SLOTS];
    bool isMapped[CHANNEL_SLOTS] = {};
    if (!how.StreamMapPath.empty() && !ReadStreamMap(how.StreamMapPath.c_str(), mapped, isMapped, error))
        return false;

    // Read every file, then take them in time order.
    std::vector<std::unique_ptr<SudsFileContents>> contents;
    for (const std::string& path : files) {
        auto c = std::make_unique<SudsFileContents>();
        if (ReadSudsFile(path.c_str(), c.get()) != 0) {
            fprintf(stderr, "orvex-suds: %s: %s\n", path.c_str(), c->Error.c_str());
            ++result->FilesWithErrors;
        }
        ++result->Files;
        contents.push_back(std::move(c));
    }
    std::stable_sort(contents.begin(), contents.end(), [](const auto& a, const auto& b) {
        double ta = a->Records.empty() ? 0 : a->Records.front().StartTime;
        double tb = b->Records.empty() ? 0 : b->Records.front().StartTime;
        return ta < tb;
    });

    if (!SdsOpen(how.OutDirectory.c_str(), error)) return false;
    std::map<std::string, std::unique_ptr<Stream>> streams;
    std::vector<int16_t> block;
    bool ok = true;
    for (const auto& file : contents) {
        for (const SudsRecordInfo& record : file->Records) {
            SampleRate rate;
            char band;
            if (!RateOf(record.SampleRate, &rate, &band)) {
                if (error) *error = "a record's rate of " + std::to_string(record.SampleRate) + " Hz has no exact miniSEED form";
                ok = false;
                break;
            }
            int64_t startNs = std::llround(record.StartTime * 1e9);
            for (int c = 0; c < record.ChannelCount && c < static_cast<int>(file->Stations.size()); ++c) {
                StreamCode code{};
                if (c < CHANNEL_SLOTS && isMapped[c]) {
                    code = mapped[c];
                } else {
                    std::string text = how.Network + ".";
                    for (char ch : file->Stations[static_cast<size_t>(c)])
                        text += static_cast<char>(toupper(static_cast<unsigned char>(ch)));
                    text += std::string("..") + band + "HZ";
                    std::string why;
                    if (!ParseStreamText(text.c_str(), &code, &why)) {
                        if (error) *error = "channel " + std::to_string(c + 1) + ": " + why + " (name it in a --stream-map file)";
                        ok = false;
                        break;
                    }
                }
                std::string key = StreamText(code);
                auto& s = streams[key];
                if (!s) {
                    s = std::make_unique<Stream>();
                    if (!PackerInit(&s->Packer, code, rate, 4096, true, ToArchive, nullptr)) {
                        if (error) *error = "cannot set up the packer for " + key;
                        ok = false;
                        break;
                    }
                    result->Streams.push_back(key);
                }
                RecordPacker* p = &s->Packer;
                int64_t expected = PackerSampleTimeNs(p, PackerNextIndex(p));
                if (!s->Started || p->Rate.Numerator != rate.Numerator || p->Rate.Denominator != rate.Denominator ||
                    std::llabs(startNs - expected) > CONTINUITY_NS) {
                    PackerFlush(p);
                    p->Rate = rate;
                    PackerStartSegment(p, startNs);
                    s->Started = true;
                    ++result->Segments;
                }
                block.resize(static_cast<size_t>(record.BlockSize));
                for (int j = 0; j < record.BlockSize; ++j) block[static_cast<size_t>(j)] = RecordSample(*file, record, c, j);
                p->TimingQuality = 0;  // unknown: the files do not say how the clock was kept
                PackerAdd(p, block.data(), record.BlockSize);
                result->Samples += record.BlockSize;
            }
            if (!ok) break;
        }
        if (!ok) break;
    }
    for (auto& [key, s] : streams) PackerFlush(&s->Packer);
    result->Records = SdsRecordsWritten();
    if (SdsRecordsFailed() > 0 && ok) {
        if (error) *error = std::to_string(SdsRecordsFailed()) + " records could not be written";
        ok = false;
    }
    streams.clear();
    SdsClose();
    return ok;
}
