#include "feed/sds_archive.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "feed/feed_files.h"
#include "feed/record_packer.h"

namespace {

constexpr int MAX_OPEN_FILES = 32;

// One open day file per stream (a few more while days change).
constexpr size_t PATH_BYTES = 96;  // "YEAR/NET/STA/CHA.D/NET.STA.LOC.CHA.D.YEAR.DOY" is at most 49

struct OpenFile {
    char Path[PATH_BYTES];
    int Fd = -1;
    off_t Size = 0;
    uint64_t LastUse = 0;
};

struct Archive {
    bool Open = false;
    std::string Directory;
    OpenFile Files[MAX_OPEN_FILES];
    uint64_t Uses = 0;
    int64_t Written = 0;
    int64_t Failed = 0;
    bool ReportedFailure = false;
};
Archive A;

void CloseFile(OpenFile* f) {
    if (f->Fd >= 0) close(f->Fd);
    *f = OpenFile{};
}

// The open day file for a path, opening it (and cutting a torn tail) when needed; the
// least recently used one makes room.
OpenFile* FileFor(const char* relative) {
    OpenFile* victim = &A.Files[0];
    for (OpenFile& f : A.Files) {
        if (f.Fd >= 0 && strcmp(f.Path, relative) == 0) {
            f.LastUse = ++A.Uses;
            return &f;
        }
        if (f.Fd < 0 || (victim->Fd >= 0 && f.LastUse < victim->LastUse)) victim = &f;
    }
    CloseFile(victim);
    std::string path = A.Directory + "/" + relative;  // a new file: once a day per stream
    std::string dir = path.substr(0, path.rfind('/'));
    std::string error;
    if (!MakeDirectories(dir, &error)) return nullptr;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return nullptr;
    }
    off_t size = st.st_size - st.st_size % MSEED_RECORD_BYTES;
    if (size != st.st_size && ftruncate(fd, size) != 0) {
        close(fd);
        return nullptr;
    }
    snprintf(victim->Path, sizeof victim->Path, "%s", relative);
    victim->Fd = fd;
    victim->Size = size;
    victim->LastUse = ++A.Uses;
    return victim;
}

void ReportFailure(const std::string& what) {
    ++A.Failed;
    if (A.ReportedFailure) return;
    A.ReportedFailure = true;
    fprintf(stderr, "orvex: sds: %s: records are being dropped\n", what.c_str());
}

}  // namespace

bool SdsOpen(const char* directory, std::string* error) {
    SdsClose();
    if (!MakeDirectories(directory, error)) return false;
    A.Directory = directory;
    A.Open = true;
    A.Written = A.Failed = 0;
    A.ReportedFailure = false;
    return true;
}

void SdsClose() {
    for (OpenFile& f : A.Files) CloseFile(&f);
    A.Open = false;
}

bool SdsIsOpen() { return A.Open; }

namespace {

void RelativePath(const StreamCode& s, int64_t timeNs, char* name, size_t size) {
    time_t t = static_cast<time_t>(timeNs >= 0 ? timeNs / 1000000000LL : -((-timeNs + 999999999LL) / 1000000000LL));
    struct tm tm;
    gmtime_r(&t, &tm);
    snprintf(name, size, "%04d/%s/%s/%s.D/%s.%s.%s.%s.D.%04d.%03d", tm.tm_year + 1900, s.Network, s.Station,
             s.Channel, s.Network, s.Station, s.Location, s.Channel, tm.tm_year + 1900, tm.tm_yday + 1);
}

}  // namespace

std::string SdsRelativePath(const StreamCode& s, int64_t timeNs) {
    char name[PATH_BYTES];
    RelativePath(s, timeNs, name, sizeof name);
    return name;
}

bool SdsAppend(const StreamCode& stream, int64_t startNs, const uint8_t* record) {
    if (!A.Open) return false;
    // No allocation while the day's file is open: this runs on the UI thread.
    char relative[PATH_BYTES];
    RelativePath(stream, startNs, relative, sizeof relative);
    OpenFile* f = FileFor(relative);
    if (f == nullptr) {
        ReportFailure(A.Directory + "/" + relative + ": " + strerror(errno));
        return false;
    }
    ssize_t n = pwrite(f->Fd, record, MSEED_RECORD_BYTES, f->Size);
    if (n != MSEED_RECORD_BYTES) {
        int why = n < 0 ? errno : ENOSPC;
        // A part of a record is no record: take it back.
        if (ftruncate(f->Fd, f->Size) != 0) {}
        ReportFailure(A.Directory + "/" + relative + ": " + strerror(why));
        return false;
    }
    f->Size += MSEED_RECORD_BYTES;
    ++A.Written;
    if (A.ReportedFailure) {
        A.ReportedFailure = false;
        fprintf(stderr, "orvex: sds: writing again\n");
    }
    return true;
}

int64_t SdsRecordsWritten() { return A.Written; }
int64_t SdsRecordsFailed() { return A.Failed; }
