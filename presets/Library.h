#pragma once

#include "core/PresetLibrary.h"

namespace trelm::presets
{
/** The preset library over the user preset folder, the preset files, the settings' lists and the
    factory table: the functions of this folder behind the core's interface. Process-wide, stateless. */
const PresetLibrary& library();
} // namespace trelm::presets
