// The live telemetry synthesizer as a capture device: "synth[:SCENARIO]".
#pragma once
#include <memory>
#include <string>

#include "platform/backends/wave_backend.h"

std::unique_ptr<WaveCaptureBackend> MakeSynthCapture(const std::string& scenario, std::string* error);
