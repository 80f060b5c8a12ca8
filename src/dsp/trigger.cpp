// Short-term / long-term average event trigger, once per completed record, over every
// configured subnet (all 16 the record holds).
#include "dsp/trigger.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include "audio/engine.h"
#include "dsp/block_driver.h"
#include "feed/station_state.h"
#include "platform/message_log.h"

float ShortTermAverage[CHANNEL_SLOTS][SUBNETS];
float LongTermAverage[CHANNEL_SLOTS][SUBNETS];
float EventTimer[SUBNETS];
int16_t ContinuationFlag;
int64_t TriggerSamplesTaken = 0;

namespace {

constexpr int16_t ALERT_BELL_ON = 65;
constexpr int AMPLITUDE_UNIT = 10;
constexpr int OUTPUT_CENTRE = 2048;

// Per slot, one bit per subnet: 16 bits hold all subnets.
struct DetectionFlags {
    uint16_t Amplitude[CHANNEL_SLOTS];
    uint16_t Trigger[CHANNEL_SLOTS];
    uint16_t Continuation[CHANNEL_SLOTS];
};

// Samples the long-term average of a subnet must have taken before its ratio tests count.
double WarmUpSamples(int subnet) { return 3.0 * static_cast<double>(Configuration.VariableDos[subnet]); }

// Runs the two averages of one slot under one subnet over a record; returns the flags
// in bits 0 (amplitude), 1 (trigger ratio) and 2 (continuation ratio). The ratio tests
// start at the first sample after the warm-up.
int DetectSlot(const int16_t* record, int count, int slot, int subnet) {
    const ConfigurationRecord& cfg = Configuration;
    const int alpha = AMPLITUDE_UNIT * cfg.CriticalAlpha[subnet];
    const double ls = cfg.VariableUno[subnet];
    const double ll = cfg.VariableDos[subnet];
    const double beta = cfg.CriticalBeta[subnet];
    const double gamma = cfg.CriticalGamma[subnet];
    float sta = ShortTermAverage[slot][subnet];
    float lta = LongTermAverage[slot][subnet];
    const double warmUp = WarmUpSamples(subnet);
    int flags = 0;
    for (int n = 0; n < count; ++n) {
        const int diff = record[n] - OUTPUT_CENTRE;
        const int x = diff < 0 ? -diff : diff;
        if (x > alpha) flags |= 1;
        sta = static_cast<float>(x / ls - sta / ls + sta);
        lta = static_cast<float>(x / ll - lta / ll + lta);
        if (static_cast<double>(TriggerSamplesTaken + n + 1) < warmUp) continue;
        // An idle channel's long-term average of exactly 0 stands as 1.
        const double q = lta == 0.0f ? 1.0 : static_cast<double>(lta);
        const double ratio = sta / q;
        if (ratio > beta) flags |= 2;
        if (ratio > gamma) flags |= 4;
    }
    ShortTermAverage[slot][subnet] = sta;
    LongTermAverage[slot][subnet] = lta;
    return flags;
}

// A line on standard error and in the message log for each subnet whose warm-up ends
// within the record just evaluated.
void AnnounceArmed(int subnets, int64_t before, int64_t after) {
    for (int j = 0; j < subnets; ++j) {
        const double warmUp = WarmUpSamples(j);
        if (!(static_cast<double>(before) < warmUp && warmUp <= static_cast<double>(after))) continue;
        char line[120];
        snprintf(line, sizeof line, "event trigger armed for subnet %d: its long-term averages have taken %.0f samples",
                 j + 1, std::ceil(warmUp));
        LogHostLine(line);
    }
}

}  // namespace

void EvaluateTriggers() {
    const ConfigurationRecord& cfg = Configuration;
    const int subnets = cfg.SubnetCount < SUBNETS ? cfg.SubnetCount : SUBNETS;
    const int slots = cfg.ChannelSlotCount < CHANNEL_SLOTS ? cfg.ChannelSlotCount : CHANNEL_SLOTS;
    const int count = cfg.ChannelBlocksize;
    DetectionFlags flags{};
    bool triggered[SUBNETS] = {};
    bool continuing[SUBNETS] = {};

    // Detection: every active slot under every subnet, member or not.
    for (int j = 0; j < subnets; ++j) {
        const uint16_t bit = static_cast<uint16_t>(1u << j);
        for (int i = 0; i < slots; ++i) {
            if (cfg.ChannelActive[i] != i + 1 || ChannelBufferSet[i] == nullptr) continue;
            const int f = DetectSlot(ChannelBufferSet[i], count, i, j);
            if (f & 1) flags.Amplitude[i] |= bit;
            if (f & 2) flags.Trigger[i] |= bit;
            if (f & 4) flags.Continuation[i] |= bit;
        }
    }
    const int64_t samplesBefore = TriggerSamplesTaken;
    if (subnets > 0) TriggerSamplesTaken += count;
    AnnounceArmed(subnets, samplesBefore, TriggerSamplesTaken);

    // Votes: members whose amplitude and ratio both passed.
    for (int j = 0; j < subnets; ++j) {
        const uint16_t bit = static_cast<uint16_t>(1u << j);
        int16_t triggerVotes = 0;
        int16_t continuationVotes = 0;
        for (int i = 0; i < slots; ++i) {
            if (cfg.SubnetMembership[i][j] == 0) continue;
            const bool amplitude = (flags.Amplitude[i] & bit) != 0;
            if (amplitude && (flags.Trigger[i] & bit)) triggerVotes = static_cast<int16_t>(triggerVotes + cfg.SubnetMembership[i][j]);
            if (amplitude && (flags.Continuation[i] & bit)) continuationVotes = static_cast<int16_t>(continuationVotes + cfg.SubnetMembership[i][j]);
        }
        triggered[j] = triggerVotes >= cfg.CriticalNu[j];
        continuing[j] = continuationVotes >= cfg.CriticalMu[j];
    }

    // Event timers.
    const double recordSeconds = static_cast<double>(count) / cfg.DigitizationRate;
    for (int j = 0; j < subnets; ++j) {
        if (!triggered[j] && !(EventTimer[j] > 0.0f)) continue;
        if (EventTimer[j] == 0.0f) {
            const bool alarm = cfg.EventAlertBell[j] == ALERT_BELL_ON;
            PublishEventStart(j, alarm);
            if (alarm) SendMessageA(Engine.NotificationWindow, NW_EVENT_ALARM, 0, 0);
        }
        if (static_cast<float>(cfg.MaxEventTime[j]) < EventTimer[j]) {
            PublishEventEnd(j);
            SendMessageA(Engine.NotificationWindow, NW_ROTATE_DATA_FILE, 0, 0);
        }
        EventTimer[j] = static_cast<float>(static_cast<double>(EventTimer[j]) + recordSeconds);
        if (!continuing[j] && static_cast<double>(cfg.MaxEventTime[j]) - EventTimer[j] > 0.0 &&
            ContinuationFlag == 0) {
            EventTimer[j] = static_cast<float>(cfg.MaxEventTime[j] - cfg.EventContinuationCount[j]);
            ContinuationFlag = 1;
        }
    }
}

void ResetEventTrigger() {
    const int subnets = Configuration.SubnetCount < SUBNETS ? Configuration.SubnetCount : SUBNETS;
    for (int j = 0; j < subnets; ++j) EventTimer[j] = 0.0f;
    ContinuationFlag = 0;
    PublishEventsClosed();
}
