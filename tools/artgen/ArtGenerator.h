#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <map>
#include <vector>

// The panel's pictures and layout file: drawn by trelm-artgen into assets/panel and checked by
// the unit tests, which draw them again and compare.
namespace trelm::art
{
// The layout file's text, byte for byte as committed (CR LF, tab indents).
juce::String layoutFileText();

// The Barlow faces the printed legends use.
struct PanelFonts
{
    juce::Typeface::Ptr condensedSemiBold, condensedBold, condensedBlack, semiBold;
};

PanelFonts loadPanelFonts (const juce::File& fontFolder);

// Pixel geometry of one filmstrip: each frame fills the top rows of its cell.
struct StripGeometry
{
    int width = 0, frameHeight = 0, cellHeight = 0, frames = 1;
    int height() const { return cellHeight * frames; }
};

StripGeometry stripGeometry (int boxWidth, int boxHeight, int frames, int density);

struct Picture
{
    juce::String fileName;
    juce::Image image;
};

// Every picture of the panel (the layout file excepted) in file-name order, drawn from the
// parsed layout file. Deterministic: the same inputs give the same pixels.
std::vector<Picture> drawPanelPictures (const juce::var& layout, const PanelFonts& fonts);

// The panel drawn from its pictures in the editor's paint order: background, bypassed meter face,
// switches that are on, needle, every knob's shadow, every knob's frame. `picture` gives an
// image by file name.
struct PanelState
{
    float knobFraction = 0;   // every knob at this fraction of its travel
    bool switchesOn = false;  // toggles, lamp and set switch on their second frame
    float needleDegrees = 0;
    bool bypassed = false;    // meter face on its bypassed frame
    bool knobShadows = true;
};

using PictureSource = std::function<juce::Image (const juce::String& fileName)>;
juce::Image composePanel (const PictureSource& picture, const juce::var& layout, int density, const PanelState& state);

// For review: the background, then the panel with every strip on its first, middle and last frame.
juce::Image contactSheet (const PictureSource& picture, const juce::var& layout, int density);

// The bytes a picture is committed as: baseline JPEG or 8-bit RGBA PNG, by its extension.
juce::MemoryBlock encodePicture (const Picture& picture);
} // namespace trelm::art
