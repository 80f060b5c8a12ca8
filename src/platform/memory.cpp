// Global memory: a handle is a small block record in front of the caller's bytes.
// Blocks never move, so "moveable" only means the caller locks before use; the lock
// count is kept so unbalanced unlocks are reported as the classic service does.
#include "platform/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

struct GlobalBlock {
    uint32_t Magic;
    int LockCount;
    size_t Bytes;
    alignas(std::max_align_t) unsigned char Data[];
};

constexpr uint32_t BLOCK_MAGIC = 0x474d454d;  // "GMEM"
constexpr uint32_t FREED_MAGIC = 0x46524545;  // "FREE"

// Remaining successful allocations before failures start; -1 when failures are off.
std::atomic<int> allocationsBeforeFailure{-1};

GlobalBlock* BlockOf(HGLOBAL mem) {
    auto* block = static_cast<GlobalBlock*>(mem);
    if (block == nullptr || block->Magic != BLOCK_MAGIC) return nullptr;
    return block;
}

bool AllocationAllowed() {
    int left = allocationsBeforeFailure.load();
    while (left >= 0) {
        if (left == 0) return false;
        if (allocationsBeforeFailure.compare_exchange_weak(left, left - 1)) return true;
    }
    return true;
}

}  // namespace

void FailGlobalAllocAfter(int successfulAllocations) {
    allocationsBeforeFailure.store(successfulAllocations > 0 ? successfulAllocations : -1);
}

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
    if (!AllocationAllowed()) return nullptr;
    auto* block = static_cast<GlobalBlock*>(std::malloc(sizeof(GlobalBlock) + bytes));
    if (block == nullptr) return nullptr;
    block->Magic = BLOCK_MAGIC;
    block->LockCount = 0;
    block->Bytes = bytes;
    if (flags & GMEM_ZEROINIT) std::memset(block->Data, 0, bytes);
    return block;
}

LPVOID GlobalLock(HGLOBAL mem) {
    GlobalBlock* block = BlockOf(mem);
    if (block == nullptr) return nullptr;
    ++block->LockCount;
    return block->Data;
}

BOOL GlobalUnlock(HGLOBAL mem) {
    GlobalBlock* block = BlockOf(mem);
    if (block == nullptr || block->LockCount == 0) return FALSE;
    --block->LockCount;
    return block->LockCount > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
    if (mem == nullptr) return nullptr;
    GlobalBlock* block = BlockOf(mem);
    if (block == nullptr) return mem;  // not a block of ours: report failure
    block->Magic = FREED_MAGIC;
    std::free(block);
    return nullptr;
}
