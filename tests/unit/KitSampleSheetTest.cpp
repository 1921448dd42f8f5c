/*
 * Renders one large image of the kit's visual pieces: palette swatches and mode chips, glass keys
 * in each state, every font, glyph runs at three anchors, and the backdrop, shadow, text field and
 * sheen effects. The single test runs one draw lambda twice. The first pass draws at 1x into a
 * 1040 × 780 sheet; the second is translated and scaled by 2 into a detail image. Both are written
 * as PNGs next to the test executable. Only writePng's result is asserted: the images are for
 * viewing, and no pixel is checked.
 */
#include "kit/OrvuKit.h"
#include "tools/hostkit/Pictures.h"

#include <gtest/gtest.h>

// Draws the kit's colours, looks, fonts and glyph runs into one picture for review. The PNG is
// written beside the test program (under the build folder) and never committed.
namespace
{
using namespace orvu;

void label (juce::Graphics& g, const juce::String& text, float x, float y, juce::Colour colour = palette::text)
{
    // Every label is a 14-pixel-high, left-anchored line in condensed semi-bold at size 11; the
    // colour defaults to the palette's text colour.
    gfx::drawTextAt (g, text, x, y, 14.0f, gfx::anchorLeft, fonts::font (fonts::condensedSemiBold, 11.0f, 0.08f), colour);
}

void drawSwatches (juce::Graphics& g, float x, float y)
{
    const std::pair<const char*, juce::Colour> colours[] = {
        { "background", palette::background }, { "panel", palette::panel }, { "deep", palette::deep },
        { "line", palette::line }, { "text", palette::text }, { "accent", palette::accent }, { "cream", palette::cream },
        { "slate", palette::slate }, { "steel", palette::steel }, { "dusk", palette::dusk }, { "silver", palette::silver },
        { "mist", palette::mist }, { "shade", palette::shade }, { "menuText", palette::menuText },
        { "menuBackground", palette::menuBackground }, { "menuDim", palette::menuDim }, { "menuTop", palette::menuTop },
        { "menuBottom", palette::menuBottom }, { "menuEdge", palette::menuEdge }, { "tipBackground", palette::tipBackground },
        { "tipText", palette::tipText }, { "alert", palette::alert },
    };

    int i = 0;
    for (auto& [name, colour] : colours)
    {
        // Eleven swatches per row, 90 px apart, with rows 50 px apart. Swatch 13 lands in row 1,
        // column 2, at x + 180, y + 50. The 22 colours fill exactly two rows.
        const float cx = x + (float) (i % 11) * 90.0f, cy = y + (float) (i / 11) * 50.0f;
        g.setColour (colour);
        g.fillRoundedRectangle (cx, cy, 84.0f, 28.0f, 4.0f);
        g.setColour (palette::line);
        // The half-pixel offset and the 1 px smaller size put the 1 px outline on pixel centres,
        // just inside the filled box.
        g.drawRoundedRectangle (cx + 0.5f, cy + 0.5f, 83.0f, 27.0f, 4.0f, 1.0f);
        label (g, name, cx, cy + 29.0f);
        ++i;
    }

    const std::tuple<const char*, juce::Colour, juce::Colour> chips[] = {
        { "GENTLE", palette::chipGentle, palette::chipGentleText }, { "COMP 1", palette::chipComp1, palette::chipComp1Text },
        { "COMP 2", palette::chipComp2, palette::chipComp2Text },   { "THD", palette::chipThd, palette::chipThdText },
        { "LIMIT", palette::chipOther, palette::chipOtherText },
    };

    float cx = x;
    for (auto& [text, fill, ink] : chips)
    {
        g.setColour (fill);
        // Chips start at y + 104, below the second row's labels, which end at y + 93. A radius of
        // 9 on an 18 px height gives fully round ends. The text is centred at cx + 32 on the 64 px
        // chip.
        g.fillRoundedRectangle (cx, y + 104.0f, 64.0f, 18.0f, 9.0f);
        gfx::drawTextAt (g, text, cx + 32.0f, y + 104.0f, 18.0f, gfx::anchorCentre, fonts::font (fonts::condensedBold, 11.0f, 0.1f), ink);
        cx += 72.0f;
    }
}

void drawKeys (juce::Graphics& g, float x, float y)
{
    // Each row's flags go straight to drawGlassKeyFace. The primary keys show normal, hovered,
    // pressed and disabled; the secondary keys show plain, hovered, lit and disabled.
    struct Key { const char* text; bool highlighted, down, enabled, primary, lit; };
    const Key keys[] = {
        { "SAVE", false, false, true, true, false },   { "SAVE", true, false, true, true, false },
        { "SAVE", true, true, true, true, false },     { "SAVE", false, false, false, true, false },
        { "A → B", false, false, true, false, false }, { "A → B", true, false, true, false, false },
        { "⇥ LOAD", false, false, true, false, true }, { "CANCEL", false, false, false, false, false },
    };

    float kx = x;
    for (auto& k : keys)
    {
        // fromUTF8 is needed because some labels hold non-ASCII arrows.
        gfx::drawGlassKeyFace (g, { kx, y, 104.0f, 30.0f }, juce::String::fromUTF8 (k.text), k.highlighted, k.down,
                               k.enabled, k.primary, k.lit, 13.0f);
        kx += 114.0f;
    }
}

void drawFonts (juce::Graphics& g, float x, float y)
{
    for (int i = 0; i < fonts::count; ++i)
    {
        // The first four fonts get 0.06 as the third argument and the rest 0. Each line shows the
        // index, the font's file name and a sample with non-ASCII marks, 24 px apart.
        const auto font = fonts::font (i, 20.0f, i < 4 ? 0.06f : 0.0f);
        gfx::drawTextAt (g, juce::String (i) + "  " + fonts::fileName (i) + juce::String::fromUTF8 ("  TRELM LIMITER · 0.3 dB × 4 … ‹ ›"),
                         x, y + (float) i * 24.0f, 24.0f, gfx::anchorLeft, font, palette::text);
    }
}

void drawGlyphRuns (juce::Graphics& g, float x, float y)
{
    const char* lines[] = { "A → B", "B → A", "Copy set 1 → 2", "⇥ SAVE AS", "★ FAVOURITES  ☆ ADD", "BANK ▸ FACTORY ▾" };
    const auto font = fonts::font (fonts::condensedBold, 16.0f, 0.08f);

    float ly = y;
    for (auto* line : lines)
    {
        const auto text = juce::String::fromUTF8 (line);
        g.setColour (palette::line);
        // Guides at x + 270 and x + 600 mark the centre and right anchor points, so a centred or
        // right-aligned run that drifts shows against its line.
        g.drawVerticalLine ((int) x + 270, ly, ly + 22.0f);
        g.drawVerticalLine ((int) x + 600, ly, ly + 22.0f);
        gfx::drawTextAt (g, text, x, ly, 22.0f, gfx::anchorLeft, font, palette::text);
        gfx::drawTextAt (g, text, x + 270.0f, ly, 22.0f, gfx::anchorCentre, font, palette::cream);
        gfx::drawTextAt (g, text, x + 600.0f, ly, 22.0f, gfx::anchorRight, font, palette::accent);
        ly += 24.0f;
    }

    float gx = x + 640.0f;
    // Glyph tiles start at x + 640, right of the right-anchor guide. Each is 30 px square, 36 px
    // apart, on a faint white backing.
    for (auto* glyph : { "⟲", "↶", "↷", "☰", "★", "☆", "▸", "▾", "⇥", "→" })
    {
        g.setColour (juce::Colours::white.withAlpha (0.06f));
        g.fillRoundedRectangle (gx, y, 30.0f, 30.0f, 6.0f);
        gfx::drawGlyph (g, { gx, y, 30.0f, 30.0f }, palette::text, glyph, 15.0f);
        gx += 36.0f;
    }
}

juce::Image sampleScene (int w, int h)
{
    // true clears the new image, so the gradient fills from transparent.
    juce::Image scene (juce::Image::ARGB, w, h, true);
    juce::Graphics g (scene);
    g.setGradientFill (juce::ColourGradient (palette::accent, 0.0f, 0.0f, palette::chipGentle, (float) w, (float) h, false));
    g.fillAll();
    g.setColour (palette::deep);
    for (int i = 0; i < 6; ++i)
        g.fillEllipse ((float) (i * 55), (float) (20 + (i % 2) * 40), 40.0f, 40.0f);
    gfx::drawTextAt (g, "BACKDROP", 20.0f, 110.0f, 40.0f, gfx::anchorLeft, fonts::font (fonts::condensedBlack, 36.0f, 0.1f), palette::text);
    return scene;
}

void drawEffects (juce::Graphics& g, float x, float y)
{
    const auto scene = sampleScene (320, 160);
    g.drawImageAt (scene, (int) x, (int) y);
    // The blurred copy is tinted with the background at alpha 0x8c, the same value pinned in
    // KitLookTest, and a plate frame is drawn over it.
    g.drawImage (gfx::blurredBackdrop (scene), { x + 330.0f, y, 320.0f, 160.0f });
    g.setColour (palette::background.withAlpha ((juce::uint8) 0x8c));
    g.fillRect (x + 330.0f, y, 320.0f, 160.0f);
    gfx::drawPlateFrame (g, { x + 350.0f, y + 20.0f, 280.0f, 120.0f });

    // The editor has no parent window; a snapshot of its local bounds carries its painted look
    // into the sheet.
    juce::TextEditor field;
    field.setBounds (0, 0, 240, 30);
    gfx::styleTextField (field, juce::String::fromUTF8 ("Type a value…"), true);
    const auto snapshot = field.createComponentSnapshot (field.getLocalBounds());
    g.drawImageAt (snapshot, (int) x + 370, (int) y + 40);
    gfx::drawGlyph (g, { x + 372.0f, y + 40.0f, 24.0f, 30.0f }, palette::slate, "⟲", 14.0f);

    juce::Path key;
    key.addRoundedRectangle (x + 680.0f, y + 20.0f, 120.0f, 50.0f, 8.0f);
    // The shadow is drawn before the fill, so the key's body covers it. The well below reverses
    // the order: fill first, then the inner shadow on top.
    gfx::drawDropShadow (g, key, juce::Colours::black.withAlpha (0.6f), 2.0f, 4.0f, 8.0f);
    g.setColour (palette::panel);
    g.fillPath (key);

    juce::Path well;
    well.addRoundedRectangle (x + 680.0f, y + 90.0f, 120.0f, 50.0f, 8.0f);
    g.setColour (palette::panel);
    g.fillPath (well);
    gfx::drawInnerShadow (g, well, juce::Colours::black.withAlpha (0.8f), 2.0f, 3.0f, 6.0f);
}

juce::Image topBar (int w, int h)
{
    juce::Image bar (juce::Image::ARGB, w, h, true);
    {
        // The inner scope ends this Graphics before applyGlassSheen works on the same image.
        juce::Graphics g (bar);
        g.setGradientFill (juce::ColourGradient (palette::background, 0.0f, 0.0f, palette::deep, 0.0f, (float) h, false));
        g.fillAll();
    }
    gfx::applyGlassSheen (bar, -1);
    return bar;
}
} // namespace

TEST (KitSampleSheet, DrawsTheLooksAndGlyphRuns)
{
    const int width = 1040, height = 780;
    auto draw = [] (juce::Graphics& g)
    {
        g.fillAll (palette::background);
        g.drawImageAt (topBar (1000, 40), 20, 10);
        gfx::drawTextAt (g, "TRELM LIMITER", 40.0f, 10.0f, 40.0f, gfx::anchorLeft, fonts::font (fonts::condensedBlack, 20.0f, 0.12f), palette::text);
        drawSwatches (g, 20.0f, 70.0f);
        drawKeys (g, 20.0f, 210.0f);
        drawFonts (g, 20.0f, 260.0f);
        drawGlyphRuns (g, 20.0f, 440.0f);
        drawEffects (g, 20.0f, 600.0f);
    };

    // The whole sheet at 1x, and the keys and text runs at 2x (as on a 200 % display).
    juce::Image sheet (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (sheet);
        draw (g);
    }
    juce::Image detail (juce::Image::ARGB, 1040, 800, true);
    {
        juce::Graphics g (detail);
        // Translate by (−20, −200), then scale by 2: sheet point (20, 210), the first key's
        // corner, maps to (0, 20). The 800-pixel height therefore shows sheet y 200 to 600: the
        // keys, fonts and glyph runs, but not the effects.
        g.addTransform (juce::AffineTransform::translation (-20.0f, -200.0f).scaled (2.0f));
        draw (g);
    }

    for (auto& [name, image] : { std::pair { "kit-look-sheet.png", sheet }, std::pair { "kit-look-sheet-2x.png", detail } })
    {
        // Files sit beside the executable, inside the build folder. ASSERT stops the loop at the
        // first failed write.
        const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (name);
        ASSERT_TRUE (trelm::hostkit::writePng (image, file));
    }
}
