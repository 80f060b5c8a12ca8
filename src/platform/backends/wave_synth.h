// The live telemetry synthesizer as a capture device: "synth[:SCENARIO]".
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/backends/wave_backend.h"

std::unique_ptr<WaveCaptureBackend> MakeSynthCapture(const std::string& scenario, std::string* error);
// Length of the synthesized sound, in frames at 44100 Hz, for the devices made from now
// on; after that many frames the source has ended, as a WAV file does. 0: no end.
void SetSynthLength(int64_t frames);
