// The event trigger over hand-made records: who votes, when the alarm and the
// rotation requests go to the notification window, and the continuation cut.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "audio/engine.h"
#include "dsp/block_driver.h"
#include "dsp/trigger.h"
#include "feed/station_state.h"
#include "output/data_output.h"
#include "platform/message_log.h"
#include "platform/platform.h"

namespace {

constexpr int N = 128;
constexpr double RATE = 86.1328125;  // a record of 128 samples lasts 1.486 s

std::vector<UINT> Sent;

LRESULT ProbeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == NW_EVENT_ALARM || msg == NW_ROTATE_DATA_FILE) {
        Sent.push_back(msg);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND ProbeWindow() {
    static HWND window = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = ProbeProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "DspTriggerProbe";
        RegisterClassA(&wc);
        return CreateWindowExA(0, "DspTriggerProbe", "", 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
    }();
    return window;
}

class Trigger : public ::testing::Test {
protected:
    int16_t Records[CHANNEL_SLOTS][2 * N];

    void SetUp() override {
        ResetConfigurationRecord();
        ConfigurationRecord& c = Configuration;
        c.ChannelBlocksize = N;
        c.DigitizationRate = RATE;
        c.RateFactor = 1;
        c.ChannelPairCount = 2;
        c.ChannelSlotCount = 4;
        for (int i = 0; i < 4; ++i) c.ChannelActive[i] = static_cast<int16_t>(i + 1);
        c.SubnetCount = 1;
        for (int j = 0; j < SUBNETS; ++j) Subnet(j, 1, 1, 100);
        for (int i = 0; i < CHANNEL_SLOTS; ++i) {
            ChannelBufferSet[i] = i < 4 ? Records[i] : nullptr;
            Quiet(i);
        }
        std::memset(ShortTermAverage, 0, sizeof ShortTermAverage);
        std::memset(LongTermAverage, 0, sizeof LongTermAverage);
        std::memset(EventTimer, 0, sizeof EventTimer);
        ContinuationFlag = 0;
        // A station past the trigger's warm-up; the warm-up has tests of its own.
        TriggerSamplesTaken = 1000000;
        Engine.NotificationWindow = ProbeWindow();
        Sent.clear();
    }

    static void Subnet(int j, int nu, int mu, int maxEventTime) {
        ConfigurationRecord& c = Configuration;
        c.CriticalNu[j] = static_cast<int16_t>(nu);
        c.CriticalMu[j] = static_cast<int16_t>(mu);
        c.CriticalAlpha[j] = 5;        // |x| > 50 counts
        c.CriticalBeta[j] = 2.0f;
        c.CriticalGamma[j] = 1.5f;
        c.VariableUno[j] = 2.0f;
        c.VariableDos[j] = 200.0f;
        c.EventAlertBell[j] = 65;
        c.MaxEventTime[j] = static_cast<int16_t>(maxEventTime);
        c.EventContinuationCount[j] = 3;
    }

    void Quiet(int slot) { std::fill(Records[slot], Records[slot] + 2 * N, 2048); }
    // A quiet record with a burst in its second half.
    void Burst(int slot) {
        Quiet(slot);
        for (int n = N / 2; n < N; ++n) Records[slot][n] = static_cast<int16_t>(n % 2 ? 2048 + 400 : 2048 - 400);
    }
    static int Count(UINT msg) { return static_cast<int>(std::count(Sent.begin(), Sent.end(), msg)); }
};

TEST_F(Trigger, QuietChannelNeverVotesWhateverItsRatio) {
    Configuration.SubnetMembership[0][0] = 1;
    // A tiny wobble (10 counts) gives huge ratios over a zero history, but stays
    // under the amplitude threshold.
    for (int n = 0; n < N; ++n) Records[0][n] = static_cast<int16_t>(2048 + (n % 2 ? 10 : -10));
    for (int r = 0; r < 3; ++r) EvaluateTriggers();
    EXPECT_TRUE(Sent.empty());
    EXPECT_EQ(0.0f, EventTimer[0]);
    EXPECT_GT(ShortTermAverage[0][0], 0.0f);
}

TEST_F(Trigger, OnlyMembersVoteButEveryActiveSlotKeepsItsAverages) {
    Configuration.SubnetCount = 2;
    Configuration.SubnetMembership[0][0] = 1;  // subnet 0: slot 0, the loud one
    Configuration.SubnetMembership[1][1] = 1;  // subnet 1: slot 1, quiet
    Burst(0);
    EvaluateTriggers();
    EXPECT_GT(EventTimer[0], 0.0f);
    EXPECT_EQ(0.0f, EventTimer[1]);
    EXPECT_EQ(1, Count(NW_EVENT_ALARM));
    EXPECT_GT(ShortTermAverage[0][1], 0.0f) << "non-member averages are still updated";
    EXPECT_EQ(ShortTermAverage[0][0], ShortTermAverage[0][1]);
    EXPECT_GT(LongTermAverage[0][1], 0.0f);
}

TEST_F(Trigger, InactiveSlotIsNeitherAveragedNorCounted) {
    Configuration.SubnetMembership[2][0] = 1;
    Configuration.ChannelActive[2] = 0;
    Burst(2);
    EvaluateTriggers();
    EXPECT_TRUE(Sent.empty());
    EXPECT_EQ(0.0f, ShortTermAverage[2][0]);
}

TEST_F(Trigger, AlarmOncePerEventForEverySubnetWithItsBellOn) {
    // Subnets 0, 5 and 15 see the same loud member; 5 has the bell off. Subnets above
    // the eighth work like the others.
    Configuration.SubnetCount = 16;
    for (int j : {0, 5, 15}) Configuration.SubnetMembership[0][j] = 1;
    for (int j = 0; j < 16; ++j) Configuration.CriticalNu[j] = j == 0 || j == 5 || j == 15 ? 1 : 2;
    Configuration.EventAlertBell[5] = 0;
    Burst(0);
    EvaluateTriggers();
    EXPECT_EQ(2, Count(NW_EVENT_ALARM));
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ(j == 0 || j == 5 || j == 15, EventTimer[j] > 0.0f) << "subnet " << j;
    EvaluateTriggers();  // the event goes on: no new alarm
    EXPECT_EQ(2, Count(NW_EVENT_ALARM));
    ResetEventTrigger();  // the data file is closed; the votes still hold
    EvaluateTriggers();
    EXPECT_EQ(4, Count(NW_EVENT_ALARM));
}

TEST_F(Trigger, CriticalNuZeroTriggersEveryRecordWithOneAlarm) {
    Configuration.CriticalNu[0] = 0;
    Configuration.CriticalMu[0] = 0;
    for (int r = 0; r < 3; ++r) EvaluateTriggers();
    EXPECT_EQ(1, Count(NW_EVENT_ALARM));
    EXPECT_FLOAT_EQ(static_cast<float>(3 * N / RATE), EventTimer[0]);
}

TEST_F(Trigger, RotationRequestedWithEveryRecordPastTheLimitUntilTheClose) {
    // Continuing throughout (CriticalMu 0), so no cut: the timer grows by 1.486 s per
    // record; the record that starts above 4 s asks for the rotation, and every one
    // after it until the close.
    Configuration.SubnetMembership[0][0] = 1;
    Configuration.CriticalMu[0] = 0;
    Configuration.MaxEventTime[0] = 4;
    Burst(0);
    std::vector<int> rotations;
    for (int r = 0; r < 6; ++r) {
        Sent.clear();
        EvaluateTriggers();
        rotations.push_back(Count(NW_ROTATE_DATA_FILE));
    }
    EXPECT_EQ((std::vector<int>{0, 0, 0, 1, 1, 1}), rotations);  // starts at 0, 1.49, 2.97, 4.46, ...
    ResetEventTrigger();
    Sent.clear();
    Quiet(0);
    EvaluateTriggers();
    EXPECT_TRUE(Sent.empty());
    EXPECT_EQ(0.0f, EventTimer[0]);
}

TEST_F(Trigger, EventsArePublishedFromTheirFirstRecordToTheRotationOrTheClose) {
    // Subnet 0 (bell on) ends through its own rotation request; subnet 1 (bell off) is
    // still going on when the data file closes.
    ResetStationState();
    ResetDataOutput();
    Configuration.SubnetCount = 2;
    Configuration.SubnetMembership[0][0] = 1;
    Configuration.SubnetMembership[0][1] = 1;
    Configuration.CriticalMu[0] = 0;
    Configuration.CriticalMu[1] = 0;
    Configuration.MaxEventTime[0] = 4;
    Configuration.EventAlertBell[1] = 0;
    snprintf(DataOutput.DataFileName, sizeof DataOutput.DataFileName, "C:\\REZU\\261212\\26121203.DEM");
    DataOutput.DataFile = tmpfile();
    Burst(0);
    const double record = N / RATE;
    for (int r = 0; r < 5; ++r) {
        DataOutput.RecordStartTime = 1797112800.0 + r * record;  // 2026-12-12T08:00:00Z on
        EvaluateTriggers();
    }
    std::vector<StationEvent> events = ReadStationEvents();
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(0, events[0].Subnet);
    EXPECT_TRUE(events[0].Alarm);
    EXPECT_EQ(1797112800.0, events[0].StartTime);
    EXPECT_DOUBLE_EQ(1797112800.0 + 4 * record, events[0].EndTime) << "ends with the fourth record, the first past 4 s";
    EXPECT_STREQ("C:\\REZU\\261212\\26121203.DEM", events[0].DataFile);
    EXPECT_EQ(1, events[1].Subnet);
    EXPECT_FALSE(events[1].Alarm);
    EXPECT_EQ(0.0, events[1].EndTime);

    DataOutput.RecordTime = 1797112810.5;
    ResetEventTrigger();
    events = ReadStationEvents();
    EXPECT_DOUBLE_EQ(1797112810.5, events[1].EndTime);
    EXPECT_DOUBLE_EQ(1797112800.0 + 4 * record, events[0].EndTime);
    ResetStationState();
    ResetDataOutput();
}

TEST_F(Trigger, ContinuationCutOnceForAllSubnetsUntilTheClose) {
    // Both subnets trigger but never continue (CriticalMu above the members).
    Configuration.SubnetCount = 2;
    for (int j : {0, 1}) {
        Configuration.SubnetMembership[0][j] = 1;
        Subnet(j, 1, 2, 10);
    }
    Burst(0);
    EvaluateTriggers();
    EXPECT_EQ(7.0f, EventTimer[0]) << "cut to MaxEventTime - EventContinuationCount";
    EXPECT_FLOAT_EQ(static_cast<float>(N / RATE), EventTimer[1]) << "the flag is shared: no second cut";
    EXPECT_EQ(1, ContinuationFlag);
    // From 7 s the rotation comes with the record that starts above 10 s.
    int recordsToRotation = 0;
    while (Count(NW_ROTATE_DATA_FILE) == 0 && recordsToRotation < 10) {
        EvaluateTriggers();
        ++recordsToRotation;
    }
    EXPECT_EQ(4, recordsToRotation);
    ResetEventTrigger();
    EXPECT_EQ(0, ContinuationFlag);
    EXPECT_EQ(0.0f, EventTimer[0]);
    EXPECT_EQ(0.0f, EventTimer[1]);
    EvaluateTriggers();  // a new event may be cut again
    EXPECT_EQ(7.0f, EventTimer[0]);
}

// From the program's start, steady background above the amplitude threshold: over an
// empty history its first records look like an event. Each subnet's ratio tests wait
// until its long-term average has taken 3 x Ll samples; the averages run meanwhile.
TEST_F(Trigger, WarmUpHoldsEachSubnetsRatioTestsUntilItsAveragesHaveSettled) {
    char logPath[] = "/tmp/orvex-trigger-log-XXXXXX";
    const int fd = mkstemp(logPath);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(OpenMessageLog(logPath));
    TriggerSamplesTaken = 0;
    Configuration.SubnetCount = 2;
    Configuration.SubnetMembership[0][0] = 1;
    Configuration.SubnetMembership[0][1] = 1;
    Configuration.VariableDos[1] = 500.0f;  // subnet 2 settles over 1500 samples, subnet 1 over 600
    auto background = [&] {
        for (int n = 0; n < N; ++n) Records[0][n] = static_cast<int16_t>(2048 + (n % 2 ? 60 : -60));
    };

    // Records 1 to 5 cover samples 1 to 640; subnet 1 arms at sample 600.
    background();
    EvaluateTriggers();
    EXPECT_GT(LongTermAverage[0][0], 0.0f) << "the averages run from the first sample";
    for (int r = 2; r <= 5; ++r) EvaluateTriggers();
    EXPECT_TRUE(Sent.empty()) << "no false alarm at the start";
    EXPECT_EQ(0.0f, EventTimer[0]);

    // A real burst after the warm-up is an event for subnet 1; subnet 2 is still settling.
    Burst(0);
    for (int n = 0; n < N / 2; ++n) Records[0][n] = static_cast<int16_t>(2048 + (n % 2 ? 60 : -60));
    EvaluateTriggers();
    EXPECT_EQ(1, Count(NW_EVENT_ALARM));
    EXPECT_GT(EventTimer[0], 0.0f);
    EXPECT_EQ(0.0f, EventTimer[1]);

    background();
    for (int r = 7; r <= 12; ++r) EvaluateTriggers();
    EXPECT_EQ(TriggerSamplesTaken, 12 * N);
    OpenMessageLog("/dev/null");
    std::ifstream in(logPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    close(fd);
    std::remove(logPath);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[ORVEX] event trigger armed for subnet 1: its long-term averages have taken 600 samples",
                         "[ORVEX] event trigger armed for subnet 2: its long-term averages have taken 1500 samples"}));
}

TEST_F(Trigger, NoSubnetsDoNothing) {
    Configuration.SubnetCount = 0;
    Configuration.SubnetMembership[0][0] = 1;
    Burst(0);
    EvaluateTriggers();
    EXPECT_TRUE(Sent.empty());
    EXPECT_EQ(0.0f, ShortTermAverage[0][0]);
}

}  // namespace
