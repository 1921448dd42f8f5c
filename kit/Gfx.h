#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The kit's stateless drawing routines. Message thread only, except the image functions
    (box blur, downscale, backdrop, sheen), which touch nothing but their arguments.

    Images are ARGB, premultiplied, 8 bits per channel; the blur and the downscaler work on
    a software copy of anything else.
*/
namespace orvu::gfx
{
/** Blurs one row in place with a box of 2 × radius + 1 pixels, edge pixels repeated, every
    channel alike, averages truncated. scratch holds at least 4 ints per pixel of the row.
*/
void boxBlurRows (juce::Image::BitmapData& data, int row, int radius, int* scratch);

/** Blurs one column in place, as boxBlurRows does a row. */
void boxBlurColumns (juce::Image::BitmapData& data, int column, int radius, int* scratch);

/** One blur pass of radius 4 (all rows, then all columns), in place. Does nothing to a null image. */
void boxBlur (juce::Image& image);

/** A new ARGB image of width × height: halves while the image is at least twice the target in
    both directions (rounded 2 × 2 averages), then resamples with high quality if needed.
    A width or height below 1 is taken as 1; a null image gives a null image.
*/
juce::Image downscale (const juce::Image& source, int width, int height);

/** Quarter-size copy (at least 1 × 1) blurred by three passes; null for a null image. */
juce::Image blurredBackdrop (const juce::Image& source);

/** 1 ÷ (1 + exp (−x ÷ w)). */
float logistic (float x, float w);

/** Lights the top rows of the image (all of them when rows < 0) with two soft vertical
    bands and a left-to-right tilt, fading down the rows. Transparent pixels are left alone and
    every pixel keeps its alpha; opaque pixels stay opaque with exact channel values.
*/
void applyGlassSheen (juce::Image& image, int rows);

/** A shadow of the path moved by (dx, dy): blurred by JUCE's DropShadow of round (radius), or
    the plain moved shape when radius ≤ 0.5.
*/
void drawDropShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour,
                     float dx, float dy, float radius);

/** A shadow cast inside the path by its surroundings moved by (dx, dy). */
void drawInnerShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour,
                      float dx, float dy, float radius);

/** A symbol (UTF-8, may be null) centred in the area in the symbol font at the height. */
void drawGlyph (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour,
                const char* glyphUtf8, float height);

/** Anchor of drawTextAt. */
enum Anchor
{
    anchorLeft = 0,
    anchorCentre = 1,
    anchorRight = 2
};

/** One line of text whose left edge, centre or right edge (anchor 0, 1, 2) lies at x, in the
    box (x, y, width + 4, height), vertically centred, without ellipsis. Characters the font
    lacks are drawn in the symbol font.
*/
void drawTextAt (juce::Graphics& g, const juce::String& text, float x, float y, float height,
                 int anchor, const juce::Font& font, juce::Colour colour);

/** The dark rounded plate (corner 6) with a faint 1-px light outline. */
void drawPlateFrame (juce::Graphics& g, juce::Rectangle<float> area);

/** The kit's text-field style: kit font (1, 15, 0.02), slate placeholder, no background or
    outline, light caret, indents (32 when wideIndent, else 10; top 7).
*/
void styleTextField (juce::TextEditor& editor, const juce::String& placeholder, bool wideIndent);

/** Face of a glass key: a primary key is filled with the kit accent, the others with a faint
    white; a disabled key is drawn at 40 % alpha, a pressed one with its label 1 px lower.
*/
void drawGlassKeyFace (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& label,
                       bool highlighted, bool down, bool enabled, bool primary, bool lit,
                       float fontHeight);

/** The primary key's face in another colour: `fill` brightened when highlighted, darkened when down,
    its label in the text colour that reads on it.
*/
void drawSolidKeyFace (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& label, juce::Colour fill,
                       bool highlighted, bool down, bool enabled, float fontHeight);

/** The 1-px outline rectangle used by the plate frame and the key faces: moved in by half a
    pixel at the top left and 1 smaller (not below 0).
*/
juce::Rectangle<float> outlineBounds (juce::Rectangle<float> area);
} // namespace orvu::gfx
