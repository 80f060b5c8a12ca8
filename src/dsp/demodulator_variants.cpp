// The interchangeable demodulator implementations and the choice among them.
#include "dsp/demodulator_core.h"

void FillDemodulatorSetup(const ConfigurationRecord& config, DemodulatorSetup& setup) {
    setup.PairCount = config.ChannelPairCount;
    setup.RateFactor = config.RateFactor;
    for (int i = 0; i < CHANNEL_SLOTS; ++i) {
        setup.Band[i] = config.VcoIndex[i % 2][i / 2];
        setup.Gain[i] = config.ChannelGain[i];
    }
}

bool DemodulatorSetupValid(const DemodulatorSetup& setup) {
    if (setup.RateFactor != 1 && setup.RateFactor != 2 && setup.RateFactor != 4) return false;
    if (setup.PairCount < 0 || setup.PairCount > CHANNEL_SLOTS / 2) return false;
    for (int i = 0; i < 2 * setup.PairCount; ++i)
        if (setup.Band[i] < 0 || setup.Band[i] >= SUBCARRIER_BANDS) return false;
    return true;
}

bool DemodulatorVariantSupported(DemodulatorVariant variant) {
    switch (variant) {
    case DEMOD_REFERENCE:
        return true;
    case DEMOD_AVX2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case DEMOD_AVX512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("fma") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    default:
        return false;
    }
}

DemodulateFunction DemodulatorFunction(DemodulatorVariant variant) {
    switch (variant) {
    case DEMOD_AVX2:
        return DemodulateAvx2;
    case DEMOD_AVX512:
        return DemodulateAvx512;
    default:
        return DemodulateReference;
    }
}

const char* DemodulatorVariantName(DemodulatorVariant variant) {
    switch (variant) {
    case DEMOD_AVX2:
        return "avx2";
    case DEMOD_AVX512:
        return "avx512";
    default:
        return "reference";
    }
}

DemodulatorVariant BestDemodulatorVariant() {
    if (DemodulatorVariantSupported(DEMOD_AVX512)) return DEMOD_AVX512;
    if (DemodulatorVariantSupported(DEMOD_AVX2)) return DEMOD_AVX2;
    return DEMOD_REFERENCE;
}
