// The sound card through ALSA. The PCM is opened non-blocking and waited on with poll,
// together with an event descriptor, so that a stop wakes a device thread that waits for
// the card. The card paces the device thread; when the station falls behind and the
// card overruns, the stream is recovered, the lost audio is counted and reported, and
// the loss is handed to the wave service, which marks it on the buffer being filled so
// the station begins a new data file there and no file holds a silent jump.
#include "platform/backends/wave_alsa.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/message_log.h"
#include "platform/sample_clock.h"
#include "platform/windowing.h"

AlsaStreamStatistics AlsaStatistics;

namespace {

constexpr snd_pcm_uframes_t PERIOD_FRAMES = 512;      // the size of the device thread's reads
constexpr snd_pcm_uframes_t BUFFER_FRAMES = 22050;    // half a second of room on the card
constexpr int POLL_TIMEOUT_MS = 1000;
constexpr int REOPEN_INTERVAL_MS = 2000;  // how often a card that went away is tried again

// The errors of a card that is no longer there (unplugged, its driver reset), as opposed
// to an overrun or a suspend, which the stream recovers from in place.
bool CardGone(long error) { return error == -ENODEV || error == -EIO || error == -EBADFD; }

// alsa-lib prints its own diagnostics on standard error (a missing card gives several
// lines); the station reports the failure itself, in one line.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

void InstallQuietErrorHandler() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(QuietAlsaErrors); });
}

double MonotonicSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

std::string StationTimeText() {
    SYSTEMTIME t;
    GetSystemTime(&t);
    char text[64];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u UTC", t.wYear, t.wMonth, t.wDay, t.wHour,
             t.wMinute, t.wSecond, t.wMilliseconds);
    return text;
}

// The sample format of a WAVEFORMATEX, or UNKNOWN when ALSA has no such PCM layout.
snd_pcm_format_t SampleFormat(const WAVEFORMATEX& f) {
    if (f.wFormatTag != WAVE_FORMAT_PCM || f.nChannels == 0) return SND_PCM_FORMAT_UNKNOWN;
    if (f.nBlockAlign != f.nChannels * ((f.wBitsPerSample + 7) / 8)) return SND_PCM_FORMAT_UNKNOWN;
    switch (f.wBitsPerSample) {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    case 24: return SND_PCM_FORMAT_S24_3LE;
    case 32: return SND_PCM_FORMAT_S32_LE;
    default: return SND_PCM_FORMAT_UNKNOWN;
    }
}

// One open PCM stream and the wake-up descriptor of its device thread.
class AlsaStream {
public:
    AlsaStream(std::string name, snd_pcm_stream_t direction) : Name(std::move(name)), Direction(direction) {}
    ~AlsaStream() {
        if (Pcm) snd_pcm_close(Pcm);
        if (WakeFd >= 0) close(WakeFd);
    }

    MMRESULT Open(const WAVEFORMATEX& format) {
        InstallQuietErrorHandler();
        Format = format;
        const char* what = Direction == SND_PCM_STREAM_CAPTURE ? "capture" : "playback";
        snd_pcm_format_t sample = SampleFormat(format);
        if (sample == SND_PCM_FORMAT_UNKNOWN) {
            fprintf(stderr, "orvex: ALSA %s \"%s\": the format (tag %u, %u bits) is not linear PCM\n", what,
                    Name.c_str(), format.wFormatTag, format.wBitsPerSample);
            return WAVERR_BADFORMAT;
        }
        int e = snd_pcm_open(&Pcm, Name.c_str(), Direction, SND_PCM_NONBLOCK);
        if (e < 0) {
            Pcm = nullptr;
            fprintf(stderr, "orvex: ALSA %s device \"%s\" cannot be opened: %s\n", what, Name.c_str(), snd_strerror(e));
            return e == -EBUSY ? MMSYSERR_ALLOCATED : MMSYSERR_NODRIVER;
        }
        if (!Configure(format, sample)) {
            fprintf(stderr, "orvex: ALSA %s device \"%s\" cannot take %u Hz, %u channels, %u bits\n", what,
                    Name.c_str(), format.nSamplesPerSec, format.nChannels, format.wBitsPerSample);
            snd_pcm_close(Pcm);
            Pcm = nullptr;
            return WAVERR_BADFORMAT;
        }
        WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (WakeFd < 0) {
            snd_pcm_close(Pcm);
            Pcm = nullptr;
            return MMSYSERR_NOMEM;
        }
        FrameBytes = format.nBlockAlign;
        Rate = format.nSamplesPerSec;
        int count = snd_pcm_poll_descriptors_count(Pcm);
        Fds.assign(static_cast<size_t>(count > 0 ? count : 0) + 1, pollfd{});
        return MMSYSERR_NOERROR;
    }

    // Makes a waiting transfer return and keeps further ones from waiting.
    void Interrupt() {
        Stopping = true;
        uint64_t one = 1;
        if (WakeFd >= 0 && write(WakeFd, &one, sizeof one) < 0) {
            // The counter is full only if nobody has read it for ages; the flag still holds.
        }
    }

    // Throws away what the card holds and makes the stream ready to run again.
    void Rearm() {
        uint64_t count;
        while (WakeFd >= 0 && read(WakeFd, &count, sizeof count) > 0) {
        }
        Stopping = false;
        if (Pcm == nullptr) return;
        snd_pcm_drop(Pcm);
        snd_pcm_prepare(Pcm);
    }

    // Waits until the card can move frames or a stop came; false on a stop.
    bool Wait() {
        if (Stopping) return false;
        int count = snd_pcm_poll_descriptors(Pcm, Fds.data(), static_cast<unsigned>(Fds.size() - 1));
        if (count < 0) count = 0;
        Fds[count] = pollfd{WakeFd, POLLIN, 0};
        int ready = poll(Fds.data(), static_cast<nfds_t>(count + 1), POLL_TIMEOUT_MS);
        if (Stopping) return false;
        if (ready > 0 && count > 0) {
            unsigned short revents = 0;
            snd_pcm_poll_descriptors_revents(Pcm, Fds.data(), static_cast<unsigned>(count), &revents);
        }
        return true;
    }

    // The card went away (unplugged, a driver reset): the PCM is closed and opened again
    // every few seconds, with the format it had, until it works or a stop comes. The
    // wait is interrupted by a stop like any other. True once the card is back (and, for
    // capture, started); the seconds it was gone go to *goneSeconds.
    bool ReopenAfterLoss(double* goneSeconds) {
        const double since = MonotonicSeconds();
        if (Pcm) snd_pcm_close(Pcm);
        Pcm = nullptr;
        while (!Stopping) {
            pollfd wake{WakeFd, POLLIN, 0};
            poll(&wake, 1, REOPEN_INTERVAL_MS);
            if (Stopping) break;
            snd_pcm_t* pcm = nullptr;
            if (snd_pcm_open(&pcm, Name.c_str(), Direction, SND_PCM_NONBLOCK) < 0) continue;
            Pcm = pcm;
            if (!Configure(Format, SampleFormat(Format))) {
                snd_pcm_close(Pcm);
                Pcm = nullptr;
                continue;
            }
            const int count = snd_pcm_poll_descriptors_count(Pcm);
            Fds.assign(static_cast<size_t>(count > 0 ? count : 0) + 1, pollfd{});
            if (Direction == SND_PCM_STREAM_CAPTURE) snd_pcm_start(Pcm);
            *goneSeconds = MonotonicSeconds() - since;
            return true;
        }
        return false;
    }

    const std::string Name;
    const snd_pcm_stream_t Direction;
    WAVEFORMATEX Format{};
    snd_pcm_t* Pcm = nullptr;
    int WakeFd = -1;
    std::vector<pollfd> Fds;
    size_t FrameBytes = 4;
    unsigned Rate = 44100;
    std::atomic<bool> Stopping{false};

private:
    bool Configure(const WAVEFORMATEX& format, snd_pcm_format_t sample) {
        snd_pcm_hw_params_t* hw;
        snd_pcm_hw_params_alloca(&hw);
        if (snd_pcm_hw_params_any(Pcm, hw) < 0) return false;
        if (snd_pcm_hw_params_set_access(Pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) return false;
        if (snd_pcm_hw_params_set_format(Pcm, hw, sample) < 0) return false;
        if (snd_pcm_hw_params_set_channels(Pcm, hw, format.nChannels) < 0) return false;
        // The demodulator needs the card's own 44100 Hz, not alsa-lib's linear resampler.
        snd_pcm_hw_params_set_rate_resample(Pcm, hw, 0);
        if (snd_pcm_hw_params_set_rate(Pcm, hw, format.nSamplesPerSec, 0) < 0) return false;
        snd_pcm_uframes_t buffer = BUFFER_FRAMES, period = PERIOD_FRAMES;
        int dir = 0;
        snd_pcm_hw_params_set_period_size_near(Pcm, hw, &period, &dir);
        snd_pcm_hw_params_set_buffer_size_near(Pcm, hw, &buffer);
        if (snd_pcm_hw_params(Pcm, hw) < 0) return false;
        snd_pcm_hw_params_get_buffer_size(hw, &buffer);
        snd_pcm_hw_params_get_period_size(hw, &period, &dir);

        snd_pcm_sw_params_t* sw;
        snd_pcm_sw_params_alloca(&sw);
        if (snd_pcm_sw_params_current(Pcm, sw) < 0) return false;
        snd_pcm_sw_params_set_avail_min(Pcm, sw, period);
        // Time stamps of the stream position, on the clock that system time steps do not move.
        snd_pcm_sw_params_set_tstamp_mode(Pcm, sw, SND_PCM_TSTAMP_ENABLE);
        snd_pcm_sw_params_set_tstamp_type(Pcm, sw, SND_PCM_TSTAMP_TYPE_MONOTONIC);
        // Capture is started explicitly; playback starts once half the ring is filled
        // (or when the end is drained).
        snd_pcm_uframes_t start = Direction == SND_PCM_STREAM_CAPTURE ? buffer * 2 : buffer / 2;
        snd_pcm_sw_params_set_start_threshold(Pcm, sw, start);
        snd_pcm_sw_params_set_stop_threshold(Pcm, sw, buffer);
        return snd_pcm_sw_params(Pcm, sw) >= 0;
    }
};

class AlsaCapture final : public WaveCaptureBackend {
public:
    explicit AlsaCapture(const std::string& name) : Stream(name, SND_PCM_STREAM_CAPTURE) {}
    ~AlsaCapture() override {
        if (ClockStarted) SampleClockStreamEnded();
    }

    MMRESULT Open(const WAVEFORMATEX& format) override {
        return Stream.Open(format);
    }

    void Start() override {
        Stream.Rearm();
        if (Stream.Pcm) snd_pcm_start(Stream.Pcm);  // a card still gone is waited for by Read
        MarkPosition(0);
        StreamFrames = 0;
        SampleClockStreamStarted();
        ClockStarted = true;
        if (Stream.Pcm) ObserveTrigger();
    }

    void Stop() override { Stream.Interrupt(); }

    long Read(char* data, size_t bytes, bool) override {
        const snd_pcm_uframes_t wanted = bytes / Stream.FrameBytes;
        snd_pcm_uframes_t got = 0;
        while (got < wanted && !Stream.Stopping) {
            if (Stream.Pcm == nullptr && !WaitForTheCard(-ENODEV)) break;
            snd_pcm_sframes_t n = snd_pcm_readi(Stream.Pcm, data + got * Stream.FrameBytes, wanted - got);
            if (n > 0) {
                got += static_cast<snd_pcm_uframes_t>(n);
                StreamFrames += n;
                ObservePosition();
                snd_pcm_sframes_t waiting = snd_pcm_avail_update(Stream.Pcm);
                MarkPosition(waiting > 0 ? waiting : 0);
            } else if (n == 0 || n == -EAGAIN) {
                if (!Stream.Wait()) break;
            } else if (n == -EPIPE || n == -ESTRPIPE) {
                if (!Recover(static_cast<int>(n))) return got > 0 ? static_cast<long>(got * Stream.FrameBytes) : -1;
            } else if (CardGone(n)) {
                if (!WaitForTheCard(static_cast<int>(n))) break;
            } else {
                LogHostLine("capture device error on " + Stream.Name + ": " + snd_strerror(static_cast<int>(n)));
                return got > 0 ? static_cast<long>(got * Stream.FrameBytes) : -1;
            }
        }
        return static_cast<long>(got * Stream.FrameBytes);
    }

    bool Ended() const override { return false; }
    bool Virtual() const override { return false; }
    int64_t TakeLostFrames() override {
        const int64_t lost = PendingLost;
        PendingLost = 0;
        return lost;
    }

private:
    // After each read: when it ended and how much the card already held beyond it.
    void MarkPosition(snd_pcm_sframes_t waiting) {
        LastReadSeconds = MonotonicSeconds();
        WaitingFrames = waiting;
    }

    // The card overran (or was suspended): everything it held after the last read and
    // everything it heard until it runs again is gone.
    bool Recover(int error) {
        int e = snd_pcm_recover(Stream.Pcm, error, 1);
        if (e < 0) {
            LogHostLine("capture device " + Stream.Name + " cannot recover: " + snd_strerror(e));
            return false;
        }
        snd_pcm_start(Stream.Pcm);
        double gap = MonotonicSeconds() - LastReadSeconds;
        int64_t lost = static_cast<int64_t>(gap * Stream.Rate + 0.5) + WaitingFrames;
        MarkPosition(0);
        StreamFrames += lost;
        SampleClockDiscontinuity();
        ObserveTrigger();
        int64_t overruns = ++AlsaStatistics.Overruns;
        AlsaStatistics.LostFrames += lost;
        PendingLost += lost;
        char text[200];
        snprintf(text, sizeof text,
                 "%s: the sound card lost %lld frames of captured audio (%.3f s, overrun %lld); "
                 "a new data file begins",
                 StationTimeText().c_str(), static_cast<long long>(lost), static_cast<double>(lost) / Stream.Rate,
                 static_cast<long long>(overruns));
        LogHostLine(text);
        return true;
    }

    // The card went away: said once; the data file already ends at its last complete
    // record. When it is back, everything it did not hear counts as lost, so the station
    // begins a new data file with the audio after the gap (and the signal clock moves on).
    bool WaitForTheCard(int error) {
        LogHostLine(StationTimeText() + ": the capture device " + Stream.Name + " is gone (" + snd_strerror(error) +
                    "); recording waits for it, trying again every " + std::to_string(REOPEN_INTERVAL_MS / 1000) +
                    " s");
        double gone = 0;
        if (!Stream.ReopenAfterLoss(&gone)) return false;
        const int64_t lost = static_cast<int64_t>(gone * Stream.Rate + 0.5) + WaitingFrames;
        MarkPosition(0);
        StreamFrames += lost;
        SampleClockDiscontinuity();
        ObserveTrigger();
        AlsaStatistics.LostFrames += lost;
        PendingLost += lost > 0 ? lost : 1;
        char text[200];
        snprintf(text, sizeof text, "%s: the capture device %s is back after %.1f s; a new data file begins",
                 StationTimeText().c_str(), Stream.Name.c_str(), gone);
        LogHostLine(text);
        return true;
    }

    // The card's time stamp of its stream position, for the sample clock: the frame at
    // the card's position (what was read plus what waits) had been sampled by then.
    void ObservePosition() {
        snd_pcm_status_t* status;
        snd_pcm_status_alloca(&status);
        if (snd_pcm_status(Stream.Pcm, status) < 0 || snd_pcm_status_get_state(status) != SND_PCM_STATE_RUNNING)
            return;
        snd_htimestamp_t at;
        snd_pcm_status_get_htstamp(status, &at);
        if (at.tv_sec == 0 && at.tv_nsec == 0) return;  // a device without time stamps
        SampleClockObserve(StreamFrames + static_cast<int64_t>(snd_pcm_status_get_avail(status)), TimestampNs(at));
    }

    // The stream's first frame was sampled when it was started.
    void ObserveTrigger() {
        snd_pcm_status_t* status;
        snd_pcm_status_alloca(&status);
        if (snd_pcm_status(Stream.Pcm, status) < 0) return;
        snd_htimestamp_t at;
        snd_pcm_status_get_trigger_htstamp(status, &at);
        if (at.tv_sec == 0 && at.tv_nsec == 0) return;
        SampleClockObserveStart(StreamFrames, TimestampNs(at));
    }

    static int64_t TimestampNs(const snd_htimestamp_t& t) {
        return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

    AlsaStream Stream;
    int64_t StreamFrames = 0;  // frames of the stream read or lost since the start
    bool ClockStarted = false; // this stream feeds the sample clock
    int64_t PendingLost = 0;  // frames lost since the wave service last asked
    double LastReadSeconds = 0;
    snd_pcm_sframes_t WaitingFrames = 0;
};

class AlsaPlayback final : public WavePlaybackBackend {
public:
    explicit AlsaPlayback(const std::string& name) : Stream(name, SND_PCM_STREAM_PLAYBACK) {}

    MMRESULT Open(const WAVEFORMATEX& format) override { return Stream.Open(format); }

    void Start() override { Stream.Rearm(); }

    void Stop() override { Stream.Interrupt(); }

    long Write(const char* data, size_t bytes, bool) override {
        const snd_pcm_uframes_t frames = bytes / Stream.FrameBytes;
        snd_pcm_uframes_t done = 0;
        while (done < frames && !Stream.Stopping) {
            if (Stream.Pcm == nullptr && !WaitForTheCard(-ENODEV)) break;
            snd_pcm_sframes_t n = snd_pcm_writei(Stream.Pcm, data + done * Stream.FrameBytes, frames - done);
            if (n > 0) {
                done += static_cast<snd_pcm_uframes_t>(n);
            } else if (n == 0 || n == -EAGAIN) {
                if (!Stream.Wait()) break;
            } else if (CardGone(n)) {
                if (!WaitForTheCard(static_cast<int>(n))) break;
            } else if (n == -EPIPE || n == -ESTRPIPE) {
                int e = snd_pcm_recover(Stream.Pcm, static_cast<int>(n), 1);
                if (e < 0) {
                    LogHostLine("playback device " + Stream.Name + " cannot recover: " + snd_strerror(e));
                    return -1;
                }
                int64_t underruns = ++AlsaStatistics.Underruns;
                LogHostLine(StationTimeText() + ": the sound card ran out of sound to play (underrun " +
                            std::to_string(underruns) + ")");
            } else {
                LogHostLine("playback device error on " + Stream.Name + ": " + snd_strerror(static_cast<int>(n)));
                return -1;
            }
        }
        return static_cast<long>(done * Stream.FrameBytes);
    }

    // The end of a playback: what the card holds is played out, unless it was stopped.
    void Finish() override {
        if (Stream.Pcm == nullptr) return;
        if (Stream.Stopping) {
            snd_pcm_drop(Stream.Pcm);
            return;
        }
        snd_pcm_nonblock(Stream.Pcm, 0);
        snd_pcm_drain(Stream.Pcm);
    }

    bool Virtual() const override { return false; }

private:
    // The line output went away: said once, tried again every few seconds; the sound
    // queued meanwhile waits, and what the card held is lost.
    bool WaitForTheCard(int error) {
        LogHostLine(StationTimeText() + ": the playback device " + Stream.Name + " is gone (" + snd_strerror(error) +
                    "); trying again every " + std::to_string(REOPEN_INTERVAL_MS / 1000) + " s");
        double gone = 0;
        if (!Stream.ReopenAfterLoss(&gone)) return false;
        char text[200];
        snprintf(text, sizeof text, "%s: the playback device %s is back after %.1f s", StationTimeText().c_str(),
                 Stream.Name.c_str(), gone);
        LogHostLine(text);
        return true;
    }

    AlsaStream Stream;
};

std::string PcmName(const std::string& argument) { return argument.empty() ? "default" : argument; }

}  // namespace

std::unique_ptr<WaveCaptureBackend> MakeAlsaCapture(const std::string& pcm, std::string*) {
    return std::make_unique<AlsaCapture>(PcmName(pcm));
}

std::unique_ptr<WavePlaybackBackend> MakeAlsaPlayback(const std::string& pcm, std::string*) {
    return std::make_unique<AlsaPlayback>(PcmName(pcm));
}
