#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <functional>
#include <vector>

// Decoders for the panel's own pictures that give exactly the framework's pixels in a fraction of
// its time and memory: the framework reads a whole PNG into rows before converting it, and copies
// a JPEG through a row buffer. Both decoders here write straight into the picture.
namespace trelm::ui::decode
{
// A knob shadow (an 8-bit RGBA PNG, not interlaced, black wherever it is not transparent) as one
// channel: its alpha. A null image for any other PNG (colour, another depth or layout, damage).
juce::Image alphaOfBlackPng (const void* data, size_t size);

// A JPEG as the framework's RGB picture (the same pixels); a null image when it does not decode.
juce::Image jpeg (const void* data, size_t size);

// A decode made of a quick part that sizes the picture and a long part that fills it.
struct Job
{
    juce::Image image;           // sized; filled by fill
    std::function<bool()> fill;  // false when the data turned out not to decode
};

// The job for a shadow PNG or a JPEG; no image when this file is not one the fast path takes.
Job prepareAlphaOfBlackPng (const void* data, size_t size);
Job prepareJpeg (const void* data, size_t size);
// The job for one of the panel's files by its name: its shadows and its JPEGs; none for the rest.
Job prepareFor (const juce::String& fileName, const void* data, size_t size);

// Runs the fills, the longest first, on up to `threads` threads (the caller's among them). The
// pictures are made before any fill starts, each in pages of its own that go back to the system
// with it. Returns, per job, whether it filled its picture.
std::vector<bool> runJobs (std::vector<Job>& jobs, int threads);
} // namespace trelm::ui::decode
