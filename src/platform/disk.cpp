#include "disk.h"

#include <sys/statvfs.h>

#include "paths.h"

BOOL GetDiskFreeSpaceA(LPCSTR rootPath, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                       DWORD* freeClusters, DWORD* totalClusters) {
    std::string path = rootPath ? ResolvePath(rootPath) : std::string(".");
    struct statvfs fs;
    if (statvfs(path.c_str(), &fs) != 0) return FALSE;
    // Counts are 32-bit: on a large disk make the clusters bigger until they fit.
    uint64_t clusterBytes = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    uint64_t freeCount = fs.f_bavail, totalCount = fs.f_blocks;
    DWORD perCluster = 1;
    while (totalCount > 0xFFFFFFFFull || freeCount > 0xFFFFFFFFull) {
        totalCount /= 2;
        freeCount /= 2;
        perCluster *= 2;
    }
    if (sectorsPerCluster) *sectorsPerCluster = perCluster;
    if (bytesPerSector) *bytesPerSector = static_cast<DWORD>(clusterBytes);
    if (freeClusters) *freeClusters = static_cast<DWORD>(freeCount);
    if (totalClusters) *totalClusters = static_cast<DWORD>(totalCount);
    return TRUE;
}
