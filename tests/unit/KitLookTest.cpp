/*
 * Pins the kit's colours to exact ARGB values: when text on the accent switches between white and
 * the deep colour, the settable accent, colours derived with darker, brighter and withAlpha, and
 * the colours OrvuLookAndFeel, MenuLook and TooltipLook report through findColour. Tests that
 * change the shared accent hold an AccentGuard, so the next test sees the accent it found. On a
 * mismatch, expectColours prints the case name and the actual hex value, so a failing row can be
 * read straight from the output.
 */
#include "kit/Looks.h"
#include "kit/Palette.h"

#include <gtest/gtest.h>

namespace
{
using namespace orvu;

// Restores the kit accent after a test that changes it.
struct AccentGuard
{
    // Captured when the guard is built, so the guard must be declared before the test's first
    // setAccent call.
    juce::Colour saved = accent();
    // Runs at scope exit, so the accent is put back even when an EXPECT fails or an ASSERT leaves
    // the test early.
    ~AccentGuard() { setAccent (saved); }
};

// One findColour check; name only labels the failure message.
struct ColourCase
{
    const char* name;
    int id;
    juce::uint32 argb;
};

void expectColours (const juce::LookAndFeel& look, std::initializer_list<ColourCase> cases)
{
    // The actual colour is printed in hex beside the case name, so a wrong byte is visible without
    // a debugger.
    for (auto& c : cases)
        EXPECT_EQ (look.findColour (c.id).getARGB(), c.argb) << c.name << " " << juce::String::toHexString (look.findColour (c.id).getARGB());
}
} // namespace

// The two greys bracket the switch: grey 140 has brightness 0.549 and gives white, grey 141 has
// 0.553 and gives deep. A threshold moved by one grey level would flip one of these two rows.
TEST (KitPalette, TextOnAccentSwitchesAtBrightness055)
{
    AccentGuard guard;
    // deep is the dark ink expected on bright accents.
    const auto white = juce::Colours::white.getARGB(), deep = palette::deep.getARGB();

    const std::pair<juce::uint32, juce::uint32> cases[] = {
        { 0xffe4a43c, deep },  // the default accent, brightness about 0.694
        { 0xff202020, white },
        { 0xff8c8c8c, white }, // grey 140: 0.549
        { 0xff8d8d8d, deep },  // grey 141: 0.553
        { 0xffff0000, white }, // sqrt 0.241
        { 0xff00ff00, deep },  // sqrt 0.691
        { 0xff0000ff, white },
        { 0x00ffffff, deep },  // alpha plays no part
    };

    // Each row sets the shared accent in turn; the guard restores the original value once after
    // the loop.
    for (auto& [accentArgb, expected] : cases)
    {
        setAccent (juce::Colour (accentArgb));
        EXPECT_EQ (textOnAccent().getARGB(), expected) << juce::String::toHexString (accentArgb);
    }
}

// Setting palette::accent and reading it back pins that constant to 0xffe4a43c; the second pair
// shows accent() returns whatever was set last.
TEST (KitPalette, AccentStartsAsThePaletteAccent)
{
    AccentGuard guard;
    setAccent (palette::accent);
    EXPECT_EQ (accent().getARGB(), 0xffe4a43cu);
    setAccent (juce::Colour (0xff102030));
    EXPECT_EQ (accent().getARGB(), 0xff102030u);
}

// Fixes the rounding of JUCE's colour arithmetic: alpha 0.18 × 255 = 45.9 becomes 0x2e, 0.10 × 255
// = 25.5 becomes 0x1a, and 0.06 × 0.4 = 0.024 gives 6.12, stored as 0x06.
TEST (KitPalette, DerivedColoursHaveExactBytes)
{
    const std::pair<juce::Colour, juce::uint32> cases[] = {
        { palette::deep.darker (0.6f), 0xff080c16 },
        { palette::deep.darker (0.5f), 0xff090d18 },
        { palette::accent.brighter (0.12f), 0xffe6ad50 },
        { palette::accent.brighter (0.12f).darker (0.15f), 0xffc89645 },
        { palette::accent.darker (0.15f), 0xffc68e34 },
        { palette::background.withAlpha ((juce::uint8) 0x8c), 0x8c172036 },
        { juce::Colours::white.withAlpha (0.18f), 0x2effffff },
        { juce::Colours::white.withAlpha (0.10f), 0x1affffff },
        { juce::Colours::white.withAlpha (0.06f * 0.4f), 0x06ffffff },
        { juce::Colours::white.withAlpha (0.0f), 0x00ffffff },
    };

    for (auto& [colour, expected] : cases)
        EXPECT_EQ (colour.getARGB(), expected) << juce::String::toHexString (colour.getARGB());
}

// Checks the V4 colour scheme the look was built with, then the per-component IDs set on top of
// it. The slider track is the accent at alpha 0x99, and the tooltip outline is fully transparent.
TEST (KitLooks, OrvuLookAndFeelColours)
{
    OrvuLookAndFeel look;
    const auto& scheme = look.getCurrentColourScheme();
    using UI = juce::LookAndFeel_V4::ColourScheme::UIColour;

    const std::pair<UI, juce::uint32> schemeCases[] = {
        { UI::windowBackground, 0xff172036 }, { UI::widgetBackground, 0xff222d48 }, { UI::menuBackground, 0xff0e1424 },
        { UI::outline, 0xff323e5c },          { UI::defaultText, 0xfff4f1ea },      { UI::defaultFill, 0xff323e5c },
        { UI::highlightedText, 0xff0e1424 },  { UI::highlightedFill, 0xffe4a43c },  { UI::menuText, 0xfff4f1ea },
    };
    // The cast to int names the failing scheme slot, since UIColour has no printable form.
    for (auto& [ui, argb] : schemeCases)
        EXPECT_EQ (scheme.getUIColour (ui).getARGB(), argb) << (int) ui;

    expectColours (look, {
        { "window background", juce::ResizableWindow::backgroundColourId, 0xff172036 },
        { "menu background", juce::PopupMenu::backgroundColourId, 0xff0e1424 },
        { "menu text", juce::PopupMenu::textColourId, 0xfff4f1ea },
        { "text button", juce::TextButton::buttonColourId, 0xff222d48 },
        { "thumb", juce::Slider::thumbColourId, 0xffe4a43c },
        { "track", juce::Slider::trackColourId, 0x99e4a43c },
        { "rotary fill", juce::Slider::rotarySliderFillColourId, 0xffe4a43c },
        { "tick", juce::ToggleButton::tickColourId, 0xffe4a43c },
        { "tip background", juce::TooltipWindow::backgroundColourId, 0xfff3ead3 },
        { "tip text", juce::TooltipWindow::textColourId, 0xff1d1a10 },
        { "tip outline", juce::TooltipWindow::outlineColourId, 0x00000000 },
    });
}

// The popup menu colours differ from OrvuLookAndFeel's. The track, window background and tooltip
// outline match its values.
TEST (KitLooks, MenuLookColours)
{
    MenuLook look;
    expectColours (look, {
        { "menu background", juce::PopupMenu::backgroundColourId, 0xe63a4650 },
        { "menu text", juce::PopupMenu::textColourId, 0xffe6e0cc },
        { "highlighted text", juce::PopupMenu::highlightedTextColourId, 0xfff5deae },
        { "highlighted background", juce::PopupMenu::highlightedBackgroundColourId, 0x0dffffff },
        { "track", juce::Slider::trackColourId, 0x99e4a43c },
        { "window background", juce::ResizableWindow::backgroundColourId, 0xff172036 },
        { "tip outline", juce::TooltipWindow::outlineColourId, 0x00000000 },
    });
}

// Beyond the three tooltip colours, four sample IDs must equal those of a plain LookAndFeel_V4, so
// TooltipLook carries none of the kit's other colours.
TEST (KitLooks, TooltipLookIsTheDefaultDarkLookWithTipColours)
{
    TooltipLook look;
    juce::LookAndFeel_V4 plain;

    expectColours (look, {
        { "tip background", juce::TooltipWindow::backgroundColourId, 0xfff3ead3 },
        { "tip text", juce::TooltipWindow::textColourId, 0xff1d1a10 },
        { "tip outline", juce::TooltipWindow::outlineColourId, 0x00000000 },
    });

    for (int id : { (int) juce::ResizableWindow::backgroundColourId, (int) juce::PopupMenu::backgroundColourId,
                    (int) juce::Slider::thumbColourId, (int) juce::TextButton::buttonColourId })
        EXPECT_EQ (look.findColour (id), plain.findColour (id)) << id;
}
