#pragma once

// The orvu kit's foundation: palette and accent, looks, fonts, drawing routines.
#include "kit/Palette.h"
#include "kit/Fonts.h"
#include "kit/Looks.h"
#include "kit/Gfx.h"
