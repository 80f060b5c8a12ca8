// The packet ring: every live miniSEED record (512 bytes) with a sequence number, in a
// file mapped into memory, so that a restart finds what the clients may still ask for.
// The station's UI thread appends; the server thread reads. Each reader keeps its own
// position (the next sequence number it wants); only the appending side takes a lock.
#pragma once
#include <cstdint>
#include <string>

constexpr int RING_RECORD_BYTES = 512;
constexpr int RING_STREAM_ID_BYTES = 32;

struct RingPacket {
    uint64_t Sequence;                  // counts up from 0 for the life of the ring file
    int64_t StartNs;                    // time of the record's first sample, ns since 1970
    int64_t EndNs;                      // time just after its last sample
    char StreamId[RING_STREAM_ID_BYTES];  // "NET.STA.LOC.CHA", NUL-terminated
    uint8_t Record[RING_RECORD_BYTES];
};

// Opens (or creates) the ring in a directory, keeping what fits when its size changed.
// False with a reason when it cannot be used.
bool RingOpen(const char* directory, uint64_t capacityPackets, std::string* error);
void RingClose();
bool RingIsOpen();
// Appends one record; returns its sequence number.
uint64_t RingAppend(const char* streamId, int64_t startNs, int64_t endNs,
                    const uint8_t record[RING_RECORD_BYTES]);
// The sequence number the next append will get; the oldest one still held.
uint64_t RingNextSequence();
uint64_t RingOldestSequence();
// Copies one packet; false when it is no longer (or not yet) in the ring.
bool RingRead(uint64_t sequence, RingPacket* out);
// The first packet whose record ends after a time; false when there is none yet.
bool RingFindFirstAfter(int64_t timeNs, uint64_t* sequence);
// Bytes the ring file takes per packet (its slot), for sizing the ring from a file size.
uint64_t RingSlotBytes();
