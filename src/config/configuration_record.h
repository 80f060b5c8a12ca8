// The station configuration: filled once from uno.pni at start-up, read-only afterwards.
#pragma once
#include <cstdint>

constexpr int CHANNEL_SLOTS = 16;
constexpr int SUBNETS = 16;

struct ConfigurationRecord {
    // Global values.
    int16_t ChannelBlocksize;        // 128, 256, 512 or 1024 samples per channel and record
    double DigitizationRate;         // output rate of each channel in Hz
    int16_t RateFactor;              // 1, 2 or 4 with the three main rates
    int16_t PreEventTime;            // data-file period in minutes
    char NetworkName[4];             // data-file extension

    // Per-channel tables, slot 0 .. 15, each with its own cursor.
    char StationNames[CHANNEL_SLOTS][5];
    int16_t ChannelDisplay[CHANNEL_SLOTS];
    int16_t ChannelGain[CHANNEL_SLOTS];
    int16_t ChannelActive[CHANNEL_SLOTS];   // slot number (index + 1) when on, else 0
    int16_t StationCursor;
    int16_t DisplayCursor;
    int16_t GainCursor;
    int16_t ActiveCursor;

    // Subcarrier assignment.
    int16_t CurrentLine;             // 1 for "R", 0 otherwise
    int16_t VcoIndex[2][8];          // [line][pair]: subcarrier index 0 .. 7
    int16_t VcoCount;
    int16_t VcoPairCursor;

    // Subnets.
    int16_t SubnetCount;
    int16_t SubnetCursor;
    int16_t CriticalNu[SUBNETS];
    int16_t CriticalMu[SUBNETS];
    int16_t EventAlertBell[SUBNETS];        // 65 is "ON"
    int16_t MaxEventTime[SUBNETS];
    int16_t CriticalAlpha[SUBNETS];
    float CriticalBeta[SUBNETS];
    float CriticalGamma[SUBNETS];
    int16_t EventContinuationCount[SUBNETS];
    float VariableUno[SUBNETS];             // code / 10
    float VariableDos[SUBNETS];             // code * 10
    int16_t SubnetMembership[CHANNEL_SLOTS][17];  // [channel index][subnet]

    // Derived at start.
    int16_t ActiveChannelCount;
    int16_t ChannelPairCount;
    int16_t ChannelSlotCount;
    int16_t DisplayChannelCount;
    int16_t DisplaySlotCount;
};

extern ConfigurationRecord Configuration;

// Puts every field back to its initial value (start of the process; tests).
void ResetConfigurationRecord();
