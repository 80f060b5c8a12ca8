// Everything the station calls of the platform.
#pragma once
#include "types.h"
#include "windowing.h"
#include "drawing.h"
#include "dialogs.h"
#include "clock.h"
#include "disk.h"
#include "memory.h"
#include "paths.h"
#include "programs.h"
#include "wave.h"
#include "sample_clock.h"
