/*
 * Sets the kit's colours on three looks. The base look maps the palette onto JUCE's V4 colour
 * scheme, then onto the slider and toggle colours. MenuLook adds popup-menu colours on top, and
 * TooltipLook gives a plain V4 look only the shared tooltip colours.
 */
#include "kit/Looks.h"

#include "kit/Palette.h"

namespace orvu
{
namespace
{
// Shared by OrvuLookAndFeel and TooltipLook so both draw tips alike; the transparent outline means
// no border shows.
void setTooltipColours (juce::LookAndFeel& look)
{
    look.setColour (juce::TooltipWindow::backgroundColourId, palette::tipBackground);
    look.setColour (juce::TooltipWindow::textColourId, palette::tipText);
    look.setColour (juce::TooltipWindow::outlineColourId, juce::Colours::transparentBlack);
}
} // namespace

OrvuLookAndFeel::OrvuLookAndFeel()
{
    // Argument order of the scheme: window background, widget background, menu background,
    // outline, default text, default fill, highlighted text, highlighted fill, menu text.
    setColourScheme ({ palette::background, palette::panel, palette::deep,
                       palette::line, palette::text, palette::line,
                       palette::deep, palette::accent, palette::text });

    // These come after setColourScheme, which resets every colour id from the scheme and would
    // otherwise overwrite them.
    setColour (juce::Slider::thumbColourId, palette::accent);
    setColour (juce::Slider::trackColourId, palette::accent.withAlpha ((juce::uint8) 0x99));
    setColour (juce::Slider::rotarySliderFillColourId, palette::accent);
    setColour (juce::ToggleButton::tickColourId, palette::accent);
    setTooltipColours (*this);
}

MenuLook::MenuLook()
{
    // The menu background is at 0xe6 of 255 (about 90 %) alpha, so what lies behind the menu shows
    // faintly.
    setColour (juce::PopupMenu::backgroundColourId, palette::menuBackground.withAlpha ((juce::uint8) 0xe6));
    setColour (juce::PopupMenu::textColourId, palette::menuText);
    setColour (juce::PopupMenu::highlightedTextColourId, palette::cream);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
}

TooltipLook::TooltipLook()
{
    setTooltipColours (*this);
}
} // namespace orvu
