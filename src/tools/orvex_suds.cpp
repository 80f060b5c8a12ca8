// orvex-suds: looks into the station's data files.
//   orvex-suds info FILE   channels, records, first and last record time, rate, gaps
//   orvex-suds dump FILE   one line per sample: time, channel, station, value
//   orvex-suds mseed FILE... --out DIR [--network NN] [--stream-map FILE]
//                          the files' channels as miniSEED streams in an SDS tree
// Exit status 1 when the file does not end at a record boundary (a truncated last record
// or trailing bytes) or cannot be read; what precedes the fault is still shown.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <string>
#include <vector>

#include "feed/suds_to_mseed.h"
#include "output/suds_reader.h"

namespace {

void PrintTime(double seconds)
{
    const double whole = std::floor(seconds);
    const time_t t = static_cast<time_t>(whole);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", std::gmtime(&t));
    printf("%s.%03dZ (%.3f)", text, static_cast<int>((seconds - whole) * 1000.0 + 0.5) % 1000, seconds);
}

void Info(const char* path, const SudsFileContents& file)
{
    printf("file: %s\n", path);
    printf("channels: %zu\n", file.Stations.size());
    for (size_t c = 0; c < file.Stations.size(); ++c) printf("  %zu %s\n", c + 1, file.Stations[c].c_str());
    printf("records: %zu\n", file.Records.size());
    if (file.Records.empty()) return;
    const SudsRecordInfo& first = file.Records.front();
    printf("samples per channel and record: %d\n", first.BlockSize);
    printf("rate: %.7g Hz\n", first.SampleRate);
    printf("first record: ");
    PrintTime(first.StartTime);
    printf("\nlast record: ");
    PrintTime(file.Records.back().StartTime);
    printf("\n");

    // Records follow one another by their own length; a larger step is lost signal, a
    // smaller one an overlap. The stamps have 10 ms resolution.
    int gaps = 0;
    for (size_t r = 1; r < file.Records.size(); ++r) {
        const SudsRecordInfo& previous = file.Records[r - 1];
        const double expected = previous.BlockSize / static_cast<double>(previous.SampleRate);
        const double step = file.Records[r].StartTime - previous.StartTime;
        if (std::fabs(step - expected) > 0.02) {
            printf("gap: record %zu starts %.3f s after record %zu (expected %.3f s)\n", r + 1, step, r,
                   expected);
            ++gaps;
        }
    }
    if (gaps == 0) printf("gaps: none\n");
}

void Dump(const SudsFileContents& file)
{
    for (const SudsRecordInfo& record : file.Records) {
        for (int c = 0; c < record.ChannelCount; ++c) {
            for (int j = 0; j < record.BlockSize; ++j) {
                printf("%.4f %d %s %d\n", record.StartTime + j / static_cast<double>(record.SampleRate),
                       c + 1, file.Stations[static_cast<size_t>(c)].c_str(), RecordSample(file, record, c, j));
            }
        }
    }
}

int Mseed(int argc, char** argv)
{
    SudsConversion how;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--out" || a == "--network" || a == "--stream-map") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--out") how.OutDirectory = v;
            else if (a == "--network") how.Network = v;
            else how.StreamMapPath = v;
        } else if (a.rfind("--", 0) == 0) {
            fprintf(stderr, "orvex-suds: unknown or incomplete option '%s'\n", a.c_str());
            return 2;
        } else {
            files.push_back(a);
        }
    }
    if (files.empty() || how.OutDirectory.empty()) {
        fprintf(stderr, "usage: orvex-suds mseed FILE... --out DIR [--network NN] [--stream-map FILE]\n");
        return 2;
    }
    SudsConversionResult result;
    std::string error;
    const bool ok = ConvertSudsFiles(files, how, &result, &error);
    printf("files: %d (%d with faults)\n", result.Files, result.FilesWithErrors);
    printf("streams: %zu\n", result.Streams.size());
    for (const std::string& s : result.Streams) printf("  %s\n", s.c_str());
    printf("samples: %lld\nrecords: %lld\nsegments: %d\n", result.Samples, result.Records, result.Segments);
    if (!ok) {
        fprintf(stderr, "orvex-suds: %s\n", error.c_str());
        return 1;
    }
    return result.FilesWithErrors > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && strcmp(argv[1], "mseed") == 0) return Mseed(argc, argv);
    if (argc != 3 || (strcmp(argv[1], "info") != 0 && strcmp(argv[1], "dump") != 0)) {
        fprintf(stderr, "usage: orvex-suds info FILE\n       orvex-suds dump FILE\n"
                        "       orvex-suds mseed FILE... --out DIR [--network NN] [--stream-map FILE]\n");
        return 2;
    }
    SudsFileContents file;
    const int result = ReadSudsFile(argv[2], &file);
    if (strcmp(argv[1], "info") == 0) Info(argv[2], file);
    else Dump(file);
    if (result != 0) {
        fflush(stdout);
        fprintf(stderr, "orvex-suds: %s: %s\n", argv[2], file.Error.c_str());
        return 1;
    }
    return 0;
}
