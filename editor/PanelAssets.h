#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <memory>

// The panel's embedded pictures and its layout file (the TrelmAssets table).
namespace trelm::ui
{
// The decoded picture whose file name is exactly `fileName` ("bg_2x.jpg"); a null image when the
// table has no such file. Decoding goes through the framework's image cache.
juce::Image loadAssetImage (const juce::String& fileName);

// The parsed "ui_layout.json", parsed once and shared for the life of the library.
const juce::var& uiLayout();

// The panel's decoded pictures, shared by every panel of the process and let go with the last one
// (their pixels are mappings of their own: they go back to the system then), so a closed window
// holds nothing. Pictures that
// carry only alpha (the knob shadows: black with alpha) are kept as one channel, a quarter of the
// memory; fromAlpha gives the picture's pixels back exactly. Message thread only.
class PanelPictures
{
public:
    // The store of the process, made when no panel holds one.
    static std::shared_ptr<PanelPictures> shared();
    ~PanelPictures();

    // The pictures of these files, decoding those not held yet (a first paint needs some twenty),
    // side by side on up to four threads.
    void load (const juce::StringArray& fileNames);
    // One picture; a null image when the table has no such file.
    juce::Image get (const juce::String& fileName);
    // Lets go of the pictures no panel holds any more.
    void releaseUnused();
    juce::StringArray heldNames() const;

    // A region of a picture as 32-bit pixels: a one-channel picture's as black with its alpha.
    static juce::Image fromAlpha (const juce::Image& picture, juce::Rectangle<int> area);

private:
    PanelPictures() = default;

    std::map<juce::String, juce::Image> pictures;
};

// A layout box [left, top, right, bottom] as a rectangle.
juce::Rectangle<float> layoutBox (const juce::var& box);

// A layout point [x, y].
juce::Point<float> layoutPoint (const juce::var& point);
} // namespace trelm::ui
