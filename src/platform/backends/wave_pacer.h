// Real-time pacing for the virtual devices: sound is due at the rate a card would take
// or give it, counted from Start. Stop wakes a waiting thread at once.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

class WavePacer {
public:
    void Start(double bytesPerSecond);
    void Stop();
    // Waits until `bytes` more bytes are due. False when stopped (before or while waiting).
    bool WaitFor(size_t bytes);

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool running_ = false;
    double bytesPerSecond_ = 1.0;
    double bytesDue_ = 0.0;
    std::chrono::steady_clock::time_point origin_;
};
