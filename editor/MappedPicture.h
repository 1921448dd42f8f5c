#pragma once

#include <juce_graphics/juce_graphics.h>

namespace trelm::ui
{
// A blank picture (pixels zero) whose pixels are a mapping of their own, given back to the system
// the moment the last image using it goes. The panel's strips run to tens of megabytes: from the
// host's heap they would stay with the allocator after the window closed, and only trimming the
// whole heap (every arena of the host, under its locks) would give them back. Drawn, read and
// copied like the framework's software pictures. Falls back to one of those if mapping fails.
juce::Image mappedPicture (juce::Image::PixelFormat format, int width, int height);
} // namespace trelm::ui
