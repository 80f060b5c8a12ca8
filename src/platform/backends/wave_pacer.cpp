#include "platform/backends/wave_pacer.h"

void WavePacer::Start(double bytesPerSecond) {
    std::lock_guard<std::mutex> guard(lock_);
    running_ = true;
    bytesPerSecond_ = bytesPerSecond > 0 ? bytesPerSecond : 1.0;
    bytesDue_ = 0.0;
    origin_ = std::chrono::steady_clock::now();
}

void WavePacer::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        running_ = false;
    }
    wake_.notify_all();
}

bool WavePacer::WaitFor(size_t bytes) {
    std::unique_lock<std::mutex> guard(lock_);
    if (!running_) return false;
    bytesDue_ += static_cast<double>(bytes);
    const auto due = origin_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(bytesDue_ / bytesPerSecond_));
    wake_.wait_until(guard, due, [this] { return !running_; });
    return running_;
}
