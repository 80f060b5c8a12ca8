// The audio buffer pools: 64 headers and 64 data blocks in global memory, locked for
// the pool's life. A pool whose buffers may still come back from a device (their
// completions are queued) is retired instead of freed, and freed by the last of them.
#pragma once
#include "audio/engine.h"

// Allocates and locks every piece and sets the headers. On failure nothing stays
// allocated, no header is written, and the result is false.
bool AllocatePool(BufferPool* pool);
// Frees the pool, or retires it while any of its headers is still at a device or has
// a completion on its way. A pool that is not allocated is left alone.
void ReleasePool(BufferPool* pool);
// True when the header is one of the pool's (compares addresses only).
bool PoolOwns(const BufferPool* pool, const WAVEHDR* header);
// A completion for a header of a retired pool: swallowed here (true), and the pool is
// freed when nothing of it is outstanding any more. False for any other header.
bool TakeRetiredCompletion(const WAVEHDR* header);
