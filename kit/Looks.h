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

    // Menu drawing and sizing: kit/MenuRows.cpp.
    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height,
                                             const juce::PopupMenu::Options&) override;
    void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>& area, bool isHighlighted,
                                       const juce::PopupMenu::Item&, const juce::PopupMenu::Options&) override;
    void drawPopupMenuSectionHeaderWithOptions (juce::Graphics&, const juce::Rectangle<int>& area,
                                                const juce::String& sectionName, const juce::PopupMenu::Options&) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                               int& idealWidth, int& idealHeight, const juce::PopupMenu::Options&) override;
    int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override;
    /** Also tells an embedded window that one of its menus is about to show (EmbeddedFocus). */
    void preparePopupMenuWindow (juce::Component& menuWindow) override;

    /** Engraved capitals, the way every menu text is drawn. */
    static void drawItemText (juce::Graphics&, const juce::String& text, juce::Rectangle<float> box,
                              juce::Justification, juce::Colour, float height);
};

/** JUCE's default dark V4 look with the kit's tooltip colours (no outline). */
class TooltipLook : public juce::LookAndFeel_V4
{
public:
    TooltipLook();
};
} // namespace orvu
