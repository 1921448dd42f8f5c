/*
 * Picks the format-specific opener from the file's extension and passes the rate, block size and
 * error slot through unchanged.
 */
#include "tools/render/RenderPlugin.h"

namespace trelm::render
{
std::unique_ptr<RenderPlugin> openVst3 (const juce::File&, double, int, juce::String&);
std::unique_ptr<RenderPlugin> openClap (const juce::File&, double, int, juce::String&);

std::unique_ptr<RenderPlugin> openPlugin (const juce::File& file, double sampleRate, int blockSize,
                                          juce::String& error)
{
    if (file.hasFileExtension ("vst3"))
        return openVst3 (file, sampleRate, blockSize, error);
    if (file.hasFileExtension ("clap"))
        return openClap (file, sampleRate, blockSize, error);
    // Any other extension gives null with this message.
    error = "not a .vst3 or .clap: " + file.getFullPathName();
    return nullptr;
}

} // namespace trelm::render
