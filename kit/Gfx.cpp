/*
 * Software image effects and paint helpers for the kit's controls. blurredBackdrop copies the
 * source to a software ARGB image, halves it by 2×2 averaging while it is at least twice the
 * target size, resamples it to a quarter of the source size, and then runs three box-blur passes,
 * each over rows and then over columns. applyGlassSheen lightens or darkens the top rows using a
 * horizontal profile that fades downward. The shadow, text, text-field and key-face helpers paint
 * with the palette, and their labels go through the Fonts run splitting, so symbols share one
 * baseline with the text.
 */
#include "kit/Gfx.h"

#include "kit/Fonts.h"
#include "kit/Palette.h"

#include <cmath>
#include <vector>

namespace orvu::gfx
{
namespace
{
// A radius of 4 gives a window of 9 pixels in each pass.
constexpr int blurRadius = 4;

// Box blur of one line of n pixels whose first byte is at `line`, pixels `step` bytes apart.
void blurLine (juce::uint8* line, int n, int step, int channels, int radius, int* scratch)
{
    // Keeps a running sum over 2·radius+1 pixels, with indices clamped so the edge pixels repeat
    // past each end. Results go to scratch first, so the sums never read already-blurred values,
    // and are then copied back. scratch needs 4·n ints (slot x·4+k), so channels must be at most
    // 4.
    if (n <= 0 || radius <= 0)
        return;

    const int window = 2 * radius + 1;
    auto at = [&] (int i, int k) { return (int) line[(size_t) i * (size_t) step + (size_t) k]; };

    for (int k = 0; k < channels; ++k)
    {
        int sum = 0;
        // The seed for radius 4 is line[0] counted five times (j from −4 to 0 clamps to 0) plus
        // line[1] to line[4].
        for (int j = -radius; j <= radius; ++j)
            sum += at (juce::jlimit (0, n - 1, j), k);

        for (int x = 0; x < n; ++x)
        {
            // Integer division truncates: a window summing to 17 over 9 pixels gives 1.
            scratch[x * 4 + k] = sum / window;
            // The window slides right by adding the pixel at x+1+radius and dropping the one at
            // x−radius, both clamped.
            sum += at (std::min (x + 1 + radius, n - 1), k) - at (std::max (x - radius, 0), k);
        }
    }

    for (int x = 0; x < n; ++x)
        for (int k = 0; k < channels; ++k)
            line[(size_t) x * (size_t) step + (size_t) k] = (juce::uint8) scratch[x * 4 + k];
}

// A software ARGB image that shares no pixels with the source.
juce::Image softwareArgbCopy (const juce::Image& source)
{
    // When the conversion returns the very same pixel data (the source was already software ARGB),
    // an explicit copy is made, because callers write into the result.
    auto copy = juce::SoftwareImageType().convert (source).convertedToFormat (juce::Image::ARGB);

    if (copy.getPixelData() == source.getPixelData())
        copy = copy.createCopy();

    return copy;
}

juce::Image halved (const juce::Image& source)
{
    // Odd sizes drop the last column or row. Reading 4 bytes per pixel assumes ARGB input, which
    // softwareArgbCopy provides.
    const int w = source.getWidth() / 2, h = source.getHeight() / 2;
    juce::Image result (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());

    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            const auto* a = in.getPixelPointer (2 * x, 2 * y);
            const auto* b = in.getPixelPointer (2 * x + 1, 2 * y);
            const auto* c = in.getPixelPointer (2 * x, 2 * y + 1);
            const auto* d = in.getPixelPointer (2 * x + 1, 2 * y + 1);
            auto* o = out.getPixelPointer (x, y);

            for (int k = 0; k < 4; ++k)
                o[k] = (juce::uint8) ((a[k] + b[k] + c[k] + d[k] + 2) >> 2);
        }
    }

    return result;
}

juce::uint8 scaledAlpha (juce::uint8 alpha, float factor)
{
    // The result is clamped at 255 for factors above 1; alpha 224 at factor 0.4 becomes 90.
    return (juce::uint8) std::min (255, juce::roundToInt ((float) alpha * factor));
}

juce::Colour whiteAt (float fraction)
{
    return juce::Colours::white.withAlpha (fraction);
}

void drawKeyLabel (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& label, juce::Colour colour,
                   bool down, float fontHeight)
{
    g.setColour (colour);
    // Condensed bold at spacing 0.08, moved down 1 px while pressed.
    fonts::drawMixed (g, label, fonts::font (fonts::condensedBold, fontHeight, 0.08f),
                      area.translated (0.0f, down ? 1.0f : 0.0f), juce::Justification::centred);
}
} // namespace

//==============================================================================
void boxBlurRows (juce::Image::BitmapData& data, int row, int radius, int* scratch)
{
    // Both step and channel count are pixelStride, so every byte of each pixel is blurred (4 for
    // ARGB).
    blurLine (data.getLinePointer (row), data.width, data.pixelStride, data.pixelStride, radius, scratch);
}

void boxBlurColumns (juce::Image::BitmapData& data, int column, int radius, int* scratch)
{
    blurLine (data.getPixelPointer (column, 0), data.height, data.lineStride, data.pixelStride, radius, scratch);
}

void boxBlur (juce::Image& image)
{
    if (! image.isValid())
        return;

    // An image that is not software ARGB is replaced by a copy, so afterwards the caller's
    // variable refers to new pixels, not the original data.
    if (image.getFormat() != juce::Image::ARGB || dynamic_cast<const juce::SoftwareImageType*> (image.getPixelData()->createType().get()) == nullptr)
        image = softwareArgbCopy (image);

    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    // Sized for the longer side, since rows and columns share the same buffer.
    std::vector<int> scratch ((size_t) std::max (data.width, data.height) * 4, 0);

    for (int y = 0; y < data.height; ++y)
        boxBlurRows (data, y, blurRadius, scratch.data());

    for (int x = 0; x < data.width; ++x)
        boxBlurColumns (data, x, blurRadius, scratch.data());
}

juce::Image downscale (const juce::Image& source, int width, int height)
{
    if (! source.isValid())
        return {};

    // A target below one pixel would never stop halving (or would be no image at all).
    width = std::max (1, width);
    height = std::max (1, height);

    auto current = softwareArgbCopy (source);

    // Halving stops once either side would fall below the target. 1000×600 to 250×150 ends at an
    // exact match and returns without resampling; 1000×600 to 300×180 stops at 500×300 and is
    // resampled from there.
    while (current.getWidth() >= 2 * width && current.getHeight() >= 2 * height)
        current = halved (current);

    if (current.getWidth() == width && current.getHeight() == height)
        return current;

    // The image is created cleared, then the source is stretched into it with high-quality
    // resampling.
    juce::Image result (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (result);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (current, result.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    return result;
}

juce::Image blurredBackdrop (const juce::Image& source)
{
    if (! source.isValid())
        return {};

    // Blurring at a quarter of the size makes the 9-pixel window cover about 36 source pixels.
    auto result = downscale (source, std::max (1, source.getWidth() / 4), std::max (1, source.getHeight() / 4));

    for (int pass = 0; pass < 3; ++pass)
        boxBlur (result);

    return result;
}

// A soft step from 0 to 1 centred at x = 0; a smaller w gives a sharper edge.
float logistic (float x, float w)
{
    return 1.0f / (1.0f + std::exp (-x / w));
}

void applyGlassSheen (juce::Image& image, int rows)
{
    if (! image.isValid())
        return;

    const int w = image.getWidth();
    // A negative rows value means the whole height; any other value is capped at the height.
    const int n = rows < 0 ? image.getHeight() : std::min (rows, image.getHeight());

    if (w <= 0 || n <= 0)
        return;

    std::vector<float> band ((size_t) w), tilt ((size_t) w);
    auto L = [] (float z) { return logistic (z, 0.012f); };

    for (int i = 0; i < w; ++i)
    {
        // u is the column's centre as a fraction of the width. band makes two soft bright stripes,
        // roughly at u 0.66–0.8 (weight 0.2) and u 0.835–0.985 (weight 0.26). tilt runs from −0.06
        // at u = 0 to +0.08 at u = 1.
        const float u = ((float) i + 0.5f) / (float) w;
        const float t = juce::jlimit (0.0f, 1.0f, (u - 0.3f) / 0.7f);
        band[(size_t) i] = 0.2f * L (u - 0.66f) * L (0.8f - u) + 0.26f * L (0.985f - u) * L (u - 0.835f);
        tilt[(size_t) i] = 0.08f * std::pow (t, 1.5f) - 0.06f * (1.0f - u);
    }

    juce::Image::BitmapData data (image, 0, 0, w, n, juce::Image::BitmapData::readWrite);

    for (int j = 0; j < n; ++j)
    {
        const float v = ((float) j + 0.5f) / (float) n;
        // The stripes fade from full strength on the first row to 0.75 of it on the last. At u ≈
        // 0.73 on the top row, band ≈ 0.2 and tilt ≈ 0.022, so a ≈ 0.42 × 0.222 ≈ 0.093.
        const float g = 0.75f + 0.25f * (1.0f - v);

        for (int i = 0; i < w; ++i)
        {
            const float a = 0.42f * (g * band[(size_t) i] + tilt[(size_t) i]);
            // Skips pixels where the effect is negligible and fully transparent pixels, so the
            // sheen adds nothing where nothing is drawn.
            if (std::abs (a) < 0.0001f)
                continue;

            const auto colour = data.getPixelColour (i, j);
            if (colour.getAlpha() == 0)
                continue;

            float r = colour.getFloatRed(), gr = colour.getFloatGreen(), b = colour.getFloatBlue();

            // A positive a screens toward white, with green and blue slightly weaker (0.98 and
            // 0.94); a negative a scales all three channels by 1 + a.
            if (a > 0.0f)
            {
                r = 1.0f - (1.0f - r) * (1.0f - a);
                gr = 1.0f - (1.0f - 0.98f * a) * (1.0f - gr);
                b = 1.0f - (1.0f - 0.94f * a) * (1.0f - b);
            }
            else
            {
                r *= 1.0f + a;
                gr *= 1.0f + a;
                b *= 1.0f + a;
            }

            // setPixelColour premultiplies as JUCE does: (c × α + 127) >> 8 below full alpha,
            // channels unchanged at alpha 255, so opaque pixels keep their exact values.
            data.setPixelColour (i, j, juce::Colour::fromFloatRGBA (r, gr, b, 1.0f).withAlpha (colour.getAlpha()));
        }
    }
}

//==============================================================================
void drawDropShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour,
                     float dx, float dy, float radius)
{
    auto moved = path;
    moved.applyTransform (juce::AffineTransform::translation (dx, dy));

    // With a radius of half a pixel or less, the path is filled hard-edged at the offset instead
    // of going through DropShadow.
    if (radius <= 0.5f)
    {
        if (! g.isClipEmpty() && ! moved.isEmpty())
        {
            g.setColour (colour);
            g.fillPath (moved);
        }
        return;
    }

    // DropShadow gets a zero offset because the path has already been moved.
    juce::DropShadow (colour, juce::roundToInt (radius), {}).drawForPath (g, moved);
}

void drawInnerShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour,
                      float dx, float dy, float radius)
{
    // The margin keeps the frame covering the whole path after the offset, with the blurred edge
    // outside. For dx 0, dy 2 and radius 3, the margin is 12.
    const float margin = std::abs (dx) + 2.0f * radius + std::abs (dy) + 4.0f;
    const auto bounds = path.getBounds().expanded (margin);

    juce::Path frame;
    frame.addRectangle (bounds.getX(), bounds.getY(), std::max (0.0f, bounds.getWidth()), std::max (0.0f, bounds.getHeight()));
    frame.addPath (path);
    // Even-odd filling turns the frame into a rectangle with the path cut out. Clipped to the
    // path, it shows only where the moved hole leaves the path uncovered: dy 2 leaves a band along
    // the top edge.
    frame.setUsingNonZeroWinding (false);
    frame.applyTransform (juce::AffineTransform::translation (dx, dy));

    juce::Graphics::ScopedSaveState state (g);
    // The clip is restored when state goes out of scope.
    g.reduceClipRegion (path);

    if (radius <= 0.5f)
    {
        g.setColour (colour);
        g.fillPath (frame);
    }
    else
    {
        juce::DropShadow (colour, juce::roundToInt (radius), {}).drawForPath (g, frame);
    }
}

//==============================================================================
void drawGlyph (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour,
                const char* glyphUtf8, float height)
{
    g.setColour (colour);
    g.setFont (fonts::symbolFont (height));
    // A null glyph draws an empty string, centred, with no ellipsis.
    g.drawText (glyphUtf8 != nullptr ? juce::String::fromUTF8 (glyphUtf8) : juce::String(),
                area, juce::Justification::centred, false);
}

void drawTextAt (juce::Graphics& g, const juce::String& text, float x, float y, float height,
                 int anchor, const juce::Font& font, juce::Colour colour)
{
    // Uses the width of the mixed runs, so anchoring matches what is drawn. Anchor values other
    // than centre and right leave x as the left edge.
    const float width = fonts::mixedWidth (text, font);

    if (anchor == anchorCentre)
        x -= width * 0.5f;
    else if (anchor == anchorRight)
        x -= width;

    g.setColour (colour);
    // y is the top of a box of the given height, and the text is centred vertically in it.
    fonts::drawMixed (g, text, font, { x, y, width + 4.0f, height }, juce::Justification::centredLeft);
}

juce::Rectangle<float> outlineBounds (juce::Rectangle<float> area)
{
    // Insets by half a pixel so a 1 px stroke stays inside the area; width and height do not go
    // below 0.
    return { area.getX() + 0.5f, area.getY() + 0.5f,
             std::max (0.0f, area.getWidth() - 1.0f), std::max (0.0f, area.getHeight() - 1.0f) };
}

void drawPlateFrame (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (palette::deep.withAlpha ((juce::uint8) 0x8c));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    g.drawRoundedRectangle (outlineBounds (area), 6.0f, 1.0f);
}

void styleTextField (juce::TextEditor& editor, const juce::String& placeholder, bool wideIndent)
{
    editor.applyFontToAllText (fonts::font (fonts::condensedSemiBold, 15.0f, 0.02f));
    editor.setTextToShowWhenEmpty (placeholder, palette::slate);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::textColourId, palette::text);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::highlightColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x33));
    editor.setColour (juce::CaretComponent::caretColourId, palette::text);
    editor.setIndents (wideIndent ? 32 : 10, 7);
}

void drawGlassKeyFace (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& label,
                       bool highlighted, bool down, bool enabled, bool primary, bool lit,
                       float fontHeight)
{
    // Primary keys are painted as solid keys in the accent colour, and lit is ignored.
    if (primary)
    {
        drawSolidKeyFace (g, area, label, accent(), highlighted, down, enabled, fontHeight);
        return;
    }

    // A disabled key scales every alpha by 0.4. The fill picks lit (0.16) over highlighted (0.10)
    // over plain (0.06), and a pressed key only moves its label.
    const float f = enabled ? 1.0f : 0.4f;
    g.setColour (whiteAt ((lit ? 0.16f : highlighted ? 0.10f : 0.06f) * f));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (whiteAt ((lit ? 0.32f : 0.18f) * f));
    g.drawRoundedRectangle (outlineBounds (area), 6.0f, 1.0f);
    const auto labelColour = lit ? palette::text : palette::text.withAlpha ((juce::uint8) 0xe0);
    drawKeyLabel (g, area, label, labelColour.withAlpha (scaledAlpha (labelColour.getAlpha(), f)), down, fontHeight);
}

void drawSolidKeyFace (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& label, juce::Colour fill,
                       bool highlighted, bool down, bool enabled, float fontHeight)
{
    const float f = enabled ? 1.0f : 0.4f;
    // The label colour is taken from the unchanged fill, so highlighting or pressing never changes
    // it. A key that is both highlighted and pressed gets both adjustments.
    const auto labelColour = textOn (fill);
    if (highlighted)
        fill = fill.brighter (0.12f);
    if (down)
        fill = fill.darker (0.15f);

    g.setColour (fill.withAlpha (scaledAlpha (fill.getAlpha(), f)));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (whiteAt (0.18f * f));
    g.drawRoundedRectangle (outlineBounds (area), 6.0f, 1.0f);
    drawKeyLabel (g, area, label, labelColour.withAlpha (scaledAlpha (labelColour.getAlpha(), f)), down, fontHeight);
}
} // namespace orvu::gfx
