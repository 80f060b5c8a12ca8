// Stand-ins for the demodulator and the trigger: the demodulator fills every slot with
// values that tell which buffer and slot they came from; the trigger notes what it saw.
#pragma once
#include <cstdint>
#include <vector>

// Sample value the stand-in demodulator writes for a buffer (counted from 0) and a slot.
inline int16_t MarkOf(int buffer, int slot) { return static_cast<int16_t>(buffer * 16 + slot); }

struct TriggerVisit {
    long FileLength;        // bytes of the current data file (buffered ones too), -1 with none
    int16_t BlockCounter;
    int16_t LastSample[16]; // sample N - 1 of every slot's buffer
};

extern int BuffersDemodulated;
extern std::vector<TriggerVisit> TriggerVisits;
extern int TriggerResets;
