/*
 * Builds and draws the editor's top strip. The constructor wires eleven keys from a spec table to
 * the optional callbacks, and the setters store what the bar shows and repaint only the plate. The
 * static plate helpers (plateContains, badgeBounds, bankRight, bankWidth, nameBox) are shared by
 * paint, tooltipAt and mouseUp, so clicks and tooltips land where things are drawn. Paint layers a
 * cached background, the monogram, the wordmark or title, the plate, the bank, the name and the
 * badge. The background image is kept at the display's physical pixel scale and rebuilt only when
 * that scale or the bar's width changes.
 */
#include "kit/TopBar.h"

#include "kit/Fonts.h"
#include "kit/Gfx.h"
#include "kit/Palette.h"
#include "kit/ChromeText.h"

namespace orvu
{
namespace
{
// Shared by the prev and next keys and by the plate's own tooltip.
const juce::String presetsTip = "Click the name for the list; the arrows step through.";

// juce::String's plain char-pointer constructor expects ASCII, so literals holding multibyte UTF-8
// symbols are read through CharPointer_UTF8.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// Bottom of the header gradient and of the area handed to paintBackground; anything below it is
// filled flat and darker.
constexpr float headerHeight = 39.0f;
// Right edge of the bank label when there is no badge, 10 px inside the plate's right edge of
// 417.9.
constexpr float plateLabelRight = 407.9f;
} // namespace

//==============================================================================
namespace parts
{
ToolKey::ToolKey (const juce::String& name, bool isToggleStyle) : juce::Button (name), toggleStyle (isToggleStyle)
{
    setButtonText (name);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // A hardware-style key: a click leaves the keyboard where it was, so Return never repeats it.
    setWantsKeyboardFocus (false);
}

juce::Colour ToolKey::labelColour() const
{
    auto colour = (toggleStyle && getToggleState()) ? palette::deep : palette::steel;

    // isEnabled also reports a disabled parent, so a disabled container dims its keys; an opaque
    // colour drops from alpha 255 to 89.
    if (! isEnabled())
        colour = colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (colour.getAlpha() * 0.35f)));

    return colour;
}

void ToolKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float) getWidth(), h = (float) getHeight();

    // A lit toggle gets a solid fill; otherwise only hover on an enabled key draws an outline
    // inset by half a pixel, so the 1 px stroke stays inside.
    if (toggleStyle && getToggleState())
    {
        g.setColour (palette::text);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);
    }
    else if (highlighted && isEnabled())
    {
        g.setColour (palette::line);
        g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 3.0f, 1.0f);
    }

    const auto colour = labelColour();
    // Pressing shifts the label 1 px down, but only on an enabled key.
    const float dy = (down && isEnabled()) ? 1.0f : 0.0f;

    // A glyph key draws only its glyph and never its button text.
    if (glyph != nullptr)
    {
        gfx::drawGlyph (g, { 0.0f, dy, w, h }, colour, glyph, glyphHeight);
        return;
    }

    // Text keys may hold symbols the face lacks ("A → B"); drawTextAt draws those in the symbol font.
    gfx::drawTextAt (g, getButtonText(), w * 0.5f, dy, h, gfx::anchorCentre, fonts::font (1, 11.0f, 0.08f), colour);
}
} // namespace parts

//==============================================================================
TopBar::TopBar (juce::String titleText) : title (std::move (titleText))
{
    // Holds references, so the loop below configures the member keys themselves.
    struct KeySpec
    {
        parts::ToolKey& key;
        const char* glyph;
        float glyphHeight;
        const char* tipName;
        juce::String tip;
    };

    // Keys with a null glyph (save, save as, A, B, copy) draw their button text instead.
    const KeySpec specs[] = {
        { prevKey, "\xe2\x80\xb9", 17.0f, "PRESETS", presetsTip },
        { nextKey, "\xe2\x80\xba", 17.0f, "PRESETS", presetsTip },
        { defaultKey, "\xe2\x9f\xb2", 14.0f, "LOAD DEFAULT", "Back to the default preset." },
        { saveKey, nullptr, 15.0f, "SAVE", "Save over your user preset, or as a new one." },
        { saveAsKey, nullptr, 15.0f, "SAVE AS", "Save the current settings as a new user preset." },
        { undoKey, "\xe2\x86\xb6", 15.0f, "UNDO", "Undo the last change (Ctrl/Cmd+Z)." },
        { redoKey, "\xe2\x86\xb7", 15.0f, "REDO", "Redo the last undone change (Ctrl/Cmd+Y)." },
        { slotAKey, nullptr, 15.0f, "A", "Settings slot A. Click to switch." },
        { slotBKey, nullptr, 15.0f, "B", "Settings slot B. Click to switch." },
        { copyKey, nullptr, 15.0f, "COPY", "Copy the current settings to the other slot." },
        { menu, "\xe2\x98\xb0", 15.0f, "MENU", "Window size, presets, MIDI, tooltips and more." },
    };

    for (const auto& spec : specs)
    {
        addAndMakeVisible (spec.key);
        spec.key.setTooltip (tipText (spec.tipName, spec.tip));
        // The glyph pointers are string literals with static storage, so they stay valid for the
        // key's lifetime.
        spec.key.glyph = spec.glyph;
        spec.key.glyphHeight = spec.glyphHeight;
    }

    // Each lambda reads its callback when clicked, so callbacks assigned after construction are
    // used, and an empty one does nothing.
    const auto fire = [] (const std::function<void()>& f) { if (f) f(); };
    prevKey.onClick = [this, fire] { fire (onPrev); };
    nextKey.onClick = [this, fire] { fire (onNext); };
    defaultKey.onClick = [this, fire] { fire (onDefault); };
    saveKey.onClick = [this, fire] { fire (onSave); };
    saveAsKey.onClick = [this, fire] { fire (onSaveAs); };
    undoKey.onClick = [this, fire] { fire (onUndo); };
    redoKey.onClick = [this, fire] { fire (onRedo); };
    // The slot keys report 0 or 1 through onSlot rather than through a no-argument callback.
    slotAKey.onClick = [this] { if (onSlot) onSlot (0); };
    slotBKey.onClick = [this] { if (onSlot) onSlot (1); };
    copyKey.onClick = [this, fire] { fire (onCopy); };
    menu.onClick = [this, fire] { fire (onMenu); };

    // Replaces the copy key's construction text "A > B" with the arrow label and lights slot A.
    setSlot (0, utf8 ("A \xe2\x86\x92 B"));
    setSize (1000, 40);
}

TopBar::~TopBar() = default;

juce::Array<parts::ToolKey*> TopBar::keys()
{
    return { &prevKey, &nextKey, &defaultKey, &saveKey, &saveAsKey, &undoKey, &redoKey,
             &slotAKey, &slotBKey, &copyKey, &menu };
}

juce::String TopBar::tipText (const juce::String& name, const juce::String& text)
{
    // Produces "NAME · text", the form used by every key and by the plate.
    return name + utf8 (" \xc2\xb7 ") + text;
}

//==============================================================================
void TopBar::setPresetName (juce::String name, juce::String newBank)
{
    // Unchanged values skip the repaint.
    if (name == presetName && newBank == bank)
        return;

    presetName = std::move (name);
    bank = std::move (newBank);
    repaint (plateRepaintArea());
}

void TopBar::setSlot (int newSlot, juce::String newCopyLabel)
{
    slot = newSlot;
    copyLabel = std::move (newCopyLabel);
    slotAKey.setToggleState (slot == 0, juce::dontSendNotification);
    slotBKey.setToggleState (slot == 1, juce::dontSendNotification);

    // While "COPIED" is showing, the new label is only stored; the timer in showCopied puts it up
    // afterwards.
    if (copyKey.getButtonText() != "COPIED")
        copyKey.setButtonText (copyLabel);
}

void TopBar::showCopied()
{
    copyKey.setButtonText ("COPIED");

    // The delayed callback reads copyLabel when it runs, so a label set during the 900 ms is the
    // one restored.
    copiedShown.callAfter (900, [this] { copyKey.setButtonText (copyLabel); });
}

void TopBar::setBadge (juce::String text)
{
    if (text == badge)
        return;

    badge = std::move (text);
    repaint (plateRepaintArea());
}

void TopBar::setUndoRedoEnabled (bool undo, bool redo)
{
    undoKey.setEnabled (undo);
    redoKey.setEnabled (redo);
}

void TopBar::setLogos (std::unique_ptr<juce::Drawable> newMonogram, std::unique_ptr<juce::Drawable> newWordmark)
{
    monogram = std::move (newMonogram);
    wordmark = std::move (newWordmark);
    repaint();
}

//==============================================================================
bool TopBar::plateContains (juce::Point<float> p)
{
    // Half-open test of the same rectangle as plateBounds: 141.9 + 276 = 417.9 and 6.5 + 26 =
    // 32.5.
    return p.x >= 141.9f && p.x < 417.9f && p.y >= 6.5f && p.y < 32.5f;
}

juce::Rectangle<float> TopBar::badgeBounds (const juce::String& badgeText)
{
    if (badgeText.isEmpty())
        return {};

    // Text width plus 16 px padding, with the right edge fixed at 412.9, 5 px inside the plate; a
    // 40 px text gives width 56 at x 356.9.
    const float tw = chrome::textWidth (fonts::font (2, 10.0f, 0.12f), badgeText) + 16.0f;
    return { 412.9f - tw, 11.5f, tw, 16.0f };
}

float TopBar::bankRight (const juce::String& badgeText)
{
    const auto badgeArea = badgeBounds (badgeText);
    // With that badge, the bank label ends at 356.9 − 8 = 348.9.
    return badgeArea.isEmpty() ? plateLabelRight : badgeArea.getX() - 8.0f;
}

float TopBar::bankWidth (const juce::String& bankText)
{
    // Adds 8 px of padding; an empty bank takes no room.
    return bankText.isEmpty() ? 0.0f : chrome::textWidth (fonts::font (1, 10.0f, 0.12f), bankText) + 8.0f;
}

juce::Rectangle<float> TopBar::nameBox (const juce::String& badgeText, const juce::String& bankText)
{
    // Starts 13 px inside the plate and ends 4 px left of the bank label; with no badge and a 50
    // px bank, the width is 407.9 − 50 − 158.9 = 199.
    return { 154.9f, 6.5f, bankRight (badgeText) - bankWidth (bankText) - 158.9f, 26.0f };
}

juce::String TopBar::tooltipAt (juce::Point<float> p) const
{
    // The badge lies inside the plate, so it is tested first; a badge that is not an update shows
    // no tooltip rather than the presets tip.
    if (badgeBounds (badge).contains (p))
        return badge.startsWith ("UPDATE")
                   ? tipText ("UPDATE", "A newer version is available: what is new, and the download link.")
                   : juce::String();

    if (plateContains (p))
        return tipText ("PRESETS", presetsTip);

    return {};
}

juce::String TopBar::getTooltip()
{
    return tooltipAt (getMouseXYRelative().toFloat());
}

//==============================================================================
void TopBar::resized()
{
    const int w = getWidth();
    // Right-side keys keep their distance from the right edge as laid out for a 900 px bar; at
    // width 1000, right (739.4) gives 839.
    const auto right = [w] (float x) { return juce::roundToInt ((float) w - 900.0f + x); };

    // Left-side keys are fixed: prev sits just left of the plate at 141.9, next just right of its
    // 417.9 edge.
    prevKey.setBounds (114, 8, 22, 23);
    nextKey.setBounds (424, 8, 22, 23);
    defaultKey.setBounds (452, 8, 24, 23);
    saveKey.setBounds (482, 8, 40, 23);
    saveAsKey.setBounds (528, 8, 54, 23);
    undoKey.setBounds (588, 8, 28, 24);
    redoKey.setBounds (622, 8, 28, 24);
    slotAKey.setBounds (right (739.4f), 8, 24, 23);
    slotBKey.setBounds (right (769.3f), 8, 24, 23);
    copyKey.setBounds (right (799.2f), 8, 52, 23);
    menu.setBounds (right (859.2f), 7, 29, 25);
}

void TopBar::paintDefaultBackground (juce::Graphics& g, float w, float h) const
{
    g.setGradientFill (juce::ColourGradient (palette::background, 0.0f, 0.0f, palette::deep, 0.0f, headerHeight, false));
    g.fillRect (0.0f, 0.0f, w, h);
    g.setColour (palette::deep.darker (0.6f));
    g.fillRect (0.0f, headerHeight, w, h - headerHeight);
}

void TopBar::paintMonogram (juce::Graphics& g) const
{
    if (monogram != nullptr)
    {
        // A supplied monogram fills a 24 px square; otherwise the built-in mark is drawn.
        monogram->drawWithin (g, { 12.0f, 7.5f, 24.0f, 24.0f }, juce::RectanglePlacement::centred, 1.0f);
        return;
    }

    // Two closed polygons in a 256-unit square.
    static constexpr float outline[][7][2] = {
        { { 0, 0 }, { 187, 0 }, { 187, 158 }, { 81, 52 }, { 23, 52 }, { 23, 256 }, { 0, 256 } },
        { { 69, 98 }, { 175, 204 }, { 233, 204 }, { 233, 0 }, { 256, 0 }, { 256, 256 }, { 69, 256 } },
    };

    juce::Path mark;

    for (const auto& polygon : outline)
    {
        mark.startNewSubPath (polygon[0][0], polygon[0][1]);

        for (int i = 1; i < 7; ++i)
            mark.lineTo (polygon[i][0], polygon[i][1]);

        mark.closeSubPath();
    }

    g.setColour (palette::text);
    // 0.078125 × 256 = 20, so the mark spans 14..34 by 9.5..29.5, centred in the same 24 px square
    // at (12, 7.5).
    g.fillPath (mark, juce::AffineTransform::scale (0.078125f).translated (14.0f, 9.5f));
}

void TopBar::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();

    // 1. Background: rendered once per scale and width at the display's physical resolution.
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();

    // Rebuilt when there is no image yet, the pixel scale changed, or the width in physical pixels
    // differs.
    if (! cachedBackground.isValid() || ! juce::approximatelyEqual (s, cachedScale)
        || cachedBackground.getWidth() != juce::roundToInt (w * s))
    {
        cachedScale = s;
        ++builds;
        // jmax keeps the image at least 1 × 1 while the bar has no size; it starts cleared to
        // transparent.
        cachedBackground = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt (w * s)),
                                        juce::jmax (1, juce::roundToInt (h * s)), true);
        {
            juce::Graphics ig (cachedBackground);
            // Lets the background painters work in logical units while filling every physical
            // pixel.
            ig.addTransform (juce::AffineTransform::scale (s));

            if (paintBackground)
                paintBackground (ig, { 0.0f, 0.0f, w, headerHeight }, h);
            else
                paintDefaultBackground (ig, w, h);
        }
        // Runs after the inner Graphics has gone out of scope, so drawing is finished before the
        // sheen edits the header rows, measured in physical pixels.
        gfx::applyGlassSheen (cachedBackground, juce::roundToInt (headerHeight * s));
    }

    // The physical-resolution image is drawn back at logical size.
    g.drawImage (cachedBackground, { 0.0f, 0.0f, w, h }, juce::RectanglePlacement::stretchToFit);

    // 2. Monogram, 3. wordmark or title.
    paintMonogram (g);

    // The wordmark area runs from x 44 to 6 px left of the prev key: 114 − 6 = 108, a width of 64.
    const float wordRight = (float) prevKey.getX() - 6.0f;
    const float wordWidth = wordRight - 44.0f;

    if (wordmark != nullptr)
    {
        wordmark->drawWithin (g, { 44.0f, 11.0f, juce::jmax (0.0f, wordWidth), 17.0f },
                              juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, 1.0f);
    }
    else
    {
        g.setColour (palette::text);
        g.setFont (fonts::font (2, 16.0f, 0.08f));
        // One line, squeezed to as little as 70 % width before it is truncated.
        g.drawFittedText (title, { 44, 8, juce::roundToInt (wordWidth), 23 }, juce::Justification::centredLeft, 1, 0.7f);
    }

    // 4. Plate.
    juce::Path plate;
    plate.addRoundedRectangle (plateBounds(), 3.0f);
    g.setColour (palette::deep.darker (0.5f));
    g.fillPath (plate);
    gfx::drawInnerShadow (g, plate, juce::Colours::black, 0.0f, 1.0f, 3.0f);
    g.setColour (plateHover ? palette::line : palette::panel);
    // The outline is inset half a pixel from plateBounds so the 1 px stroke lands inside the fill;
    // it brightens on hover.
    g.drawRoundedRectangle ({ 142.4f, 7.0f, 275.0f, 25.0f }, 3.0f, 1.0f);

    // 5. Bank, 6. preset name.
    const float labelRight = bankRight (badge);
    const float labelWidth = bankWidth (bank);
    g.setColour (palette::dusk);
    g.setFont (fonts::font (1, 10.0f, 0.12f));
    g.drawText (bank, juce::Rectangle<float> (labelRight - labelWidth, 6.5f, labelWidth, 26.0f),
                juce::Justification::centredRight, false);

    g.setColour (palette::text);
    g.setFont (fonts::font (1, 12.5f, 0.06f));
    // Clipped with an ellipsis inside nameBox, so a long name never runs into the bank label.
    g.drawText (presetName, nameBox (badge, bank), juce::Justification::centredLeft, true);

    // 7. Badge.
    const auto badgeArea = badgeBounds (badge);

    if (! badgeArea.isEmpty())
    {
        g.setColour (palette::accent.withAlpha ((juce::uint8) 0x29));
        g.fillRoundedRectangle (badgeArea, 4.0f);
        g.setColour (palette::accent.withAlpha ((juce::uint8) 0x99));
        g.drawRoundedRectangle (badgeArea.getX() + 0.5f, badgeArea.getY() + 0.5f, badgeArea.getWidth() - 1.0f,
                                badgeArea.getHeight() - 1.0f, 4.0f, 1.0f);

        const auto font = fonts::font (2, 10.0f, 0.12f);
        // Centred by measured width; the extra 4 px keeps centredLeft from clipping the last
        // glyph.
        const float tw = chrome::textWidth (font, badge);
        g.setColour (palette::cream);
        g.setFont (font);
        g.drawText (badge, juce::Rectangle<float> (badgeArea.getCentreX() - tw * 0.5f, badgeArea.getY(), tw + 4.0f,
                                                   badgeArea.getHeight()),
                    juce::Justification::centredLeft, false);
    }
}

//==============================================================================
void TopBar::hoverAt (juce::Point<float> p)
{
    const bool inside = plateContains (p);
    // The hand cursor marks the plate as clickable; the repaint happens only when the hover state
    // flips.
    setMouseCursor (inside ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);

    if (inside != plateHover)
    {
        plateHover = inside;
        repaint (plateRepaintArea());
    }
}

void TopBar::mouseMove (const juce::MouseEvent& e) { hoverAt (e.position); }

// A point outside the plate clears the hover when the mouse leaves.
void TopBar::mouseExit (const juce::MouseEvent&) { hoverAt ({ -1.0f, -1.0f }); }

void TopBar::mouseUp (const juce::MouseEvent& e)
{
    // Right clicks and drags do nothing; only a plain click on the badge or the plate acts.
    if (e.mods.isRightButtonDown() || e.mouseWasDraggedSinceMouseDown())
        return;

    // The badge lies inside the plate, so testing it first stops a badge click from also firing
    // onNameClick.
    if (badgeBounds (badge).contains (e.position))
    {
        if (onBadgeClick)
            onBadgeClick();
    }
    else if (plateContains (e.position))
    {
        if (onNameClick)
            onNameClick();
    }
}
} // namespace orvu
