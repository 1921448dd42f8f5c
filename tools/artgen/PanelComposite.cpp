/*
 * Rebuilds the panel as the editor paints it, from pictures fetched by name through a
 * PictureSource, for one PanelState. composePanel draws in layout units on an image scaled by
 * density, in this order: background, the bypassed meter face, lit switches and lamps, the needle
 * clipped to the meter face with its pivot cover, knob shadows, then knob frames on top.
 * contactSheet stacks the bare background and three composed states vertically with gaps between
 * them.
 */
#include "ArtParts.h"

// The panel put together from its pictures the way the editor paints it, for checks and review.
namespace trelm::art
{
using namespace detail;

juce::Image composePanel (const PictureSource& picture, const juce::var& layout, int density, const PanelState& state)
{
    auto parts = partsOf (layout);
    auto suffix = "_" + String (density) + "x";
    // The image is 960 by 360 times density; the scale transform lets everything below use layout
    // units.
    Image panel (Image::RGB, 960 * density, 360 * density, true);
    juce::Graphics g (panel);
    g.addTransform (juce::AffineTransform::scale ((float) density));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // Switches and lamps show frame 1 only when switchesOn. A knob rounds its fraction to a frame
    // and clamps it: 21 frames at 0.5 gives roundToInt (10.0) = 10.
    auto frameOf = [&] (const Part& p)
    {
        if (! p.isKnob())
            return state.switchesOn ? 1 : 0;
        return juce::jlimit (0, p.frames - 1, juce::roundToInt (state.knobFraction * (float) (p.frames - 1)));
    };
    // The strip stacks cells of pitch = height / frames rows. Only enough rows to match the box's
    // aspect ratio at the strip's width are taken, capped at pitch, so any spare rows at the
    // bottom of a cell are skipped.
    auto drawFrame = [&] (const Part& p, int k, float opacity)
    {
        auto img = picture (p.name + suffix + ".jpg");
        if (! img.isValid())
            return;
        auto pitch = img.getHeight() / juce::jmax (p.frames, 1);
        auto sourceH = juce::jmin (juce::roundToInt ((float) img.getWidth() * (float) p.box.getHeight() / (float) p.box.getWidth()), pitch);
        g.setOpacity (opacity);
        g.drawImage (img, p.box.getX(), p.box.getY(), p.box.getWidth(), p.box.getHeight(), 0, pitch * k, img.getWidth(), sourceH);
        g.setOpacity (1.0f);
    };

    g.drawImage (picture ("bg" + suffix + ".jpg"), 0, 0, 960, 360, 0, 0, 960 * density, 360 * density);
    // Parts of kind "face" are left out of the loop below, so the meter's frame 1 is drawn only
    // here.
    if (state.bypassed)
        drawFrame (partNamed (parts, "vu"), 1, 1.0f);
    // Frame 0 of a switch or lamp is never drawn; only lit ones are.
    for (auto& p : parts)
        if (! p.isKnob() && p.kind != "face" && frameOf (p) == 1)
            drawFrame (p, 1, 1.0f);

    {
        // The saved state restores the clip after this block, so the knobs are not clipped to the
        // meter face.
        juce::Graphics::ScopedSaveState s (g);
        auto vu = layout["vu"];
        auto centre = pointOf (vu["centre"]);
        auto r = (float) (double) vu["face"];
        auto pivot = pointOf (vu["pivot"]);
        auto box = boxOf (layout["needle"]["box"]).toFloat();
        auto needle = picture ("needle" + suffix + ".png");
        Path clip;
        clip.addEllipse (centre.x - r, centre.y - r, 2 * r, 2 * r);
        g.reduceClipRegion (clip);
        // The needle is scaled until its width matches the needle box, moved to the box's top
        // left, then turned about the pivot by needleDegrees.
        if (needle.isValid())
            g.drawImageTransformed (needle, juce::AffineTransform::scale (box.getWidth() / (float) juce::jmax (needle.getWidth(), 1))
                                                .translated (box.getX(), box.getY())
                                                .rotated (juce::degreesToRadians (state.needleDegrees), pivot.x, pivot.y));
        auto c = (float) (double) vu["cover"];
        g.setColour (Colour (0xff121314));
        g.fillEllipse (pivot.x - c, pivot.y - c, 2 * c, 2 * c);
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.drawEllipse (pivot.x - c + 0.8f, pivot.y - c + 0.8f, 2 * c - 1.6f, 2 * c - 1.6f, 0.8f);
    }

    // Every shadow is drawn before any knob frame, so no shadow can lie over a knob.
    for (auto& p : parts)
        if (p.isKnob() && state.knobShadows)
        {
            auto img = picture (p.name + "_shadows.png");
            if (! img.isValid())
                continue;
            // The whole shadow cell, spare rows included, is stretched into shadowBox, as
            // drawKnobFrame does.
            auto pitch = img.getHeight() / juce::jmax (p.frames, 1);
            g.drawImage (img, p.shadowBox.getX(), p.shadowBox.getY(), p.shadowBox.getWidth(), p.shadowBox.getHeight(),
                         0, pitch * frameOf (p), img.getWidth(), pitch);
        }
    for (auto& p : parts)
        if (p.isKnob())
            drawFrame (p, frameOf (p), 1.0f);
    return panel;
}

juce::Image contactSheet (const PictureSource& picture, const juce::var& layout, int density)
{
    // The sheet holds four panel heights and three gaps.
    const int w = 960 * density, h = 360 * density, gap = 8 * density;
    Image sheet (Image::RGB, w, 4 * h + 3 * gap, true);
    juce::Graphics g (sheet);
    g.fillAll (Colour (0xff101010));
    // The first slot is the bare background at its own pixel size, with no transform.
    g.drawImageAt (picture ("bg_" + String (density) + "x.jpg"), 0, 0);
    const PanelState states[] = { { 0.0f, false, -48.0f, false, true }, { 0.5f, true, 0.0f, false, true }, { 1.0f, true, 40.0f, true, true } };
    // Each composed state sits one panel height plus one gap below the slot before it.
    for (int i = 0; i < 3; ++i)
        g.drawImageAt (composePanel (picture, layout, density, states[i]), 0, (i + 1) * (h + gap));
    return sheet;
}
} // namespace trelm::art
