#include "net/sds_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "net/mseed_record_info.h"
#include "net/web_query.h"
#include "platform/clock.h"

namespace {

constexpr int64_t NS_PER_DAY = int64_t(86400) * 1000000000;
constexpr int MAX_RECORD_BYTES = 1 << 16;

enum EntryKind { ENTRY_DIRECTORY, ENTRY_FILE };

// The names in a directory that are real directories or regular files (not links).
std::vector<std::string> ListEntries(const std::string& dir, EntryKind kind) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (struct dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (kind == ENTRY_DIRECTORY ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

bool AllDigits(const std::string& s, size_t n) {
    if (s.size() != n) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = s.find(sep, start);
        if (end == std::string::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, end - start));
        start = end + 1;
    }
}

int64_t YearStartNs(int year) { return DaysSinceEpoch(year, 1, 1) * NS_PER_DAY; }

struct DayFile {
    SdsStream Stream;
    int Year, Day;
    std::string Path;
};

// Every day file of the matching streams in years [fromYear, toYear].
std::vector<DayFile> FindDayFiles(const std::string& root, const SdsSelection& sel, int fromYear, int toYear) {
    std::vector<DayFile> files;
    for (const std::string& year : ListEntries(root, ENTRY_DIRECTORY)) {
        if (!AllDigits(year, 4)) continue;
        const int y = atoi(year.c_str());
        if (y < fromYear || y > toYear) continue;
        const std::string yearDir = root + "/" + year;
        for (const std::string& net : ListEntries(yearDir, ENTRY_DIRECTORY)) {
            if (!CodeMatches(sel.Network, net)) continue;
            const std::string netDir = yearDir + "/" + net;
            for (const std::string& sta : ListEntries(netDir, ENTRY_DIRECTORY)) {
                if (!CodeMatches(sel.Station, sta)) continue;
                const std::string staDir = netDir + "/" + sta;
                for (const std::string& chaD : ListEntries(staDir, ENTRY_DIRECTORY)) {
                    if (chaD.size() < 3 || chaD.compare(chaD.size() - 2, 2, ".D") != 0) continue;
                    const std::string cha = chaD.substr(0, chaD.size() - 2);
                    if (!CodeMatches(sel.Channel, cha)) continue;
                    const std::string chaDir = staDir + "/" + chaD;
                    for (const std::string& name : ListEntries(chaDir, ENTRY_FILE)) {
                        // NET.STA.LOC.CHA.D.YEAR.DOY
                        const std::vector<std::string> p = Split(name, '.');
                        if (p.size() != 7 || p[0] != net || p[1] != sta || p[3] != cha || p[4] != "D" ||
                            p[5] != year || !AllDigits(p[6], 3))
                            continue;
                        if (!CodeMatches(sel.Location, p[2])) continue;
                        const int day = atoi(p[6].c_str());
                        if (day < 1 || day > (IsLeapYear(y) ? 366 : 365)) continue;
                        DayFile f;
                        f.Stream.Network = net;
                        f.Stream.Station = sta;
                        f.Stream.Location = p[2];
                        f.Stream.Channel = cha;
                        f.Year = y;
                        f.Day = day;
                        f.Path = chaDir + "/" + name;
                        files.push_back(std::move(f));
                    }
                }
            }
        }
    }
    return files;
}

std::string StreamKey(const SdsStream& s) {
    return s.Network + "." + s.Station + "." + s.Location + "." + s.Channel;
}

FILE* OpenArchiveFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "rb");
    if (f == nullptr) close(fd);
    return f;
}

// Reads one record into buffer; false at the end of the file or at bytes that are not a
// record (the rest of the file is then skipped: a torn last record after a crash).
bool NextRecord(FILE* f, std::vector<uint8_t>* buffer, MseedRecordInfo* info) {
    buffer->resize(512);
    if (fread(buffer->data(), 1, 512, f) != 512) return false;
    if (!ReadMseedRecordInfo(buffer->data(), 512, info)) return false;
    if (info->RecordLength > MAX_RECORD_BYTES) return false;
    if (info->RecordLength > 512) {
        buffer->resize(static_cast<size_t>(info->RecordLength));
        const size_t rest = static_cast<size_t>(info->RecordLength) - 512;
        if (fread(buffer->data() + 512, 1, rest, f) != rest) return false;
    } else if (info->RecordLength < 512) {
        // Shorter records: step back to the next one.
        if (fseek(f, info->RecordLength - 512, SEEK_CUR) != 0) return false;
        buffer->resize(static_cast<size_t>(info->RecordLength));
    }
    return true;
}

}  // namespace

std::vector<SdsStream> ListSdsStreams(const std::string& root, const SdsSelection& selection) {
    std::vector<DayFile> files = FindDayFiles(root, selection, 0, 9999);
    std::sort(files.begin(), files.end(), [](const DayFile& a, const DayFile& b) {
        const std::string ka = StreamKey(a.Stream), kb = StreamKey(b.Stream);
        if (ka != kb) return ka < kb;
        return a.Year != b.Year ? a.Year < b.Year : a.Day < b.Day;
    });
    std::vector<SdsStream> streams;
    for (const DayFile& f : files) {
        if (!streams.empty() && StreamKey(streams.back()) == StreamKey(f.Stream)) continue;
        SdsStream s = f.Stream;
        s.FirstYear = f.Year;
        s.FirstDay = f.Day;
        s.FirstFile = f.Path;
        streams.push_back(std::move(s));
    }
    return streams;
}

SdsReadResult ReadSdsWindow(const std::string& root, const SdsSelection& selection, int64_t startNs,
                            int64_t endNs, size_t maxBytes, std::string* out) {
    if (endNs <= startNs) return SDS_READ_OK;
    // Years are found from the window, with a day's margin for records that begin in
    // the day file before the one they reach into.
    int fromYear = 1970, toYear = 1970;
    while (YearStartNs(fromYear + 1) <= startNs - NS_PER_DAY) ++fromYear;
    while (fromYear > 1900 && YearStartNs(fromYear) > startNs - NS_PER_DAY) --fromYear;
    toYear = fromYear;
    while (YearStartNs(toYear + 1) < endNs) ++toYear;

    std::vector<DayFile> files = FindDayFiles(root, selection, fromYear, toYear);
    std::vector<DayFile> wanted;
    for (DayFile& f : files) {
        const int64_t dayStart = YearStartNs(f.Year) + (f.Day - 1) * NS_PER_DAY;
        // The day before the window's first day may end with a record that reaches into it.
        if (dayStart + NS_PER_DAY <= startNs - NS_PER_DAY || dayStart >= endNs) continue;
        wanted.push_back(std::move(f));
    }
    std::sort(wanted.begin(), wanted.end(), [](const DayFile& a, const DayFile& b) {
        const std::string ka = StreamKey(a.Stream), kb = StreamKey(b.Stream);
        if (ka != kb) return ka < kb;
        return a.Year != b.Year ? a.Year < b.Year : a.Day < b.Day;
    });

    std::vector<uint8_t> buffer;
    for (const DayFile& f : wanted) {
        FILE* file = OpenArchiveFile(f.Path);
        if (file == nullptr) continue;
        MseedRecordInfo info;
        while (NextRecord(file, &buffer, &info)) {
            // A record without samples holds none of the window.
            if (info.SampleCount == 0 || info.LastSampleNs < startNs || info.StartNs >= endNs) continue;
            if (out->size() + buffer.size() > maxBytes) {
                fclose(file);
                return SDS_READ_TOO_MUCH;
            }
            out->append(reinterpret_cast<const char*>(buffer.data()), buffer.size());
        }
        fclose(file);
    }
    return SDS_READ_OK;
}

bool ReadFirstRecordOfFile(const std::string& path, double* sampleRate, int64_t* startNs) {
    FILE* file = OpenArchiveFile(path);
    if (file == nullptr) return false;
    std::vector<uint8_t> buffer;
    MseedRecordInfo info;
    const bool ok = NextRecord(file, &buffer, &info);
    fclose(file);
    if (!ok) return false;
    *sampleRate = info.SampleRate;
    *startNs = info.StartNs;
    return true;
}
