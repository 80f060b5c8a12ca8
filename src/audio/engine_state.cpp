// The engine's one process-wide record; zeroed at load, as every flag and counter
// starts clear.
#include "audio/engine.h"

EngineState Engine;
