// The packet ring as a mapped file: a header page, then one fixed slot per packet.
//
// A slot carries a state word (0 empty, 2*seq+1 being written, 2*seq+2 holding packet
// seq) and a checksum over its contents. The appender writes the odd state, the body,
// then the even state; a reader copies the body between two reads of the state and
// keeps the copy only when both reads show the sequence it asked for. A kill -9 in the
// middle of an append leaves an odd state or a wrong checksum: that one slot is dropped
// at the next open, everything else is whole.
//
// Durability: a background thread syncs the slots once a second and only then records
// the next sequence number in the header, so after a power cut every packet below the
// header's number is on disk and the open scans forward from it for later ones.
#include "feed/packet_ring.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "feed/crc32.h"
#include "feed/feed_files.h"

namespace {

constexpr char RING_MAGIC[8] = {'O', 'R', 'V', 'X', 'R', 'N', 'G', '1'};
constexpr uint32_t RING_VERSION = 1;
constexpr size_t HEADER_BYTES = 4096;
const char* const RING_FILE = "packets.ring";
const char* const RING_TEMP_FILE = "packets.ring.new";

struct RingHeader {
    char Magic[8];
    uint32_t Version;
    uint32_t SlotBytes;
    uint64_t Capacity;
    uint64_t NextSequence;  // every packet below this one is on disk
    uint32_t Checksum;      // over the fields above
    uint32_t Spare;
};

// Everything in a slot after the state word; covered by the checksum (but the checksum).
struct SlotBody {
    int64_t MaxEndNs;  // the latest end of this and every earlier packet: searchable
    RingPacket Packet;
    uint32_t Checksum;
    uint32_t Spare;
};
static_assert(sizeof(SlotBody) % 8 == 0);
constexpr size_t BODY_WORDS = sizeof(SlotBody) / 8;
constexpr size_t SLOT_BYTES = 8 + sizeof(SlotBody);
constexpr size_t CHECKED_BYTES = offsetof(SlotBody, Checksum);

struct Ring {
    std::mutex AppendLock;
    std::atomic<bool> Open{false};
    std::atomic<int> Readers{0};
    int Fd = -1;
    uint8_t* Map = nullptr;
    size_t MapBytes = 0;
    uint64_t Capacity = 0;
    std::atomic<uint64_t> Next{0};
    std::atomic<uint64_t> Oldest{0};
    int64_t MaxEndNs = INT64_MIN;  // appender only
    // The flush thread.
    std::thread Flusher;
    std::mutex FlushLock;
    std::condition_variable FlushWake;
    bool FlushStop = false;
    uint64_t FlushedNext = 0;
};
Ring G;

uint64_t* StateWord(uint8_t* map, uint64_t capacity, uint64_t sequence) {
    return reinterpret_cast<uint64_t*>(map + HEADER_BYTES + (sequence % capacity) * SLOT_BYTES);
}

uint32_t HeaderChecksum(const RingHeader& h) {
    return Crc32(&h, offsetof(RingHeader, Checksum));
}

uint32_t BodyChecksum(const SlotBody& b) {
    return Crc32(&b, CHECKED_BYTES);
}

// Copies a slot's body if it holds the packet `sequence` whole (state unchanged across
// the copy and the checksum right). Safe while the appender works on the same slot.
bool CopySlot(uint8_t* map, uint64_t capacity, uint64_t sequence, SlotBody* body) {
    uint64_t* state = StateWord(map, capacity, sequence);
    uint64_t want = 2 * sequence + 2;
    if (__atomic_load_n(state, __ATOMIC_ACQUIRE) != want) return false;
    auto* words = reinterpret_cast<uint64_t*>(body);
    for (size_t i = 0; i < BODY_WORDS; ++i) words[i] = __atomic_load_n(state + 1 + i, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    if (__atomic_load_n(state, __ATOMIC_RELAXED) != want) return false;
    return body->Checksum == BodyChecksum(*body) && body->Packet.Sequence == sequence;
}

void StoreSlot(uint8_t* map, uint64_t capacity, uint64_t sequence, const SlotBody& body) {
    uint64_t* state = StateWord(map, capacity, sequence);
    __atomic_store_n(state, 2 * sequence + 1, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    const auto* words = reinterpret_cast<const uint64_t*>(&body);
    for (size_t i = 0; i < BODY_WORDS; ++i) __atomic_store_n(state + 1 + i, words[i], __ATOMIC_RELAXED);
    __atomic_store_n(state, 2 * sequence + 2, __ATOMIC_RELEASE);
}

void WriteHeader(uint8_t* map, uint64_t capacity, uint64_t next) {
    RingHeader h{};
    memcpy(h.Magic, RING_MAGIC, sizeof h.Magic);
    h.Version = RING_VERSION;
    h.SlotBytes = SLOT_BYTES;
    h.Capacity = capacity;
    h.NextSequence = next;
    h.Checksum = HeaderChecksum(h);
    memcpy(map, &h, sizeof h);
}

bool Fail(std::string* error, const std::string& what) {
    if (error) *error = what;
    return false;
}

// A mapped ring file, for opening and for copying into a resized one.
struct MappedFile {
    int Fd = -1;
    uint8_t* Map = nullptr;
    size_t Bytes = 0;
};

void Unmap(MappedFile* f) {
    if (f->Map) munmap(f->Map, f->Bytes);
    if (f->Fd >= 0) close(f->Fd);
    *f = MappedFile{};
}

bool MapFile(const std::string& path, bool create, uint64_t capacity, MappedFile* f,
             std::string* error) {
    f->Fd = open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0), 0644);
    if (f->Fd < 0) return Fail(error, path + ": " + strerror(errno));
    struct stat st;
    if (fstat(f->Fd, &st) != 0) return Fail(error, path + ": " + strerror(errno));
    if (create) {
        f->Bytes = HEADER_BYTES + capacity * SLOT_BYTES;
        // Reserve the blocks now: a write through the mapping into a hole on a full disk
        // would kill the station with SIGBUS instead of failing here.
        int rc = posix_fallocate(f->Fd, 0, static_cast<off_t>(f->Bytes));
        if (rc != 0) return Fail(error, path + ": cannot reserve " + std::to_string(f->Bytes) +
                                 " bytes: " + strerror(rc));
    } else {
        f->Bytes = static_cast<size_t>(st.st_size);
        if (f->Bytes < HEADER_BYTES) return Fail(error, path + ": not a packet ring (too short)");
    }
    void* m = mmap(nullptr, f->Bytes, PROT_READ | PROT_WRITE, MAP_SHARED, f->Fd, 0);
    if (m == MAP_FAILED) return Fail(error, path + ": cannot map: " + strerror(errno));
    f->Map = static_cast<uint8_t*>(m);
    return true;
}

// Finds the packets a ring file holds: [*oldest, *next).
void Recover(const MappedFile& f, uint64_t capacity, uint64_t hint, bool hintValid,
             uint64_t* oldest, uint64_t* next, int64_t* maxEnd) {
    SlotBody body;
    uint64_t n = 0;
    if (hintValid && (hint == 0 || CopySlot(f.Map, capacity, hint - 1, &body))) {
        n = hint;
    } else {
        // No trustworthy header: the newest whole packet in any slot.
        bool any = false;
        for (uint64_t i = 0; i < capacity; ++i) {
            uint64_t state = *reinterpret_cast<uint64_t*>(f.Map + HEADER_BYTES + i * SLOT_BYTES);
            if (state == 0 || state % 2 != 0) continue;
            uint64_t seq = state / 2 - 1;
            if (seq % capacity != i || (any && seq + 1 <= n)) continue;
            if (CopySlot(f.Map, capacity, seq, &body)) {
                n = seq + 1;
                any = true;
            }
        }
    }
    // Packets appended after the header was last written.
    for (uint64_t steps = 0; steps < capacity && CopySlot(f.Map, capacity, n, &body); ++steps) ++n;
    uint64_t o = n;
    while (o > 0 && n - o < capacity && CopySlot(f.Map, capacity, o - 1, &body)) --o;
    *oldest = o;
    *next = n;
    *maxEnd = INT64_MIN;
    if (n > o && CopySlot(f.Map, capacity, n - 1, &body)) *maxEnd = body.MaxEndNs;
}

bool SyncDirectory(const std::string& directory) {
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Writes the newest packets that fit into a ring file of another capacity, then puts it
// in the old one's place.
bool Resize(const std::string& directory, const MappedFile& old, uint64_t oldCapacity,
            uint64_t oldest, uint64_t next, uint64_t capacity, std::string* error) {
    std::string temp = directory + "/" + RING_TEMP_FILE;
    MappedFile f;
    if (!MapFile(temp, true, capacity, &f, error)) {
        Unmap(&f);
        unlink(temp.c_str());
        return false;
    }
    uint64_t from = next - oldest > capacity ? next - capacity : oldest;
    SlotBody body;
    for (uint64_t seq = from; seq < next; ++seq)
        if (CopySlot(old.Map, oldCapacity, seq, &body)) StoreSlot(f.Map, capacity, seq, body);
    WriteHeader(f.Map, capacity, next);
    bool ok = msync(f.Map, f.Bytes, MS_SYNC) == 0;
    Unmap(&f);
    if (!ok || rename(temp.c_str(), (directory + "/" + RING_FILE).c_str()) != 0) {
        unlink(temp.c_str());
        return Fail(error, directory + ": cannot resize the packet ring: " + strerror(errno));
    }
    SyncDirectory(directory);
    return true;
}

// Lets go of the pages of slots [from, to) (whole pages inside the range only): they are
// on disk and in the page cache, and a reader who wants one faults it back in. Without
// this the station's resident memory would grow to the ring's size over a day.
void DropSlotPages(uint64_t from, uint64_t to) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    auto drop = [&](uint64_t first, uint64_t last) {  // slot indices, last exclusive
        uintptr_t begin = reinterpret_cast<uintptr_t>(G.Map + HEADER_BYTES + first * SLOT_BYTES);
        uintptr_t end = reinterpret_cast<uintptr_t>(G.Map + HEADER_BYTES + last * SLOT_BYTES);
        begin = (begin + page - 1) / page * page;
        end = end / page * page;
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    };
    if (to - from >= G.Capacity) {
        drop(0, G.Capacity);
        return;
    }
    uint64_t a = from % G.Capacity, b = to % G.Capacity;
    if (a < b) {
        drop(a, b);
    } else {
        drop(a, G.Capacity);
        drop(0, b);
    }
}

// Syncs what was appended since the last round, then records it in the header.
void FlushOnce() {
    uint64_t next = G.Next.load(std::memory_order_acquire);
    if (next == G.FlushedNext) return;
    if (msync(G.Map + HEADER_BYTES, G.MapBytes - HEADER_BYTES, MS_SYNC) != 0) return;
    WriteHeader(G.Map, G.Capacity, next);
    msync(G.Map, HEADER_BYTES, MS_SYNC);
    DropSlotPages(G.FlushedNext, next);
    G.FlushedNext = next;
}

void FlushLoop() {
    std::unique_lock<std::mutex> lock(G.FlushLock);
    while (!G.FlushStop) {
        G.FlushWake.wait_for(lock, std::chrono::seconds(1));
        if (G.FlushStop) break;
        lock.unlock();
        FlushOnce();
        lock.lock();
    }
}

struct ReaderGuard {
    bool Entered;
    ReaderGuard() {
        G.Readers.fetch_add(1, std::memory_order_seq_cst);
        Entered = G.Open.load(std::memory_order_seq_cst);
    }
    ~ReaderGuard() { G.Readers.fetch_sub(1, std::memory_order_seq_cst); }
};

}  // namespace

bool RingOpen(const char* directory, uint64_t capacityPackets, std::string* error) {
    if (RingIsOpen()) RingClose();
    if (capacityPackets == 0) return Fail(error, "the packet ring needs room for at least one packet");
    std::string dir = directory;
    if (!MakeDirectories(dir, error)) return false;
    std::string path = dir + "/" + RING_FILE;
    unlink((dir + "/" + RING_TEMP_FILE).c_str());  // a resize cut short

    MappedFile f;
    bool exists = access(path.c_str(), F_OK) == 0;
    if (exists) {
        if (!MapFile(path, false, 0, &f, error)) {
            Unmap(&f);
            return false;
        }
        // Two stations appending to one ring would overwrite each other's packets.
        if (flock(f.Fd, LOCK_EX | LOCK_NB) != 0) {
            Unmap(&f);
            return Fail(error, path + ": the packet ring is in use by another process");
        }
        RingHeader h;
        memcpy(&h, f.Map, sizeof h);
        if (memcmp(h.Magic, RING_MAGIC, sizeof h.Magic) != 0 || h.Version != RING_VERSION ||
            h.SlotBytes != SLOT_BYTES) {
            Unmap(&f);
            return Fail(error, path + ": not a packet ring of this station (left untouched)");
        }
        bool headerValid = h.Checksum == HeaderChecksum(h) &&
                           f.Bytes == HEADER_BYTES + h.Capacity * SLOT_BYTES && h.Capacity > 0;
        uint64_t capacity = (f.Bytes - HEADER_BYTES) / SLOT_BYTES;
        if (capacity == 0) {
            Unmap(&f);
            return Fail(error, path + ": not a packet ring (no slots)");
        }
        uint64_t oldest, next;
        int64_t maxEnd;
        Recover(f, capacity, h.NextSequence, headerValid, &oldest, &next, &maxEnd);
        if (capacity != capacityPackets) {
            bool ok = Resize(dir, f, capacity, oldest, next, capacityPackets, error);
            Unmap(&f);
            if (!ok) return false;
            if (!MapFile(path, false, 0, &f, error)) {
                Unmap(&f);
                return false;
            }
            if (flock(f.Fd, LOCK_EX | LOCK_NB) != 0) {
                Unmap(&f);
                return Fail(error, path + ": the packet ring is in use by another process");
            }
            Recover(f, capacityPackets, next, true, &oldest, &next, &maxEnd);
        } else if (!headerValid || h.NextSequence != next) {
            WriteHeader(f.Map, capacity, next);
            msync(f.Map, HEADER_BYTES, MS_SYNC);
        }
        G.Oldest.store(oldest);
        G.Next.store(next);
        G.MaxEndNs = maxEnd;
    } else {
        std::string temp = dir + "/" + RING_TEMP_FILE;
        if (!MapFile(temp, true, capacityPackets, &f, error)) {
            Unmap(&f);
            unlink(temp.c_str());
            return false;
        }
        flock(f.Fd, LOCK_EX | LOCK_NB);
        WriteHeader(f.Map, capacityPackets, 0);
        msync(f.Map, HEADER_BYTES, MS_SYNC);
        if (rename(temp.c_str(), path.c_str()) != 0) {
            Unmap(&f);
            unlink(temp.c_str());
            return Fail(error, path + ": " + strerror(errno));
        }
        SyncDirectory(dir);
        G.Oldest.store(0);
        G.Next.store(0);
        G.MaxEndNs = INT64_MIN;
    }
    G.Fd = f.Fd;
    G.Map = f.Map;
    G.MapBytes = f.Bytes;
    G.Capacity = capacityPackets;
    G.FlushedNext = G.Next.load();
    G.FlushStop = false;
    G.Open.store(true, std::memory_order_seq_cst);
    G.Flusher = std::thread(FlushLoop);
    // An exit from anywhere still stops the flush thread and syncs the ring.
    static bool closeAtExit = (std::atexit(RingClose), true);
    (void)closeAtExit;
    return true;
}

void RingClose() {
    if (!G.Open.load()) return;
    std::lock_guard<std::mutex> append(G.AppendLock);
    G.Open.store(false, std::memory_order_seq_cst);
    // A reader that entered before the flag fell still copies from the mapping.
    while (G.Readers.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    {
        std::lock_guard<std::mutex> lock(G.FlushLock);
        G.FlushStop = true;
    }
    G.FlushWake.notify_all();
    G.Flusher.join();
    FlushOnce();
    munmap(G.Map, G.MapBytes);
    close(G.Fd);
    G.Map = nullptr;
    G.Fd = -1;
    G.MapBytes = 0;
    G.Capacity = 0;
}

bool RingIsOpen() { return G.Open.load(std::memory_order_acquire); }

uint64_t RingAppend(const char* streamId, int64_t startNs, int64_t endNs,
                    const uint8_t record[RING_RECORD_BYTES]) {
    std::lock_guard<std::mutex> lock(G.AppendLock);
    if (!G.Open.load(std::memory_order_relaxed)) return UINT64_MAX;
    uint64_t seq = G.Next.load(std::memory_order_relaxed);
    SlotBody body{};
    G.MaxEndNs = std::max(G.MaxEndNs, endNs);
    body.MaxEndNs = G.MaxEndNs;
    body.Packet.Sequence = seq;
    body.Packet.StartNs = startNs;
    body.Packet.EndNs = endNs;
    strncpy(body.Packet.StreamId, streamId, RING_STREAM_ID_BYTES - 1);
    memcpy(body.Packet.Record, record, RING_RECORD_BYTES);
    body.Checksum = BodyChecksum(body);
    // The packet this slot held leaves the ring before its slot is overwritten.
    if (seq >= G.Capacity && seq - G.Capacity + 1 > G.Oldest.load(std::memory_order_relaxed))
        G.Oldest.store(seq - G.Capacity + 1, std::memory_order_release);
    StoreSlot(G.Map, G.Capacity, seq, body);
    G.Next.store(seq + 1, std::memory_order_release);
    return seq;
}

uint64_t RingSlotBytes() { return SLOT_BYTES; }

uint64_t RingNextSequence() { return G.Next.load(std::memory_order_acquire); }
uint64_t RingOldestSequence() { return G.Oldest.load(std::memory_order_acquire); }

bool RingRead(uint64_t sequence, RingPacket* out) {
    ReaderGuard guard;
    if (!guard.Entered) return false;
    if (sequence >= G.Next.load(std::memory_order_acquire)) return false;
    if (sequence < G.Oldest.load(std::memory_order_acquire)) return false;
    SlotBody body;
    if (!CopySlot(G.Map, G.Capacity, sequence, &body)) return false;
    *out = body.Packet;
    return true;
}

bool RingFindFirstAfter(int64_t timeNs, uint64_t* sequence) {
    ReaderGuard guard;
    if (!guard.Entered) return false;
    // MaxEndNs never decreases with the sequence number: search it, then step over the
    // few packets at the old end whose own end is earlier.
    uint64_t hi = G.Next.load(std::memory_order_acquire);
    uint64_t lo = G.Oldest.load(std::memory_order_acquire);
    SlotBody body;
    while (lo < hi) {
        uint64_t mid = lo + (hi - lo) / 2;
        if (!CopySlot(G.Map, G.Capacity, mid, &body)) {
            // Overwritten meanwhile: the ring moved on past it.
            lo = std::max(mid + 1, G.Oldest.load(std::memory_order_acquire));
            continue;
        }
        if (body.MaxEndNs > timeNs) hi = mid;
        else lo = mid + 1;
    }
    uint64_t next = G.Next.load(std::memory_order_acquire);
    for (uint64_t seq = lo; seq < next; ++seq) {
        if (!CopySlot(G.Map, G.Capacity, seq, &body)) continue;
        if (body.Packet.EndNs > timeNs) {
            *sequence = seq;
            return true;
        }
    }
    return false;
}
