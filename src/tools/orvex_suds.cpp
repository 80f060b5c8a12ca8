// orvex-suds: looks into the station's data files.
//   orvex-suds info FILE   channels, records, first and last record time, rate, gaps
//   orvex-suds dump FILE   one line per sample: time, channel, station, value
// Exit status 1 when the file does not end at a record boundary (a truncated last record
// or trailing bytes) or cannot be read; what precedes the fault is still shown.
#include <cstdio>
#include <cstring>

#include "output/suds_reader.h"
#include "output/suds_text.h"

int main(int argc, char** argv)
{
    if (argc != 3 || (strcmp(argv[1], "info") != 0 && strcmp(argv[1], "dump") != 0)) {
        fprintf(stderr, "usage: orvex-suds info FILE\n       orvex-suds dump FILE\n");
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
