#pragma once

// Umbrella header of the DSP kernels, in dependency order.
#include "core/dsp/EngineSettings.h"
#include "core/dsp/DspMath.h"
#include "core/dsp/Biquad.h"
#include "core/dsp/OnePole.h"
#include "core/dsp/FilterCascade.h"
#include "core/dsp/SoftClipper.h"
#include "core/dsp/ChannelState.h"
#include "core/dsp/StageState.h"
#include "core/dsp/Float4.h"
#include "core/dsp/ChannelLanes.h"
