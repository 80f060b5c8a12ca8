// The display tests answer the free-space query themselves, so that a failing query and
// figures beyond 32 bits can be shown; this definition stands in for the platform's.
#include "display_fixture.h"
#include "platform/disk.h"

FreeSpaceAnswer TestFreeSpace = {true, 8, 512, 250000};

BOOL GetDiskFreeSpaceA(LPCSTR, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                       DWORD* freeClusters, DWORD* totalClusters) {
    if (!TestFreeSpace.Succeeds) return FALSE;
    *sectorsPerCluster = TestFreeSpace.SectorsPerCluster;
    *bytesPerSector = TestFreeSpace.BytesPerSector;
    *freeClusters = TestFreeSpace.FreeClusters;
    *totalClusters = TestFreeSpace.FreeClusters;
    return TRUE;
}
