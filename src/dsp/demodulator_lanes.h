// A group of slots laid out lane by lane ([section][lane]), as the vector variants hold
// their coefficients and filter states while they filter the group side by side.
#pragma once
#include "dsp/demodulator_core.h"

template <int LANES>
struct alignas(64) LaneGroupCoefficients {
    double G[LANES];
    double B[4][LANES];
    double A1[FILTER_SECTIONS][LANES];
    double A2[FILTER_SECTIONS][LANES];
};

template <int LANES>
struct LaneGroupState {
    LaneGroupCoefficients<LANES> Co;
    alignas(64) double W1[FILTER_SECTIONS][LANES];
    alignas(64) double W2[FILTER_SECTIONS][LANES];
};

// Slots first .. first + lanes - 1 into the group; unused lanes stay zero.
template <int LANES>
void LoadLaneGroup(const DemodulatorSetup& setup, const DemodulatorFilterState& state, int first, int lanes,
                   LaneGroupState<LANES>& g) {
    g = LaneGroupState<LANES>{};
    for (int j = 0; j < lanes; ++j) {
        const float* row = BandPassCoefficients[setup.Band[first + j]];
        g.Co.G[j] = row[COEFF_GAIN];
        for (int k = 0; k < FILTER_SECTIONS; ++k) {
            if (k < 4) g.Co.B[k][j] = row[CoeffB(k)];
            g.Co.A1[k][j] = row[CoeffA1(k)];
            g.Co.A2[k][j] = row[CoeffA2(k)];
            g.W1[k][j] = state.W1[first + j][k];
            g.W2[k][j] = state.W2[first + j][k];
        }
    }
}

// The group's states back to their slots, as the floats they are.
template <int LANES>
void StoreLaneGroup(const LaneGroupState<LANES>& g, int first, int lanes, DemodulatorFilterState& state) {
    for (int j = 0; j < lanes; ++j) {
        for (int k = 0; k < FILTER_SECTIONS; ++k) {
            state.W1[first + j][k] = static_cast<float>(g.W1[k][j]);
            state.W2[first + j][k] = static_cast<float>(g.W2[k][j]);
        }
    }
}
