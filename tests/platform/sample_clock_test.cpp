// The sample-clock model on simulated cards: reports of the stream position that come
// late by a random 0 to 20 ms (never early, as a card's are), glitches, a card off its
// nominal rate, and steps of the system clock through the model's clock source. The
// true time of every frame is known, so every stamp is checked against it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/message_log.h"
#include "platform/sample_clock.h"
#include "platform/sample_clock_fit.h"

namespace {

constexpr int64_t REPORT_FRAMES = 512;
constexpr int64_t BUFFER_FRAMES = 2048;
constexpr int64_t START_MONO_NS = 5000000000000LL;
constexpr int64_t UTC_MINUS_MONO_NS = 1797000000000000000LL;

// A card whose frame f is sampled at START + f / rate; reports come late by a random lag.
struct SimulatedCard {
    double Ppm;
    double JitterMs;
    double GlitchEvery = 0;  // every this many reports, one comes 5 ms early (a bad time stamp)
    uint64_t Seed = 12345;
    int64_t Reports = 0;

    double Rate() const { return 44100.0 * (1 + Ppm * 1e-6); }
    double TrueMonoNs(int64_t frame) const { return START_MONO_NS + frame * 1e9 / Rate(); }
    double Uniform() {
        Seed = Seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(Seed >> 11) / 9007199254740992.0;
    }
    // When the card reports frame `frame` as captured.
    int64_t ReportNs(int64_t frame) {
        ++Reports;
        double late = JitterMs * 1e6 * Uniform();
        if (GlitchEvery > 0 && Reports % static_cast<int64_t>(GlitchEvery) == 0) late = -5e6;
        if (Reports % 97 == 0) late += 200e6;  // a report held up by a busy machine
        return static_cast<int64_t>(TrueMonoNs(frame) + late);
    }
};

// The fit alone: after half a minute it sits on the true line within a fraction of a
// millisecond and knows the card's rate within a few ppm, glitches or not.
TEST(SampleClockFit, FindsTheTrueLineUnderJitteredAndGlitchedReports) {
    struct Case {
        double Ppm, JitterMs, GlitchEvery;
    } cases[] = {{150, 20, 0}, {-300, 20, 0}, {0, 0, 0}, {500, 5, 50}, {-150, 2, 30}};
    for (const Case& c : cases) {
        SimulatedCard card{c.Ppm, c.JitterMs, c.GlitchEvery};
        FrameTimeFit fit;
        FitAdd(fit, 0, static_cast<int64_t>(card.TrueMonoNs(0)));
        FitAdd(fit, 0, static_cast<int64_t>(card.TrueMonoNs(0)));
        const int64_t last = 30 * 44100;
        for (int64_t f = REPORT_FRAMES; f <= last; f += REPORT_FRAMES) FitAdd(fit, f, card.ReportNs(f));
        FrameTimeLine line;
        ASSERT_TRUE(FitSolve(fit, &line));
        EXPECT_TRUE(line.RateMeasured);
        const double errorMs = (LineMonotonicNs(line, last) - card.TrueMonoNs(last)) / 1e6;
        EXPECT_LT(std::fabs(errorMs), 0.5) << c.Ppm << " ppm, glitch every " << c.GlitchEvery;
        const double ppm = (1e9 / 44100 / line.PeriodNs - 1) * 1e6;
        EXPECT_NEAR(ppm, c.Ppm, 8) << c.Ppm << " ppm, glitch every " << c.GlitchEvery;
    }
}

// The model's clock source: monotonic time as the simulation says, and a system clock
// that may have been stepped.
int64_t SimNowMonoNs = START_MONO_NS;
int64_t SimStepNs = 0;
ClockPairReading SimulatedClock() { return {SimNowMonoNs, SimNowMonoNs + UTC_MINUS_MONO_NS + SimStepNs}; }

struct Stamped {
    int64_t Frame;
    int64_t StampNs;
};

// Runs a stream of `seconds` through the model as the ALSA backend and the wave service
// feed it; `eachBuffer` may step the clock or stall the station before a buffer is handed over.
template <typename Hook>
std::vector<Stamped> RunStream(SimulatedCard& card, double seconds, Hook eachBuffer) {
    SetSampleClockSource(SimulatedClock);
    SimNowMonoNs = START_MONO_NS;
    SampleClockStreamStarted();
    SampleClockObserveStart(0, START_MONO_NS);
    std::vector<Stamped> out;
    const int64_t frames = static_cast<int64_t>(seconds * 44100);
    int64_t reported = 0;
    WAVEHDR header{};
    for (int64_t first = 0; first + BUFFER_FRAMES <= frames; first += BUFFER_FRAMES) {
        // The device thread has read this buffer (and a little beyond) before the station sees it.
        while (reported < first + BUFFER_FRAMES + REPORT_FRAMES) {
            reported += REPORT_FRAMES;
            SampleClockObserve(reported, card.ReportNs(reported));
        }
        SimNowMonoNs = static_cast<int64_t>(card.TrueMonoNs(first + BUFFER_FRAMES)) + 3000000;
        eachBuffer(first);
        SampleClockBufferDelivered(&header, 0, BUFFER_FRAMES);
        out.push_back({first, CapturedBufferStartNs(&header)});
    }
    SampleClockStreamEnded();
    SetSampleClockSource(nullptr);
    return out;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SampleClockModel : public ::testing::Test {
protected:
    void SetUp() override {
        UseSystemClock();
        Log = testing::TempDir() + "sample_clock_messages.log";
        ASSERT_TRUE(OpenMessageLog(Log.c_str()));
    }
    std::string Log;
};

// Without events the stamps run on one smooth line: never re-anchored, each buffer
// 2048 frames of nearly the true rate after the one before, every one within 1 ms of
// the truth; a station that stalls 2 s does not move them.
TEST_F(SampleClockModel, StampsAreContinuousAndTrueAlsoAcrossAStall) {
    SimulatedCard card{-300, 20};
    const int64_t reanchors = CurrentSampleClockQuality().Reanchors;
    auto stamps = RunStream(card, 40, [&](int64_t first) {
        if (first >= 20 * 44100 && first < 22 * 44100) SimNowMonoNs += 2000000000;  // the station is late
    });
    ASSERT_GT(stamps.size(), 800u);
    for (size_t i = 0; i < stamps.size(); ++i) {
        const double truth = card.TrueMonoNs(stamps[i].Frame) + UTC_MINUS_MONO_NS;
        ASSERT_LT(std::fabs(stamps[i].StampNs - truth), 1e6) << "buffer " << i;
        if (i > 0) {
            const double step = static_cast<double>(stamps[i].StampNs - stamps[i - 1].StampNs);
            ASSERT_NEAR(step, BUFFER_FRAMES * 1e9 / card.Rate(), BUFFER_FRAMES * 1e9 / 44100 * 700e-6) << i;
        }
    }
    EXPECT_EQ(CurrentSampleClockQuality().Reanchors, reanchors);
    EXPECT_NEAR(CurrentSampleClockQuality().RateErrorPpm, -300, 10);
}

// Steps of the system clock either way are seen, logged with their size and followed;
// a step back is the one case that gives an earlier stamp, and the log says so.
TEST_F(SampleClockModel, StepsOfTheSystemClockAreLoggedAndFollowed) {
    struct Case {
        int64_t StepNs;
        const char* Logged;
    } cases[] = {{+3000000000LL, "stepped by +3.000000 s"}, {-2000000000LL, "stepped by -2.000000 s"}};
    for (const Case& c : cases) {
        SimulatedCard card{150, 20};
        SimStepNs = 0;
        auto stamps = RunStream(card, 12, [&](int64_t first) {
            if (first >= 6 * 44100) SimStepNs = c.StepNs;
        });
        bool stepped = false;
        for (size_t i = 1; i < stamps.size(); ++i) {
            const bool after = stamps[i].Frame >= 6 * 44100;
            const double truth = card.TrueMonoNs(stamps[i].Frame) + UTC_MINUS_MONO_NS + (after ? c.StepNs : 0);
            EXPECT_LT(std::fabs(stamps[i].StampNs - truth), 1e6) << c.StepNs << " buffer " << i;
            if (after && !stepped) {
                stepped = true;
                EXPECT_NEAR(static_cast<double>(stamps[i].StampNs - stamps[i - 1].StampNs),
                            static_cast<double>(c.StepNs) + BUFFER_FRAMES * 1e9 / card.Rate(), 1e6);
            }
        }
        SimStepNs = 0;
        const std::string log = ReadText(Log);
        EXPECT_NE(log.find(c.Logged), std::string::npos) << log;
        EXPECT_NE(log.find("re-anchored"), std::string::npos) << log;
    }
    EXPECT_NE(ReadText(Log).find("earlier than the one before"), std::string::npos);
}

// A loss re-anchors on the next buffer and is logged; the frames after it get the times
// the card says, through the lost frames.
TEST_F(SampleClockModel, ALossReanchorsOnTheCardsNewReports) {
    SimulatedCard card{150, 20};
    SetSampleClockSource(SimulatedClock);
    SimNowMonoNs = START_MONO_NS;
    SampleClockStreamStarted();
    SampleClockObserveStart(0, START_MONO_NS);
    WAVEHDR header{};
    int64_t frame = 0;
    auto deliver = [&](int64_t lost) {
        for (int64_t f = frame + lost + REPORT_FRAMES; f <= frame + lost + BUFFER_FRAMES; f += REPORT_FRAMES)
            SampleClockObserve(f, card.ReportNs(f));
        SimNowMonoNs = static_cast<int64_t>(card.TrueMonoNs(frame + lost + BUFFER_FRAMES));
        SampleClockBufferDelivered(&header, lost, BUFFER_FRAMES);
        frame += lost;
        const double error = CapturedBufferStartNs(&header) - (card.TrueMonoNs(frame) + UTC_MINUS_MONO_NS);
        frame += BUFFER_FRAMES;
        return error;
    };
    for (int i = 0; i < 100; ++i) deliver(0);
    // 2 s lost: the backend restarts the card and reports the restart.
    const int64_t lost = 88200;
    SampleClockDiscontinuity();
    SampleClockObserveStart(frame + lost, static_cast<int64_t>(card.TrueMonoNs(frame + lost)));
    EXPECT_LT(std::fabs(deliver(lost)), 1e6);
    for (int i = 0; i < 100; ++i) EXPECT_LT(std::fabs(deliver(0)), 1e6) << i;
    SampleClockStreamEnded();
    SetSampleClockSource(nullptr);
    EXPECT_NE(ReadText(Log).find("(audio was lost)"), std::string::npos);
}

}  // namespace

namespace {

bool KeptByATimeService(double* estimated, double* maximum) {
    *estimated = 0.0005;
    *maximum = 0.002;
    return true;
}
bool LeftToItself(double* estimated, double* maximum) {
    *estimated = 16;
    *maximum = 16.5;
    return false;
}

// A station stamping from an unsynchronized system clock says so at start, with the
// kernel's error figures; one that is synchronized, or replays on the signal clock, says nothing.
TEST_F(SampleClockModel, AnUnsynchronizedSystemClockIsReportedAtStart) {
    struct {
        SynchronizationSource Source;
        bool SignalClock;
        bool Reported;
    } cases[] = {{LeftToItself, false, true}, {KeptByATimeService, false, false}, {LeftToItself, true, false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(OpenMessageLog(Log.c_str()));
        SetSynchronizationSource(c.Source);
        if (c.SignalClock) UseSignalClock(1797000000, 0);
        ReportSystemClockAtStart();
        UseSystemClock();
        const std::string log = ReadText(Log);
        if (c.Reported) {
            EXPECT_NE(log.find("the system clock is not synchronized (estimated error 16.000000 s, maximum error "
                               "16.500000 s)"),
                      std::string::npos)
                << log;
            EXPECT_FALSE(CurrentSampleClockQuality().SystemClockSynchronized);
        } else {
            EXPECT_EQ(log, "") << c.SignalClock;
        }
    }
    SetSynchronizationSource(nullptr);
}

}  // namespace
