#include "output/suds_text.h"

#include <cmath>
#include <ctime>

void PrintSudsTime(FILE* out, double seconds)
{
    // Years 0 to 9999, so that the milliseconds and the calendar both stay exact.
    if (!std::isfinite(seconds) || seconds < -62167219200.0 || seconds >= 253402300800.0) {
        fprintf(out, "(not a time: %g)", seconds);
        return;
    }
    const long long milliseconds = std::llround(seconds * 1000.0);
    long long whole = milliseconds / 1000;
    long long fraction = milliseconds % 1000;
    if (fraction < 0) fraction += 1000, whole -= 1;
    const time_t t = static_cast<time_t>(whole);
    tm calendar;
    char text[40];
    if (gmtime_r(&t, &calendar) == nullptr || strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &calendar) == 0) {
        fprintf(out, "(not a time: %g)", seconds);
        return;
    }
    fprintf(out, "%s.%03lldZ (%.3f)", text, fraction, seconds);
}

void PrintSudsInfo(FILE* out, const char* path, const SudsFileContents& file)
{
    fprintf(out, "file: %s\n", path);
    fprintf(out, "channels: %zu\n", file.Stations.size());
    for (size_t c = 0; c < file.Stations.size(); ++c) fprintf(out, "  %zu %s\n", c + 1, file.Stations[c].c_str());
    fprintf(out, "records: %zu\n", file.Records.size());
    if (file.Records.empty()) return;
    const SudsRecordInfo& first = file.Records.front();
    fprintf(out, "samples per channel and record: %d\n", first.BlockSize);
    fprintf(out, "rate: %.7g Hz\n", first.SampleRate);
    fprintf(out, "first record: ");
    PrintSudsTime(out, first.StartTime);
    fprintf(out, "\nlast record: ");
    PrintSudsTime(out, file.Records.back().StartTime);
    fprintf(out, "\n");

    // Records follow one another by their own length; a larger step is lost signal, a
    // smaller one an overlap. The stamps have 10 ms resolution.
    int gaps = 0;
    for (size_t r = 1; r < file.Records.size(); ++r) {
        const SudsRecordInfo& previous = file.Records[r - 1];
        const double expected = previous.BlockSize / static_cast<double>(previous.SampleRate);
        const double step = file.Records[r].StartTime - previous.StartTime;
        if (!(std::fabs(step - expected) <= 0.02)) {
            fprintf(out, "gap: record %zu starts %.3f s after record %zu (expected %.3f s)\n", r + 1, step, r,
                    expected);
            ++gaps;
        }
    }
    if (gaps == 0) fprintf(out, "gaps: none\n");
}

void PrintSudsDump(FILE* out, const SudsFileContents& file)
{
    for (const SudsRecordInfo& record : file.Records) {
        for (int c = 0; c < record.ChannelCount; ++c) {
            for (int j = 0; j < record.BlockSize; ++j) {
                fprintf(out, "%.4f %d %s %d\n", record.StartTime + j / static_cast<double>(record.SampleRate), c + 1,
                        file.Stations[static_cast<size_t>(c)].c_str(), RecordSample(file, record, c, j));
            }
        }
    }
}
