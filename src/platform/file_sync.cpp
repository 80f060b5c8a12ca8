#include "platform/file_sync.h"
#include "platform/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <stdio_ext.h>
#include <unistd.h>

bool SyncFile(FILE* file)
{
    if (file == nullptr) return false;
    if (fflush(file) != 0) return false;
    if (fsync(fileno(file)) != 0) {
        // Files on which syncing is meaningless (pipes, some pseudo file systems) have
        // nothing more to push; that is not a failure of the data.
        return errno == EINVAL || errno == EROFS;
    }
    return true;
}

bool CutFileBack(FILE* file, long length)
{
    if (file == nullptr || length < 0) return false;
    // The buffer may hold the rest of a failed write; it must never reach the file.
    __fpurge(file);
    clearerr(file);
    if (ftruncate(fileno(file), static_cast<off_t>(length)) != 0) return false;
    return fseek(file, length, SEEK_SET) == 0;
}

bool SyncDirectoryOf(const char* stationPath)
{
    std::string path = ResolvePath(stationPath);
    const size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    close(fd);
    return synced;
}

bool FileStillLinked(FILE* file)
{
    struct stat info;
    if (file == nullptr || fstat(fileno(file), &info) != 0) return true;  // nothing known
    return info.st_nlink > 0;
}
