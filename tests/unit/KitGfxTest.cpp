/*
 * Checks the kit's drawing helpers against exact byte-level references. A separable window-mean
 * blur and a 2×2 halving downscale are rebuilt the slow way, and the blurred backdrop must equal a
 * quarter-size downscale followed by three blur passes. Sheen, drop and inner shadows, anchored
 * text, glass key faces and labels, the plate frame and glyph centring are checked by sampling
 * pixels or finding where the ink lies. The key-face tests change the global accent and restore it
 * afterwards, so later tests see the value they started with.
 */
#include "kit/Fonts.h"
#include "kit/Gfx.h"
#include "kit/Palette.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace orvu;

juce::Image randomImage (int w, int h, juce::int64 seed)
{
    juce::Random random (seed);
    // Each byte, alpha included, is drawn from the seeded generator, so a given seed always gives
    // the same image.
    juce::Image image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k)
                data.getPixelPointer (x, y)[k] = (juce::uint8) random.nextInt (256);

    return image;
}

// Raw bytes, channel by channel, row by row.
std::vector<int> bytesOf (const juce::Image& image)
{
    // Reads through pixelStride so that the comparison covers the stored bytes exactly, not
    // colours converted back.
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    std::vector<int> bytes;

    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            for (int k = 0; k < data.pixelStride; ++k)
                bytes.push_back (data.getPixelPointer (x, y)[k]);

    return bytes;
}

// The blur written the slow way: every output is the truncated mean of its clamped window.
std::vector<int> naiveBlur (std::vector<int> p, int w, int h)
{
    // Indexes a flat 4-byte-per-pixel buffer laid out row by row, matching bytesOf for ARGB.
    auto at = [&] (const std::vector<int>& v, int x, int y, int k) { return v[(size_t) ((y * w + x) * 4 + k)]; };
    std::vector<int> rows (p.size()), cols (p.size());

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k)
            {
                int sum = 0;
                // A 9-tap window, with 4 pixels on each side. Coordinates past an edge are
                // clamped, so at x = 0 the first pixel is counted five times along with x = 1…4.
                for (int j = -4; j <= 4; ++j)
                    sum += at (p, juce::jlimit (0, w - 1, x + j), y, k);
                // Integer division truncates after each pass, so the vertical pass reads already
                // truncated row means.
                rows[(size_t) ((y * w + x) * 4 + k)] = sum / 9;
            }

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k)
            {
                int sum = 0;
                for (int j = -4; j <= 4; ++j)
                    sum += at (rows, x, juce::jlimit (0, h - 1, y + j), k);
                cols[(size_t) ((y * w + x) * 4 + k)] = sum / 9;
            }

    return cols;
}

std::vector<int> naiveHalve (const std::vector<int>& p, int w, int h)
{
    std::vector<int> out;
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x)
            for (int k = 0; k < 4; ++k)
            {
                auto at = [&] (int xx, int yy) { return p[(size_t) ((yy * w + xx) * 4 + k)]; };
                // The +2 rounds the 2×2 mean: 10 + 11 + 12 + 13 = 46, and (46 + 2) >> 2 = 12. With
                // an odd width or height, the last column or row is dropped.
                out.push_back ((at (2 * x, 2 * y) + at (2 * x + 1, 2 * y) + at (2 * x, 2 * y + 1) + at (2 * x + 1, 2 * y + 1) + 2) >> 2);
            }
    return out;
}

juce::Image transparent (int w, int h)
{
    // Cleared to transparent black, so alpha 0 marks pixels nothing was drawn on.
    return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

juce::PixelARGB rawPixel (const juce::Image& image, int x, int y)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    // Returns the stored premultiplied pixel, so comparisons are exact with no un-premultiplying
    // in between.
    return *reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
}

// Columns (or rows) of the image that hold a pixel of alpha above 40: where the ink lies.
juce::Range<int> inkSpan (const juce::Image& image, bool columns)
{
    const int lines = columns ? image.getWidth() : image.getHeight();
    const int along = columns ? image.getHeight() : image.getWidth();
    // Stays −1 if no line holds ink, which gives an empty range.
    int first = -1, last = -1;

    for (int i = 0; i < lines; ++i)
        for (int j = 0; j < along; ++j)
            if ((columns ? image.getPixelAt (i, j) : image.getPixelAt (j, i)).getAlpha() > 40)
            {
                if (first < 0) first = i;
                last = i;
                // One qualifying pixel is enough to mark the line, so the rest of it is skipped.
                break;
            }

    return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
}

juce::Range<int> inkColumns (const juce::Image& image) { return inkSpan (image, true); }
juce::Range<int> inkRows (const juce::Image& image) { return inkSpan (image, false); }

// The opaque pixel that differs most in brightness from the fill: the label's core.
juce::Colour labelCore (const juce::Image& image)
{
    // Samples the fill near the left edge at mid height, where a centred label does not reach.
    const auto fill = image.getPixelAt (2, image.getHeight() / 2);
    auto best = fill;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.isOpaque() && std::abs (c.getBrightness() - fill.getBrightness()) > std::abs (best.getBrightness() - fill.getBrightness()))
                best = c;
        }
    // Returns the fill itself when no opaque pixel differs from it.
    return best;
}
} // namespace

TEST (KitGfx, BlurMatchesTheNaiveWindowMean)
{
    // The sizes include 1×1, single rows and single columns, and sizes narrower than the 9-tap
    // window, so clamping is exercised on every edge.
    const std::pair<int, int> sizes[] = { { 1, 1 }, { 1, 7 }, { 7, 1 }, { 5, 3 }, { 9, 4 }, { 12, 11 }, { 20, 2 }, { 3, 17 } };
    juce::int64 seed = 1;

    for (auto [w, h] : sizes)
    {
        SCOPED_TRACE (juce::String (w) + " x " + juce::String (h));
        auto image = randomImage (w, h, seed++);
        const auto expected = naiveBlur (bytesOf (image), w, h);
        // The blur runs in place, and its bytes must match the reference exactly, rounding
        // included.
        gfx::boxBlur (image);
        EXPECT_EQ (bytesOf (image), expected);
    }
}

TEST (KitGfx, BlurKeepsUniformImagesAndSinglePixels)
{
    auto uniform = transparent (13, 6);
    // The mean of equal values is that value, so a uniform image must come back unchanged.
    uniform.clear (uniform.getBounds(), juce::Colour (0xc8406080));
    const auto before = bytesOf (uniform);
    gfx::boxBlur (uniform);
    EXPECT_EQ (bytesOf (uniform), before);

    auto single = randomImage (1, 1, 99);
    const auto pixel = bytesOf (single);
    gfx::boxBlur (single);
    EXPECT_EQ (bytesOf (single), pixel);

    juce::Image none;
    // A null image must be accepted and stay null.
    gfx::boxBlur (none);
    EXPECT_FALSE (none.isValid());
}

TEST (KitGfx, DownscaleHalvesThenResamples)
{
    const auto source = randomImage (100, 60, 7);
    const auto once = naiveHalve (bytesOf (source), 100, 60);
    const auto twice = naiveHalve (once, 50, 30);

    // 100×60 down to 25×15 is two exact halvings, so the result must equal halving twice.
    const auto quarter = gfx::downscale (source, 25, 15);
    ASSERT_EQ (quarter.getBounds(), juce::Rectangle<int> (25, 15));
    EXPECT_EQ (bytesOf (quarter), twice);

    const auto half = gfx::downscale (source, 50, 30);
    EXPECT_EQ (bytesOf (half), once);

    // 30×15 is not a halving of 100×60, so only its bounds are checked. 130×70 shows that sizes
    // larger than the source are also produced.
    EXPECT_EQ (gfx::downscale (source, 30, 15).getBounds(), juce::Rectangle<int> (30, 15));
    EXPECT_EQ (gfx::downscale (source, 100, 60).getFormat(), juce::Image::ARGB);
    EXPECT_EQ (gfx::downscale (source, 130, 70).getBounds(), juce::Rectangle<int> (130, 70));

    // Same size: a copy, never the source's own pixels.
    auto same = gfx::downscale (source, 100, 60);
    EXPECT_EQ (bytesOf (same), bytesOf (source));
    // Clearing the result must leave the source alone, which proves the result did not share the
    // source's pixels.
    same.clear (same.getBounds());
    EXPECT_NE (bytesOf (same), bytesOf (source));

    EXPECT_FALSE (gfx::downscale ({}, 10, 10).isValid());
}

TEST (KitGfx, DownscaleToNoSizeEndsWithAtLeastOnePixel)
{
    const auto source = randomImage (40, 24, 3);

    // Each tuple is the request and then the expected size. A width or height of zero or less
    // becomes 1, and positive sizes are kept.
    const std::tuple<int, int, int, int> cases[] = {
        { 0, 0, 1, 1 }, { -5, -5, 1, 1 }, { 0, 12, 1, 12 }, { 10, -1, 10, 1 }, { 1, 1, 1, 1 },
    };

    for (auto [w, h, ew, eh] : cases)
    {
        const auto result = gfx::downscale (source, w, h);
        EXPECT_EQ (result.getBounds(), juce::Rectangle<int> (ew, eh)) << w << " x " << h;
    }
}

TEST (KitGfx, BackdropIsAQuarterAtLeastOnePixel)
{
    // The quarter uses integer division, raised to at least 1: 3/4 gives 0, which becomes 1, and
    // 9×17 gives 2×4.
    const std::tuple<int, int, int, int> cases[] = {
        { 3, 3, 1, 1 }, { 100, 60, 25, 15 }, { 7, 2, 1, 1 }, { 1000, 400, 250, 100 }, { 9, 17, 2, 4 },
    };

    for (auto [w, h, ew, eh] : cases)
        EXPECT_EQ (gfx::blurredBackdrop (randomImage (w, h, 5)).getBounds(), juce::Rectangle<int> (ew, eh)) << w << " x " << h;

    EXPECT_FALSE (gfx::blurredBackdrop ({}).isValid());

    // Three blur passes over the quarter-size image.
    const auto source = randomImage (48, 32, 11);
    // 48×32 quarters to 12×8, which is two exact halvings, blurred three times.
    auto expected = gfx::downscale (source, 12, 8);
    for (int i = 0; i < 3; ++i)
        gfx::boxBlur (expected);
    EXPECT_EQ (bytesOf (gfx::blurredBackdrop (source)), bytesOf (expected));
}

TEST (KitGfx, SheenTouchesOnlyTheTopRows)
{
    auto grey = transparent (200, 10);
    grey.clear (grey.getBounds(), juce::Colour (0xff808080));

    auto top = grey.createCopy();
    // 3 limits the sheen to rows 0–2, so rows 3 and 9 must be untouched.
    gfx::applyGlassSheen (top, 3);
    auto all = grey.createCopy();
    gfx::applyGlassSheen (all, -1);
    auto beyond = grey.createCopy();
    gfx::applyGlassSheen (beyond, 500);

    // −1 means every row, and a count past the height acts the same.
    EXPECT_EQ (bytesOf (beyond), bytesOf (all));

    for (int x = 0; x < 200; ++x)
    {
        EXPECT_EQ (top.getPixelAt (x, 3), grey.getPixelAt (x, 3));
        EXPECT_EQ (top.getPixelAt (x, 9), grey.getPixelAt (x, 9));
    }

    // Left edge darker (tilt), inside the first band lighter with blue gaining least.
    const auto left = all.getPixelAt (2, 0), band = all.getPixelAt (146, 0);
    // At x = 2 the sheen darkens mid grey, and at x = 146 it lightens red more than blue while
    // still lifting blue above 0x80.
    EXPECT_LT (left.getRed(), 0x80);
    EXPECT_GT (band.getRed(), 0x80);
    EXPECT_GE (band.getRed(), band.getBlue());
    EXPECT_GT (band.getBlue(), 0x80);

    // The light fades down the rows.
    EXPECT_GT (all.getPixelAt (146, 0).getRed(), all.getPixelAt (146, 9).getRed());
    // The sheen changes colour only and leaves an opaque pixel opaque.
    EXPECT_EQ (all.getPixelAt (146, 0).getAlpha(), 0xff);

    auto empty = transparent (4, 4);
    // No assertion follows: a transparent image with a zero row count only has to be processed.
    gfx::applyGlassSheen (empty, 0);
}

TEST (KitGfx, SheenKeepsAlphaAndOpaquePixelsExact)
{
    auto image = transparent (200, 4);
    {
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        for (int x = 0; x < 200; ++x)
        {
            // The rows are opaque white, half-transparent white, fully transparent and an opaque
            // colour, covering the clamp, partial alpha and empty cases.
            data.setPixelColour (x, 0, juce::Colours::white);                 // opaque white
            data.setPixelColour (x, 1, juce::Colour (0x80ffffff));           // half-transparent white
            data.setPixelColour (x, 2, juce::Colours::transparentBlack);     // nothing
            data.setPixelColour (x, 3, juce::Colour (0xff2040c0));           // opaque colour
        }
    }
    const auto before = image.createCopy();
    gfx::applyGlassSheen (image, -1);

    for (int x = 120; x < 200; ++x) // the tilt is positive here: white cannot get lighter
    {
        SCOPED_TRACE (x);
        const auto white = rawPixel (image, x, 0);
        // White is already at the top, so a lightening tilt must leave every channel at 0xff.
        EXPECT_EQ (white.getNativeARGB(), 0xffffffffu);
        EXPECT_EQ (rawPixel (image, x, 1).getAlpha(), 0x80);
        EXPECT_EQ (rawPixel (image, x, 3).getAlpha(), 0xff);
    }

    // A fully transparent pixel must come back with the same bytes at every x, on both sides of
    // the tilt.
    for (int x = 0; x < 200; ++x)
        EXPECT_EQ (rawPixel (image, x, 2).getNativeARGB(), rawPixel (before, x, 2).getNativeARGB());
}

TEST (KitGfx, DropShadowPlainOrBlurred)
{
    juce::Path square;
    // The square covers 10–20 on both axes, and the offset (3, 4) moves the shadow to x 13–23, y
    // 14–24.
    square.addRectangle (10.0f, 10.0f, 10.0f, 10.0f);

    auto plain = transparent (40, 40);
    {
        juce::Graphics g (plain);
        // A blur of 0.5 still draws the hard shadow, since the test expects exact colour and crisp
        // edges.
        gfx::drawDropShadow (g, square, juce::Colour (0xff102030), 3.0f, 4.0f, 0.5f);
    }
    EXPECT_EQ (plain.getPixelAt (18, 19).getARGB(), 0xff102030u);
    EXPECT_EQ (plain.getPixelAt (12, 19).getAlpha(), 0);  // left of the moved square
    EXPECT_EQ (plain.getPixelAt (15, 12).getAlpha(), 0);  // above it
    EXPECT_EQ (plain.getPixelAt (22, 23).getAlpha(), 0xff);

    auto blurred = transparent (40, 40);
    {
        juce::Graphics g (blurred);
        // At 0.6 the shadow is blurred: the edge at x = 12 is partly covered and x = 6 is out of
        // reach.
        gfx::drawDropShadow (g, square, juce::Colour (0xff102030), 3.0f, 4.0f, 0.6f);
    }
    const auto edge = blurred.getPixelAt (12, 19).getAlpha();
    EXPECT_GT (edge, 0);
    EXPECT_LT (edge, 0xff);
    EXPECT_EQ (blurred.getPixelAt (6, 19).getAlpha(), 0);
    EXPECT_GT (blurred.getPixelAt (18, 19).getAlpha(), 0xc0);

    auto nothing = transparent (10, 10);
    {
        juce::Graphics g (nothing);
        gfx::drawDropShadow (g, juce::Path(), juce::Colours::black, 1.0f, 1.0f, 0.0f);
        // An empty path must draw nothing, with or without blur.
        gfx::drawDropShadow (g, juce::Path(), juce::Colours::black, 1.0f, 1.0f, 3.0f);
    }
    EXPECT_EQ (inkColumns (nothing).getLength(), 0);
}

TEST (KitGfx, InnerShadowStaysInsideTheShape)
{
    juce::Path square;
    square.addRectangle (10.0f, 10.0f, 20.0f, 20.0f);

    auto plain = transparent (40, 40);
    {
        juce::Graphics g (plain);
        // With offset (3, 3) and no blur, a solid band covers roughly the left and top three
        // pixels inside the 10–30 square.
        gfx::drawInnerShadow (g, square, juce::Colours::black, 3.0f, 3.0f, 0.0f);
    }
    EXPECT_EQ (plain.getPixelAt (11, 20).getARGB(), 0xff000000u); // left band
    EXPECT_EQ (plain.getPixelAt (20, 11).getARGB(), 0xff000000u); // top band
    EXPECT_EQ (plain.getPixelAt (20, 20).getAlpha(), 0);          // inside, uncovered
    EXPECT_EQ (plain.getPixelAt (28, 28).getAlpha(), 0);          // the far edges get no shadow
    EXPECT_EQ (plain.getPixelAt (5, 5).getAlpha(), 0);            // outside the shape

    auto soft = transparent (40, 40);
    {
        juce::Graphics g (soft);
        // Blur 4 softens the shadow, but it must stay inside the square: row 8 and column 8 above
        // and left of it, and row 31 below it, stay clear.
        gfx::drawInnerShadow (g, square, juce::Colours::black, 2.0f, 2.0f, 4.0f);
    }
    // The top-left corner, which both bands cover, is darker than the centre, and the left side is
    // darker than the right.
    EXPECT_GT (soft.getPixelAt (11, 11).getAlpha(), soft.getPixelAt (20, 20).getAlpha());
    EXPECT_GT (soft.getPixelAt (11, 20).getAlpha(), soft.getPixelAt (28, 20).getAlpha());
    for (int i = 0; i < 40; ++i)
    {
        EXPECT_EQ (soft.getPixelAt (i, 8).getAlpha(), 0);
        EXPECT_EQ (soft.getPixelAt (8, i).getAlpha(), 0);
        EXPECT_EQ (soft.getPixelAt (i, 31).getAlpha(), 0);
    }
}

TEST (KitGfx, DrawTextAtAnchors)
{
    const auto font = fonts::font (fonts::condensedSemiBold, 14.0f, 0.08f);

    for (auto* text : { "LEVEL", "A → B", "⇥ SAVE" })
    {
        SCOPED_TRACE (text);
        const auto line = juce::String::fromUTF8 (text);
        // mixedWidth covers symbol runs too, so anchoring works on the full mixed width.
        const float width = fonts::mixedWidth (line, font);

        auto drawAt = [&] (float x, int anchor)
        {
            auto image = transparent (120, 20);
            juce::Graphics g (image);
            gfx::drawTextAt (g, line, x, 2.0f, 16.0f, anchor, font, juce::Colours::black);
            return image;
        };

        // Left anchoring at x − w/2 and right anchoring at x + w/2 must give the same bytes as
        // centring at x, so only the anchor moves the text.
        const auto left = bytesOf (drawAt (50.0f - width * 0.5f, gfx::anchorLeft));
        EXPECT_EQ (bytesOf (drawAt (50.0f, gfx::anchorCentre)), left);
        EXPECT_EQ (bytesOf (drawAt (50.0f + width * 0.5f, gfx::anchorRight)), left);

        // The ink sits around x = 50.
        const auto ink = inkColumns (drawAt (50.0f, gfx::anchorCentre));
        EXPECT_NEAR ((ink.getStart() + ink.getEnd()) * 0.5f, 50.0f, 2.0f);
        // The ink can differ from the advance width by side bearings, so 3 pixels of slack are
        // allowed.
        EXPECT_NEAR ((float) ink.getLength(), width, 3.0f);
    }
}

TEST (KitGfx, GlassKeyFaceFills)
{
    // The accent is global state, so it is saved here and restored at the end, after the EXPECT
    // checks, which do not abort the test.
    const auto saved = accent();
    setAccent (palette::accent);

    struct Case { bool highlighted, down, enabled, primary, lit; juce::uint32 argb; };
    // The fields are highlighted, down, enabled, primary and lit, then the expected centre pixel.
    // Alpha is rounded: 0.10 × 255 = 25.5 gives 0x1a, and 0.16 × 0.4 × 255 = 16.32 gives 0x10.
    const Case cases[] = {
        { false, false, true, true, false, 0xffe4a43c },
        { true, false, true, true, false, 0xffe6ad50 },
        { true, true, true, true, false, 0xffc89645 },
        { false, true, true, true, false, 0xffc68e34 },
        { false, false, false, true, false, 0x66e4a43c },  // 40 %: alpha 102
        { false, false, true, false, false, 0x0fffffff },  // 0.06
        { true, false, true, false, false, 0x1affffff },   // 0.10
        { true, false, true, false, true, 0x29ffffff },    // lit: 0.16
        { false, false, false, false, false, 0x06ffffff }, // 0.06 × 0.4
        { false, false, false, false, true, 0x10ffffff },  // 0.16 × 0.4
    };

    for (auto& c : cases)
    {
        auto image = transparent (80, 30);
        {
            juce::Graphics g (image);
            gfx::drawGlassKeyFace (g, { 0.0f, 0.0f, 80.0f, 30.0f }, {}, c.highlighted, c.down, c.enabled, c.primary, c.lit, 12.0f);
        }
        const auto expected = juce::Colour (c.argb);
        // Compared raw, so a translucent fill is checked in its premultiplied form.
        EXPECT_EQ (rawPixel (image, 40, 15).getNativeARGB(), expected.getPixelARGB().getNativeARGB())
            << juce::String::toHexString (c.argb);
    }

    setAccent (saved);
}

TEST (KitGfx, GlassKeyLabels)
{
    const auto saved = accent();
    auto labelInk = [] (bool primary, bool lit, bool down, juce::Colour accentColour)
    {
        setAccent (accentColour);
        auto image = transparent (80, 40);
        juce::Graphics g (image);
        // A 30-pixel single "I" gives a solid stroke, so labelCore finds a label pixel and not
        // antialiasing.
        gfx::drawGlassKeyFace (g, { 0.0f, 0.0f, 80.0f, 40.0f }, "I", false, down, true, primary, lit, 30.0f);
        return image;
    };

    // The label's darkest pixel on the default accent is the deep tone; on a dark accent, white.
    const auto onLight = labelInk (true, false, false, palette::accent);
    auto near = [] (juce::Colour a, juce::Colour b)
    {
        // Allows 8 per channel, since antialiasing and blending can move the darkest pixel
        // slightly off the exact tone.
        return std::abs (a.getRed() - b.getRed()) <= 8 && std::abs (a.getGreen() - b.getGreen()) <= 8
            && std::abs (a.getBlue() - b.getBlue()) <= 8;
    };
    EXPECT_TRUE (near (labelCore (onLight), palette::deep)) << labelCore (onLight).toDisplayString (true);
    // A dark accent must switch the label to white, so the label stays readable on any accent.
    const auto onDark = labelInk (true, false, false, juce::Colour (0xff202020));
    EXPECT_TRUE (near (labelCore (onDark), juce::Colours::white)) << labelCore (onDark).toDisplayString (true);

    // Pressed keys draw the label one pixel lower.
    auto rowsOf = [&] (bool down)
    {
        auto image = labelInk (false, true, down, palette::accent);
        auto ink = transparent (80, 40);
        // Only nearly opaque pixels are kept, so faint face gradients do not widen the row span.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 80; ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0xc0)
                    ink.setPixelAt (x, y, juce::Colours::black);
        return inkRows (ink);
    };
    // Adding 1 to a range shifts both ends, so the whole label must move down exactly one row.
    EXPECT_EQ (rowsOf (true), rowsOf (false) + 1);

    setAccent (saved);
}

TEST (KitGfx, PlateFrameFillAndOutline)
{
    auto image = transparent (60, 40);
    {
        juce::Graphics g (image);
        gfx::drawPlateFrame (g, { 0.0f, 0.0f, 60.0f, 40.0f });
    }
    // The centre shows only the fill: the deep tone at alpha 0x8c.
    EXPECT_EQ (rawPixel (image, 30, 20).getNativeARGB(), palette::deep.withAlpha ((juce::uint8) 0x8c).getPixelARGB().getNativeARGB());
    EXPECT_GT (image.getPixelAt (30, 0).getAlpha(), image.getPixelAt (30, 20).getAlpha()); // outline over the fill
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);                                      // rounded corner

    // The rectangle is inset by half a pixel on each side, and a width of 0.5 minus 1 gives 0 here
    // rather than −0.5.
    EXPECT_EQ (gfx::outlineBounds ({ 10.0f, 20.0f, 0.5f, 30.0f }), juce::Rectangle<float> (10.5f, 20.5f, 0.0f, 29.0f));
}

TEST (KitGfx, TextFieldStyle)
{
    juce::TextEditor editor;
    // true selects the wider 32-pixel left indent, and false gives 10.
    gfx::styleTextField (editor, "Search", true);

    EXPECT_EQ (editor.getTextToShowWhenEmpty(), "Search");
    EXPECT_EQ (editor.getFont().getTypefacePtr().get(), fonts::typeface (fonts::condensedSemiBold).get());
    EXPECT_FLOAT_EQ (editor.getFont().getHeight(), 15.0f);
    EXPECT_FLOAT_EQ (editor.getFont().getExtraKerningFactor(), 0.02f);
    EXPECT_EQ (editor.getLeftIndent(), 32);
    EXPECT_EQ (editor.getTopIndent(), 7);
    // The background and both outlines are fully transparent, so the field draws no box of its
    // own.
    EXPECT_EQ (editor.findColour (juce::TextEditor::backgroundColourId).getARGB(), 0u);
    EXPECT_EQ (editor.findColour (juce::TextEditor::textColourId), palette::text);
    EXPECT_EQ (editor.findColour (juce::TextEditor::outlineColourId).getARGB(), 0u);
    EXPECT_EQ (editor.findColour (juce::TextEditor::focusedOutlineColourId).getARGB(), 0u);
    EXPECT_EQ (editor.findColour (juce::TextEditor::highlightColourId).getARGB(), 0x33ffffffu);
    EXPECT_EQ (editor.findColour (juce::CaretComponent::caretColourId), palette::text);

    gfx::styleTextField (editor, "Name", false);
    EXPECT_EQ (editor.getLeftIndent(), 10);
}

TEST (KitGfx, GlyphsAreDrawnCentred)
{
    for (auto* glyph : { "★", "☰", "⟲", "↶", "↷", "▾" })
    {
        auto image = transparent (40, 40);
        {
            juce::Graphics g (image);
            gfx::drawGlyph (g, { 0.0f, 0.0f, 40.0f, 40.0f }, juce::Colours::black, glyph, 20.0f);
        }
        const auto columns = inkColumns (image);
        EXPECT_GT (columns.getLength(), 3) << glyph;
        // The centre of the ink must lie within 3 pixels of the middle, and more than 3 columns of
        // ink rule out a blank or tiny glyph.
        EXPECT_NEAR ((columns.getStart() + columns.getEnd()) * 0.5f, 20.0f, 3.0f) << glyph;
    }

    auto none = transparent (20, 20);
    {
        juce::Graphics g (none);
        // A null glyph must draw nothing.
        gfx::drawGlyph (g, { 0.0f, 0.0f, 20.0f, 20.0f }, juce::Colours::black, nullptr, 12.0f);
    }
    EXPECT_EQ (inkColumns (none).getLength(), 0);
}
