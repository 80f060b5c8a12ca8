// orvex-suds: looks into the station's data files.
//   orvex-suds info FILE   channels, records, first and last record time, rate, gaps
//   orvex-suds dump FILE   one line per sample: time, channel, station, value
//   orvex-suds mseed FILE... --out DIR [--network NN] [--stream-map FILE]
//                          the files' channels as miniSEED streams in an SDS tree
// Exit status 1 when the file does not end at a record boundary (a truncated last record
// or trailing bytes) or cannot be read; what precedes the fault is still shown.
#include <cstdio>
#include <cstring>

#include <string>
#include <vector>

#include "feed/suds_to_mseed.h"
#include "output/suds_reader.h"
#include "output/suds_text.h"

namespace {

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
    if (strcmp(argv[1], "info") == 0) PrintSudsInfo(stdout, argv[2], file);
    else PrintSudsDump(stdout, file);
    if (result != 0) {
        fflush(stdout);
        fprintf(stderr, "orvex-suds: %s: %s\n", argv[2], file.Error.c_str());
        return 1;
    }
    return 0;
}
