// The sample clock. On the signal clock every frame's time follows from the frames
// delivered; on the system clock the buffer's first frame is taken as sampled one buffer
// duration before the buffer reached the station.
#include "sample_clock.h"

#include "clock.h"

int64_t FramesToNanoseconds(int64_t frames)
{
    const int64_t whole = frames / CAPTURE_FRAMES_PER_SECOND;
    const int64_t rest = frames % CAPTURE_FRAMES_PER_SECOND;
    return whole * NANOSECONDS_PER_SECOND + rest * NANOSECONDS_PER_SECOND / CAPTURE_FRAMES_PER_SECOND;
}

int64_t CapturedBufferStartNs(const WAVEHDR* header)
{
    // 16-bit stereo: four bytes a frame.
    const int64_t frames = header != nullptr ? header->dwBytesRecorded / 4 : 0;
    return ClockNanosecondsAtFrameOffset(-frames);
}

SampleClockQuality CurrentSampleClockQuality()
{
    SampleClockQuality quality{};
    quality.SignalClock = SignalClockInUse();
    return quality;
}
