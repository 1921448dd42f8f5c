#pragma once

#include <juce_graphics/juce_graphics.h>

namespace trelm::hostkit
{
/** Writes an image as a PNG file, making its folder first and replacing what the file held.
    Header only: the test programs and the review tools share it without linking the host kit. */
inline bool writePng (const juce::Image& image, const juce::File& file)
{
    if (! file.getParentDirectory().createDirectory())
        return false;

    juce::FileOutputStream out (file);
    if (! out.openedOk() || ! out.setPosition (0) || out.truncate().failed())
        return false;

    if (! juce::PNGImageFormat().writeImageToStream (image, out))
        return false;

    out.flush();
    return out.getStatus().wasOk();
}
} // namespace trelm::hostkit
