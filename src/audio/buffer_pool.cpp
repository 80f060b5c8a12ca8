#include "audio/buffer_pool.h"

#include "platform/memory.h"

namespace {

constexpr UINT POOL_MEMORY_FLAGS = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE;

// Pools waiting for the completions of a reset. Two are enough for the two directions;
// more only if a device is opened and failed again before the message loop ran.
constexpr int RETIRED_SLOTS = 4;
BufferPool Retired[RETIRED_SLOTS];

// Each buffer in turn: unlock the header, unlock the data block, free the header, free
// the data block. Pieces a failed allocation never got are skipped.
void FreePieces(BufferPool* pool) {
    for (int i = 0; i < POOL_BUFFERS; ++i) {
        if (pool->HeaderHandle[i] && pool->Header[i]) GlobalUnlock(pool->HeaderHandle[i]);
        if (pool->DataHandle[i] && pool->Data[i]) GlobalUnlock(pool->DataHandle[i]);
        if (pool->HeaderHandle[i]) GlobalFree(pool->HeaderHandle[i]);
        if (pool->DataHandle[i]) GlobalFree(pool->DataHandle[i]);
        pool->HeaderHandle[i] = nullptr;
        pool->Header[i] = nullptr;
        pool->DataHandle[i] = nullptr;
        pool->Data[i] = nullptr;
    }
    pool->Allocated = 0;
}

// Still at the device, or handed back with its completion not yet handled (the handler
// unprepares every header it receives).
bool Outstanding(const WAVEHDR* h) {
    return (h->dwFlags & WHDR_INQUEUE) || ((h->dwFlags & WHDR_PREPARED) && (h->dwFlags & WHDR_DONE));
}

int OutstandingCount(const BufferPool* pool) {
    int n = 0;
    for (int i = 0; i < POOL_BUFFERS; ++i)
        if (pool->Header[i] && Outstanding(pool->Header[i])) ++n;
    return n;
}

}  // namespace

bool AllocatePool(BufferPool* pool) {
    if (pool->Allocated) return true;
    *pool = BufferPool{};
    for (int i = 0; i < POOL_BUFFERS; ++i) {
        pool->HeaderHandle[i] = GlobalAlloc(POOL_MEMORY_FLAGS, sizeof(WAVEHDR));
        pool->DataHandle[i] = GlobalAlloc(POOL_MEMORY_FLAGS, POOL_BUFFER_BYTES);
        pool->Header[i] = pool->HeaderHandle[i] ? static_cast<WAVEHDR*>(GlobalLock(pool->HeaderHandle[i])) : nullptr;
        pool->Data[i] = pool->DataHandle[i] ? static_cast<char*>(GlobalLock(pool->DataHandle[i])) : nullptr;
        if (pool->Header[i] == nullptr || pool->Data[i] == nullptr) {
            FreePieces(pool);
            return false;
        }
    }
    for (int i = 0; i < POOL_BUFFERS; ++i) {
        WAVEHDR* h = pool->Header[i];
        h->lpData = pool->Data[i];
        h->dwBufferLength = POOL_BUFFER_BYTES;
        h->dwBytesRecorded = 0;
        h->dwUser = 0;
        h->dwFlags = 0;
        h->dwLoops = 1;
        h->lpNext = nullptr;
        h->reserved = 0;
    }
    pool->Allocated = 1;
    return true;
}

void ReleasePool(BufferPool* pool) {
    if (!pool->Allocated) return;
    if (OutstandingCount(pool) > 0) {
        for (BufferPool& slot : Retired) {
            if (!slot.Allocated) {
                slot = *pool;
                *pool = BufferPool{};
                return;
            }
        }
        // No slot left: keep the memory rather than free what a device may still use.
        *pool = BufferPool{};
        return;
    }
    FreePieces(pool);
}

bool PoolOwns(const BufferPool* pool, const WAVEHDR* header) {
    if (!pool->Allocated || header == nullptr) return false;
    for (int i = 0; i < POOL_BUFFERS; ++i)
        if (pool->Header[i] == header) return true;
    return false;
}

bool TakeRetiredCompletion(const WAVEHDR* header) {
    for (BufferPool& slot : Retired) {
        if (!PoolOwns(&slot, header)) continue;
        WAVEHDR* h = const_cast<WAVEHDR*>(header);
        h->dwFlags &= ~(WHDR_PREPARED | WHDR_DONE);
        if (OutstandingCount(&slot) == 0) FreePieces(&slot);
        return true;
    }
    return false;
}
