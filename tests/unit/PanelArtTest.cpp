/*
 * Checks the panel's embedded pictures against the layout from several angles. These include their
 * sizes and frame strips at densities 1 to 3, their file encodings, switch off-frames against the
 * background, shadow fading, and seam-free composition. They also include knob pointer angles, and
 * whether the art generator reproduces the committed files. Pictures are loaded through
 * loadAssetImage and boxes read from uiLayout's parts entries, so every test works from the same
 * embedded layout, scaled by the density d. The helpers compare, crop, decode and worstSeam do the
 * pixel work shared between tests. WritesContactSheets also writes review images into
 * TRELM_ART_REVIEW_DIR.
 */
#include <gtest/gtest.h>

#include "OrvuLogos.h"
#include "TrelmAssets.h"
#include "editor/PanelAssets.h"
#include "tools/artgen/ArtGenerator.h"
#include "tools/hostkit/Pictures.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// Only the regeneration test uses this, to find the panel fonts under assets/fonts.
const juce::File sourceDir { TRELM_SOURCE_DIR };

juce::Image picture (const juce::String& fileName)
{
    return trelm::ui::loadAssetImage (fileName);
}

// Reads parts.<part>.box in 1x panel units and rounds it to whole pixels; callers multiply it by
// the density themselves.
juce::Rectangle<int> boxOf (const juce::String& part)
{
    return trelm::ui::layoutBox (trelm::ui::uiLayout()["parts"][juce::Identifier (part)]["box"]).toNearestInt();
}

// mean is the average absolute difference per channel; max is the largest single-channel
// difference anywhere.
struct Diff
{
    double mean = 0;
    int max = 0;
};

// Per-channel differences of two same-sized images (alpha included).
Diff compare (const juce::Image& a, const juce::Image& b)
{
    Diff d;
    // Differently sized images get an impossibly large mean and the full 255 max, so every
    // threshold check fails.
    if (a.getBounds() != b.getBounds())
        return { 1e9, 255 };
    juce::Image::BitmapData ba (a, juce::Image::BitmapData::readOnly), bb (b, juce::Image::BitmapData::readOnly);
    double sum = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            auto ca = ba.getPixelColour (x, y), cb = bb.getPixelColour (x, y);
            const int diffs[] = { std::abs (ca.getRed() - cb.getRed()), std::abs (ca.getGreen() - cb.getGreen()),
                                  std::abs (ca.getBlue() - cb.getBlue()), std::abs (ca.getAlpha() - cb.getAlpha()) };
            for (auto v : diffs)
            {
                sum += v;
                d.max = juce::jmax (d.max, v);
            }
        }
    // The mean is averaged over four channels per pixel. For example, a 10x10 pair differing by 8
    // in red only gives 800 / 400 = 2.0.
    d.mean = sum / (4.0 * a.getWidth() * a.getHeight());
    return d;
}

juce::Image crop (const juce::Image& image, juce::Rectangle<int> area)
{
    // createCopy gives the crop pixel data of its own, apart from the source image.
    return image.getClippedImage (area).createCopy();
}

juce::Image decode (const juce::MemoryBlock& bytes)
{
    // If the bytes cannot be read, this returns an invalid image.
    return juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
}

// These two-frame strips have a frame 0 that must reproduce the background beneath their box.
const char* const switchParts[] = { "edit", "inhigh", "thd", "delta", "vu" };
} // namespace

// Sizes, frame counts and cells of every picture, as the panel's drawing rules expect them.
TEST (PanelArt, PicturesHaveTheirSizesFramesAndCells)
{
    struct Row
    {
        const char* part;
        int frames;
        int size[3][2];
        int shadow[2];
    };
    // Each row gives the frame count, the width and height at 1x, 2x and 3x, and the shadow
    // sheet's size, or zeros when there is no shadow. For example, output at 1x is 13312 tall,
    // which is 128 cells of 104 rows.
    const Row rows[] = {
        { "stereo", 4, { { 69, 288 }, { 138, 576 }, { 207, 864 } }, { 115, 384 } },
        { "input", 21, { { 144, 3192 }, { 288, 6216 }, { 432, 9240 } }, { 240, 4032 } },
        { "attack", 11, { { 113, 1320 }, { 226, 2552 }, { 339, 3784 } }, { 188, 1672 } },
        { "release", 21, { { 113, 2520 }, { 226, 4872 }, { 339, 7224 } }, { 169, 3192 } },
        { "output", 128, { { 100, 13312 }, { 200, 26624 }, { 300, 38912 } }, { 167, 17408 } },
        { "mode", 4, { { 82, 352 }, { 164, 672 }, { 246, 992 } }, { 136, 448 } },
        { "sc", 8, { { 82, 704 }, { 164, 1344 }, { 246, 1984 } }, { 136, 896 } },
        { "mix", 128, { { 82, 11264 }, { 164, 21504 }, { 246, 31744 } }, { 136, 14336 } },
        { "edit", 2, { { 42, 112 }, { 84, 224 }, { 126, 336 } }, {} },
        { "inhigh", 2, { { 42, 112 }, { 84, 224 }, { 126, 336 } }, {} },
        { "thd", 2, { { 42, 112 }, { 84, 224 }, { 126, 336 } }, {} },
        { "delta", 2, { { 30, 64 }, { 60, 128 }, { 90, 192 } }, {} },
        { "vu", 2, { { 160, 336 }, { 320, 656 }, { 480, 976 } }, {} },
        { "bg", 1, { { 960, 360 }, { 1920, 720 }, { 2880, 1080 } }, {} },
        { "needle", 1, { { 6, 77 }, { 12, 154 }, { 18, 231 } }, {} },
    };

    auto& parts = trelm::ui::uiLayout()["parts"];
    for (auto& row : rows)
    {
        juce::String part (row.part);
        // The background and needle are single pictures, not strips, so the layout gives them no
        // frames entry.
        auto isStrip = part != "bg" && part != "needle";
        if (isStrip)
        {
            EXPECT_EQ ((int) parts[juce::Identifier (part)]["frames"], row.frames) << row.part;
        }

        for (int d = 1; d <= 3; ++d)
        {
            // Only the needle is a PNG, and it is the only picture expected to carry alpha.
            auto name = part + "_" + juce::String (d) + "x" + (part == "needle" ? ".png" : ".jpg");
            SCOPED_TRACE (name);
            auto image = picture (name);
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getWidth(), row.size[d - 1][0]);
            EXPECT_EQ (image.getHeight(), row.size[d - 1][1]);
            EXPECT_EQ (image.hasAlphaChannel(), part == "needle");

            if (isStrip)
            {
                // A frame fills the top of its cell; the cell adds at least two spare rows, to a multiple of 8.
                auto box = boxOf (part);
                auto geo = trelm::art::stripGeometry (box.getWidth(), box.getHeight(), row.frames, d);
                // The cell pitch comes from integer division. For input at 2x it is 6216 / 21 =
                // 296, a multiple of 8; frameHeight is the box height times 2, and 2 to 9 spare
                // rows must remain.
                auto pitch = image.getHeight() / row.frames;
                EXPECT_EQ (pitch, geo.cellHeight);
                EXPECT_EQ (geo.frameHeight, box.getHeight() * d);
                EXPECT_EQ (pitch % 8, 0);
                EXPECT_GE (pitch - geo.frameHeight, 2);
                EXPECT_LT (pitch - geo.frameHeight, 10);
            }
        }

        if (row.shadow[0] != 0)
        {
            auto shadow = picture (part + "_shadows.png");
            ASSERT_TRUE (shadow.isValid()) << row.part;
            EXPECT_EQ (shadow.getWidth(), row.shadow[0]) << row.part;
            EXPECT_EQ (shadow.getHeight(), row.shadow[1]) << row.part;
            EXPECT_TRUE (shadow.hasAlphaChannel());
            auto sb = trelm::ui::layoutBox (parts[juce::Identifier (part)]["shadowBox"]).toNearestInt();
            // The shadow's cell height comes from shadowBox at density 1; for stereo, 384 / 4 =
            // 96.
            EXPECT_EQ (shadow.getHeight() / row.frames, trelm::art::stripGeometry (sb.getWidth(), sb.getHeight(), row.frames, 1).cellHeight);
        }
    }
}

TEST (PanelArt, JpegsAreBaselineAndPngsCarryAlpha)
{
    // This walks every embedded resource; files that are neither .jpg nor .png are passed over.
    for (int i = 0; i < TrelmAssets::namedResourceListSize; ++i)
    {
        juce::String file (TrelmAssets::originalFilenames[i]);
        int size = 0;
        auto* bytes = (const uint8_t*) TrelmAssets::getNamedResource (TrelmAssets::namedResourceList[i], size);
        SCOPED_TRACE (file.toStdString());
        if (file.endsWith (".jpg"))
        {
            ASSERT_GT (size, 4);
            EXPECT_TRUE (bytes[0] == 0xff && bytes[1] == 0xd8);
            bool baseline = false, progressive = false;
            // A 0xFF byte followed by 0xC0 or 0xC2 anywhere in the file sets the matching flag.
            // Each JPEG needs at least one baseline marker and no progressive one.
            for (int k = 0; k + 1 < size; ++k)
                if (bytes[k] == 0xff)
                {
                    baseline |= bytes[k + 1] == 0xc0;
                    progressive |= bytes[k + 1] == 0xc2;
                }
            EXPECT_TRUE (baseline);
            EXPECT_FALSE (progressive);
        }
        else if (file.endsWith (".png"))
        {
            // IHDR: 8 bits per channel, colour type 6 (RGBA).
            ASSERT_GT (size, 26);
            // Byte 24 follows the 8-byte signature and the IHDR length, type, width and height
            // fields, and is the bit depth; byte 25 is the colour type.
            EXPECT_EQ (bytes[24], 8);
            EXPECT_EQ (bytes[25], 6);
        }
    }
}

// Frame 0 of a switch, the lamp or the meter face is never drawn: the background must show it.
TEST (PanelArt, OffFramesAreTheBackground)
{
    for (int d = 1; d <= 3; ++d)
    {
        auto bg = picture ("bg_" + juce::String (d) + "x.jpg");
        for (auto* part : switchParts)
        {
            SCOPED_TRACE (juce::String (part) + " " + juce::String (d) + "x");
            auto strip = picture (juce::String (part) + "_" + juce::String (d) + "x.jpg");
            auto box = boxOf (part);
            // A switch strip holds two frames, so the second frame starts halfway down.
            auto pitch = strip.getHeight() / 2;
            auto underneath = crop (bg, box * d);
            auto off = compare (crop (strip, { 0, 0, box.getWidth() * d, box.getHeight() * d }), underneath);
            auto on = compare (crop (strip, { 0, pitch, box.getWidth() * d, box.getHeight() * d }), underneath);
            // 3.5 leaves room for compression noise; the on frame must differ from the background
            // by more than 4 beyond that.
            EXPECT_LT (off.mean, 3.5) << "JPEG noise only";
            EXPECT_GT (on.mean, off.mean + 4.0) << "the second frame shows another state";
        }
    }
}

TEST (PanelArt, ShadowsFadeOutAtTheirEdgesAndOffOtherParts)
{
    auto& layout = trelm::ui::uiLayout();
    auto meter = boxOf ("vu").toFloat();
    auto inhigh = boxOf ("inhigh").toFloat();
    for (auto* part : { "stereo", "input", "attack", "release", "output", "mode", "sc", "mix" })
    {
        SCOPED_TRACE (part);
        auto p = layout["parts"][part];
        auto frames = (int) p["frames"];
        auto sb = trelm::ui::layoutBox (p["shadowBox"]);
        auto shadow = picture (juce::String (part) + "_shadows.png");
        ASSERT_TRUE (shadow.isValid());
        // pitch is one frame's cell height; for example, stereo's 384 / 4 = 96.
        auto w = shadow.getWidth(), pitch = shadow.getHeight() / frames;
        juce::Image::BitmapData bits (shadow, juce::Image::BitmapData::readOnly);

        int strongest = 0;
        // This samples about five frames. For output's 128 frames the step is 25, giving frames 0,
        // 25, 50, 75, 100 and 125; with fewer than 5 frames, jmax keeps the step at 1, so every
        // frame is checked.
        for (int k = 0; k < frames; k += juce::jmax (1, frames / 5))
            for (int y = 0; y < pitch; ++y)
                for (int x = 0; x < w; ++x)
                {
                    auto alpha = bits.getPixelColour (x, k * pitch + y).getAlpha();
                    strongest = juce::jmax (strongest, (int) alpha);
                    // Every cell's outer pixel ring must be fully transparent, so no hard shadow
                    // edge shows where the cell is clipped.
                    if (x == 0 || y == 0 || x == w - 1 || y == pitch - 1)
                    {
                        ASSERT_EQ (alpha, 0) << "edge of cell " << k << " at " << x << "," << y;
                    }

                    // Where the cell lands on the panel: nothing over the meter or the input-high toggle.
                    juce::Point<float> at { sb.getX() + ((float) x + 0.5f) * sb.getWidth() / (float) w,
                                            sb.getY() + ((float) y + 0.5f) * sb.getHeight() / (float) pitch };
                    // at is the pixel centre mapped into panel coordinates by scaling the cell
                    // onto shadowBox.
                    if (meter.contains (at) || inhigh.contains (at))
                    {
                        ASSERT_EQ (alpha, 0) << "over another part at " << at.toString();
                    }
                }
        // Across the sampled frames, some pixel must be more than 100 opaque.
        EXPECT_GT (strongest, 100) << "a visible contact shadow";
    }
}

namespace
{
// Largest step in mean brightness across any knob box's edge, from the two lines outside to the
// two lines inside. Places where a printed legend crosses the edge are left out: their ink makes a
// step of its own.
double worstSeam (const juce::Image& panel, int density)
{
    juce::Image::BitmapData bits (panel, juce::Image::BitmapData::readOnly);
    // Brightness uses fixed weights of 0.3, 0.59 and 0.11 on red, green and blue.
    auto luma = [&bits] (int x, int y)
    {
        auto c = bits.getPixelColour (x, y);
        return 0.3 * c.getRed() + 0.59 * c.getGreen() + 0.11 * c.getBlue();
    };

    double worst = 0;
    for (auto* part : { "stereo", "input", "attack", "release", "output", "mode", "sc", "mix" })
    {
        auto box = boxOf (part) * density;
        // Each edge: a start pixel just inside, the step along the edge, the step outwards.
        struct Edge { juce::Point<int> start, along, out; int length; };
        // The left and top edges are always checked; start is the first pixel inside the box, and
        // out points left or up.
        std::vector<Edge> edges { { box.getPosition(), { 0, 1 }, { -1, 0 }, box.getHeight() },
                                  { box.getPosition(), { 1, 0 }, { 0, -1 }, box.getWidth() } };
        // The right or bottom edge is checked only when both outer sample lines, at getRight() and
        // getRight() + 1 or the bottom equivalents, lie inside the panel.
        if (box.getRight() + 1 < panel.getWidth())
            edges.push_back ({ { box.getRight() - 1, box.getY() }, { 0, 1 }, { 1, 0 }, box.getHeight() });
        if (box.getBottom() + 1 < panel.getHeight())
            edges.push_back ({ { box.getX(), box.getBottom() - 1 }, { 1, 0 }, { 0, 1 }, box.getWidth() });

        for (auto& e : edges)
        {
            double inside = 0, outside = 0;
            int n = 0;
            for (int i = 0; i < e.length; ++i)
            {
                auto p = e.start + e.along * i;
                // l[0] and l[1] are the two lines inside the box; l[2] and l[3] are the two
                // outside it.
                double l[4] = { luma (p.x - e.out.x, p.y - e.out.y), luma (p.x, p.y),
                                luma (p.x + e.out.x, p.y + e.out.y), luma (p.x + 2 * e.out.x, p.y + 2 * e.out.y) };
                // Any sample brighter than 75 is treated as legend ink, and the whole position is
                // skipped.
                if (*std::max_element (l, l + 4) > 75.0)
                    continue;
                inside += l[0] + l[1];
                outside += l[2] + l[3];
                ++n;
            }
            // An edge counts only if more than half its positions survive. Its step is the sum
            // difference over 2n samples a side. For example, n = 50, inside 4000 and outside 3900
            // give 100 / 100 = 1.0.
            if (n > e.length / 2)
                worst = juce::jmax (worst, std::abs (inside - outside) / (2.0 * n));
        }
    }
    return worst;
}
} // namespace

// Painted like the panel paints (background, shadows, knob frames) no knob box shows its edges.
TEST (PanelArt, KnobsSitOnThePanelWithoutSeams)
{
    auto& layout = trelm::ui::uiLayout();
    for (int d = 1; d <= 3; ++d)
        for (float fraction : { 0.0f, 0.5f, 1.0f })
        {
            SCOPED_TRACE (juce::String (d) + "x at " + juce::String (fraction));
            // Only the first two fields follow fraction; the last field is true here and false in
            // bare below.
            trelm::art::PanelState state { fraction, fraction > 0.0f, 0.0f, false, true };
            EXPECT_LT (worstSeam (trelm::art::composePanel (picture, layout, d, state), d), 1.0);
        }

    // The check does see the seam when the shadows are left out.
    trelm::art::PanelState bare { 0.5f, false, 0.0f, false, false };
    // The 1.6 threshold for bare versus 1.0 above shows the measure can tell the two compositions
    // apart.
    EXPECT_GT (worstSeam (trelm::art::composePanel (picture, layout, 1, bare), 1), 1.6);
}

// For review: background and first, middle and last frames at each density, in the build folder.
TEST (PanelArt, WritesContactSheets)
{
    juce::File folder (TRELM_ART_REVIEW_DIR);
    ASSERT_TRUE (folder.createDirectory());
    for (int d = 1; d <= 3; ++d)
    {
        auto sheet = trelm::art::contactSheet (picture, trelm::ui::uiLayout(), d);
        // 960 per density matches the background's 1x width.
        EXPECT_EQ (sheet.getWidth(), 960 * d);
        ASSERT_TRUE (trelm::hostkit::writePng (sheet, folder.getChildFile ("contact-sheet-" + juce::String (d) + "x.png")));
    }

    // The maker's logos on the top bar's dark blue.
    juce::Image logos (juce::Image::RGB, 1100, 680, true);
    {
        juce::Graphics g (logos);
        g.fillAll (juce::Colour (0xff172036));
        const char* names[] = { "monogramcream_svg", "wordmarkcream_svg", "orvuhorizontalreversed_svg" };
        // Each area pairs with the logo name at the same index.
        const juce::Rectangle<float> areas[] = { { 20, 20, 256, 256 }, { 320, 94, 389, 108 }, { 20, 380, 1062, 256 } };
        for (int i = 0; i < 3; ++i)
        {
            int size = 0;
            auto* bytes = OrvuLogos::getNamedResource (names[i], size);
            // The SVG resource is read as UTF-8 text and parsed as XML before drawing.
            auto xml = juce::parseXML (juce::String::fromUTF8 (bytes, size));
            ASSERT_NE (xml, nullptr);
            auto drawable = juce::Drawable::createFromSVG (*xml);
            ASSERT_NE (drawable, nullptr);
            drawable->drawWithin (g, areas[i], juce::RectanglePlacement::centred, 1.0f);
        }
    }
    ASSERT_TRUE (trelm::hostkit::writePng (logos, folder.getChildFile ("logos.png")));
}

// The committed pictures are what the generator draws from the committed layout file; the
// layout file is what it writes.
TEST (PanelArt, RegeneratingReproducesTheCommittedFiles)
{
    int size = 0;
    auto* layoutBytes = TrelmAssets::getNamedResource ("ui_layout_json", size);
    // The generator's layout text must equal the embedded ui_layout_json exactly.
    ASSERT_EQ (trelm::art::layoutFileText(), juce::String::fromUTF8 (layoutBytes, size));

    auto fonts = trelm::art::loadPanelFonts (sourceDir.getChildFile ("assets/fonts"));
    ASSERT_NE (fonts.condensedBold, nullptr);
    auto pictures = trelm::art::drawPanelPictures (trelm::ui::uiLayout(), fonts);
    // 53 = 15 parts times 3 densities, plus 8 shadow sheets.
    ASSERT_EQ (pictures.size(), 53u);

    std::map<juce::String, juce::Image> drawn;
    for (auto& p : pictures)
    {
        SCOPED_TRACE (p.fileName.toStdString());
        drawn[p.fileName] = p.image;
        auto committed = picture (p.fileName);
        ASSERT_TRUE (committed.isValid()) << "run trelm-artgen assets";
        // Encoding and decoding the drawn picture again brings codec rounding into the comparison;
        // a max of 2 allows for it.
        auto diff = compare (decode (trelm::art::encodePicture (p)), committed);
        EXPECT_LE (diff.max, 2) << "run trelm-artgen assets to redraw the committed pictures";
    }

    // Before encoding, frame 0 of each switch is the background's crop to the pixel.
    for (int d = 1; d <= 3; ++d)
        for (auto* part : switchParts)
        {
            auto box = boxOf (part) * d;
            auto strip = drawn[juce::String (part) + "_" + juce::String (d) + "x.jpg"];
            auto bg = drawn["bg_" + juce::String (d) + "x.jpg"];
            // withPosition (0, 0) picks frame 0 at the strip's top; a max of 0 demands identical
            // pixels.
            EXPECT_EQ (compare (crop (strip, box.withPosition (0, 0)), crop (bg, box)).max, 0) << part << " " << d << "x";
        }
}

// Frame k's pointer stands at -span/2 + span * k / (frames - 1) degrees (0 up, clockwise), on a cap
// centred on the layout's centre with the layout's radius.
TEST (PanelArt, KnobPointersTurnThroughTheirSpan)
{
    auto& parts = trelm::ui::uiLayout()["parts"];
    for (auto* part : { "stereo", "input", "attack", "release", "output", "mode", "sc", "mix" })
    {
        auto p = parts[part];
        auto frames = (int) p["frames"];
        auto span = (float) (double) p["span"];
        auto centre = trelm::ui::layoutPoint (p["centre"]);
        auto radius = (float) (double) p["radius"];
        auto box = boxOf (part);
        // Only the 2x and 3x strips are sampled.
        for (int d = 2; d <= 3; ++d)
        {
            auto strip = picture (juce::String (part) + "_" + juce::String (d) + "x.jpg");
            ASSERT_TRUE (strip.isValid());
            auto pitch = strip.getHeight() / frames;
            auto lumaAt = [&] (int frame, float degrees, float r)
            {
                auto a = juce::degreesToRadians (degrees);
                // 0 degrees points up and angles grow clockwise. The point is shifted to box-local
                // coordinates, then scaled by d; for example, 90 degrees gives a direction of (1,
                // 0).
                auto at = (centre + juce::Point<float> { std::sin (a), -std::cos (a) } * r - box.getPosition().toFloat()) * (float) d;
                auto c = strip.getPixelAt ((int) at.x, frame * pitch + (int) at.y);
                return 0.3f * c.getRed() + 0.59f * c.getGreen() + 0.11f * c.getBlue();
            };
            for (int k : { 0, frames / 2, frames - 1 })
            {
                SCOPED_TRACE (juce::String (part) + " " + juce::String (d) + "x frame " + juce::String (k));
                // For attack, with 11 frames and a span of 270, middle frame 5 gives -135 + 270 *
                // 5 / 10 = 0, straight up.
                auto angle = -span / 2 + span * (float) k / (float) (frames - 1);
                // The painted notch is the brightest place on the knurled rim.
                auto pointer = lumaAt (k, angle, radius * 0.9f);
                EXPECT_GT (pointer, 120.0f);
                // Seven other rim points, from 45 to 315 degrees away, must each be at least 20
                // darker than the notch.
                for (float off = 45.0f; off < 350.0f; off += 45.0f)
                    EXPECT_LT (lumaAt (k, angle + off, radius * 0.9f), pointer - 20.0f) << "on the rim at +" << off << " degrees";
                // The point at 225 degrees outside the cap is compared with frame 0 at the same
                // spot, in every sampled frame.
                EXPECT_LT (std::abs (lumaAt (k, 225.0f, radius + 3.5f) - lumaAt (0, 225.0f, radius + 3.5f)), 12.0f)
                    << "the plate just outside the cap does not turn with the knob";
            }
        }
    }
}
