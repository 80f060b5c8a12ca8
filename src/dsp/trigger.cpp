// Short-term / long-term average event trigger, once per completed record, over every
// configured subnet (all 16 the record holds).
#include "dsp/trigger.h"

#include <cstdint>
#include "audio/engine.h"
#include "dsp/block_driver.h"
#include "feed/station_state.h"

float ShortTermAverage[CHANNEL_SLOTS][SUBNETS];
float LongTermAverage[CHANNEL_SLOTS][SUBNETS];
float EventTimer[SUBNETS];
int16_t ContinuationFlag;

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

// Runs the two averages of one slot under one subnet over a record; returns the flags
// in bits 0 (amplitude), 1 (trigger ratio) and 2 (continuation ratio).
int DetectSlot(const int16_t* record, int count, int slot, int subnet) {
    const ConfigurationRecord& cfg = Configuration;
    const int alpha = AMPLITUDE_UNIT * cfg.CriticalAlpha[subnet];
    const double ls = cfg.VariableUno[subnet];
    const double ll = cfg.VariableDos[subnet];
    const double beta = cfg.CriticalBeta[subnet];
    const double gamma = cfg.CriticalGamma[subnet];
    float sta = ShortTermAverage[slot][subnet];
    float lta = LongTermAverage[slot][subnet];
    int flags = 0;
    for (int n = 0; n < count; ++n) {
        const int diff = record[n] - OUTPUT_CENTRE;
        const int x = diff < 0 ? -diff : diff;
        if (x > alpha) flags |= 1;
        sta = static_cast<float>(x / ls - sta / ls + sta);
        lta = static_cast<float>(x / ll - lta / ll + lta);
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
