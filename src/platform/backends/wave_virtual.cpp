#include "platform/backends/wave_virtual.h"

#include <cstdio>

#include "platform/backends/wave_file.h"
#include "platform/backends/wave_pacer.h"
#include "platform/message_log.h"

namespace {

constexpr uint32_t LINE_RATE = 44100;
constexpr uint16_t LINE_CHANNELS = 2;
constexpr uint16_t LINE_BITS = 16;

bool IsLineFormat(const WAVEFORMATEX& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels == LINE_CHANNELS && f.nSamplesPerSec == LINE_RATE &&
           f.wBitsPerSample == LINE_BITS;
}

// A sink plays what a card would: PCM with a sensible frame.
bool IsPlayableFormat(const WAVEFORMATEX& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels >= 1 && f.nChannels <= 8 &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16 || f.wBitsPerSample == 24 ||
            f.wBitsPerSample == 32) &&
           f.nSamplesPerSec >= 1000 && f.nSamplesPerSec <= 384000;
}

double BytesPerSecond(const WAVEFORMATEX& f) {
    return static_cast<double>(f.nSamplesPerSec) * f.nChannels * (f.wBitsPerSample / 8);
}

class WavFileCapture : public WaveCaptureBackend {
public:
    WavFileCapture(FILE* file, const WavFileInfo& info, std::string path)
        : file_(file), info_(info), left_(info.DataBytes), path_(std::move(path)) {}
    ~WavFileCapture() override { std::fclose(file_); }

    MMRESULT Open(const WAVEFORMATEX& format) override {
        if (!IsLineFormat(format)) return WAVERR_BADFORMAT;
        // A cut recording still plays what it holds; the operator hears why it ends early.
        if (info_.DataBytes < info_.AnnouncedBytes)
            LogHostLine("capture file " + path_ + " is truncated: its data chunk announces " +
                        std::to_string(info_.AnnouncedBytes) + " bytes, " + std::to_string(info_.DataBytes) +
                        " are there; those are played");
        return MMSYSERR_NOERROR;
    }
    void Start() override { pacer_.Start(LINE_RATE * 4.0); }
    void Stop() override { pacer_.Stop(); }
    long Read(char* data, size_t bytes, bool paced) override {
        bytes -= bytes % 4;
        if (paced && !pacer_.WaitFor(bytes)) return 0;
        size_t want = bytes < left_ ? bytes : left_;
        size_t got = std::fread(data, 1, want, file_);
        got -= got % 4;  // a cut last frame is not sound
        left_ = got < want ? 0 : left_ - got;
        return static_cast<long>(got);
    }
    bool Ended() const override { return left_ < 4; }
    bool Virtual() const override { return true; }

private:
    FILE* file_;
    WavFileInfo info_;
    size_t left_;
    std::string path_;
    WavePacer pacer_;
};

class PacedSink : public WavePlaybackBackend {
public:
    MMRESULT Open(const WAVEFORMATEX& format) override {
        if (!IsPlayableFormat(format)) return WAVERR_BADFORMAT;
        format_ = format;
        return MMSYSERR_NOERROR;
    }
    void Start() override { pacer_.Start(BytesPerSecond(format_)); }
    void Stop() override { pacer_.Stop(); }
    long Write(const char* data, size_t bytes, bool paced) override {
        if (!Take(data, bytes)) return -1;
        if (paced && !pacer_.WaitFor(bytes)) return 0;
        return static_cast<long>(bytes);
    }
    void Finish() override {}
    bool Virtual() const override { return true; }

protected:
    virtual bool Take(const char*, size_t) { return true; }
    WAVEFORMATEX format_{};
    WavePacer pacer_;
};

class WavFilePlayback : public PacedSink {
public:
    explicit WavFilePlayback(std::string path) : path_(std::move(path)) {}
    ~WavFilePlayback() override { Finish(); }

    MMRESULT Open(const WAVEFORMATEX& format) override {
        MMRESULT result = PacedSink::Open(format);
        if (result != MMSYSERR_NOERROR) return result;
        file_ = std::fopen(path_.c_str(), "wb");
        if (file_ == nullptr) return MMSYSERR_ERROR;
        written_ = 0;
        return WriteWavHeader(file_, format_, 0) ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
    }
    void Finish() override {
        if (file_ == nullptr) return;
        if (written_ & 1) std::fputc(0, file_);
        WriteWavHeader(file_, format_, written_);
        std::fclose(file_);
        file_ = nullptr;
    }

protected:
    bool Take(const char* data, size_t bytes) override {
        if (file_ == nullptr || std::fwrite(data, 1, bytes, file_) != bytes) return false;
        written_ += static_cast<uint32_t>(bytes);
        return true;
    }

private:
    std::string path_;
    FILE* file_ = nullptr;
    uint32_t written_ = 0;
};

}  // namespace

std::unique_ptr<WaveCaptureBackend> MakeWavFileCapture(const std::string& path, std::string* error) {
    if (path.empty()) {
        *error = "wav: needs a file name (wav:FILE)";
        return nullptr;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = "cannot open capture file " + path;
        return nullptr;
    }
    WavFileInfo info;
    std::string why;
    if (!ReadWavHeader(file, &info, &why)) {
        std::fclose(file);
        *error = "capture file " + path + " is not usable: " + why;
        return nullptr;
    }
    if (info.FormatTag != WAVE_FORMAT_PCM || info.Channels != LINE_CHANNELS || info.SamplesPerSec != LINE_RATE ||
        info.BitsPerSample != LINE_BITS) {
        std::fclose(file);
        *error = "capture file " + path + " holds " + DescribeWavFormat(info) +
                 "; the line input takes 44100 Hz, 2 channels, 16-bit PCM";
        return nullptr;
    }
    return std::make_unique<WavFileCapture>(file, info, path);
}

std::unique_ptr<WavePlaybackBackend> MakeNullPlayback(const std::string& argument, std::string* error) {
    if (!argument.empty()) {
        *error = "null takes no argument";
        return nullptr;
    }
    return std::make_unique<PacedSink>();
}

std::unique_ptr<WavePlaybackBackend> MakeWavFilePlayback(const std::string& path, std::string* error) {
    if (path.empty()) {
        *error = "wav: needs a file name (wav:FILE)";
        return nullptr;
    }
    return std::make_unique<WavFilePlayback>(path);
}
