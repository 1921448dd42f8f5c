#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvu
{
/** The kit's base look: JUCE's V4 drawing in the palette's colours, with no drawing override.
    Message thread only; components must stop using it before it is destroyed.
*/
class OrvuLookAndFeel : public juce::LookAndFeel_V4
{
public:
    OrvuLookAndFeel();
};

/** The look the editor installs on itself and hands to menus and dialogs. */
class MenuLook : public OrvuLookAndFeel
{
public:
    MenuLook();
};

/** JUCE's default dark V4 look with the kit's tooltip colours (no outline). */
class TooltipLook : public juce::LookAndFeel_V4
{
public:
    TooltipLook();
};
} // namespace orvu
