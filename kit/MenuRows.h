#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The kit's menu rows: item makers, the tip row that carries a help text, the drawing and sizing
    that orvu::MenuLook uses for menus, and the way a menu with tip rows is shown.
    Everything here runs on the message thread.
*/
namespace orvu
{
/** A triggerable row: text, right-hand text (shown where a shortcut would be; "ON" is drawn lit),
    its action, enabled and ticked.
*/
juce::PopupMenu::Item menuItem (juce::String text, juce::String rightText, std::function<void()> action,
                                bool enabled = true, bool ticked = false);

/** A row that opens a copy of subMenu; rightText is drawn before the sub-menu mark. The row itself
    is not triggerable: a click on it opens the sub-menu and leaves the menu open. */
juce::PopupMenu::Item subMenuItem (juce::String text, const juce::PopupMenu& subMenu, juce::String rightText = {});

/** A menu row that looks like an ordinary item and shows a help text as its tooltip while hovered.
    It draws through its look-and-feel's menu item drawing, from a copy of its item (whose own
    custom component is cleared, so that the row and the item do not keep each other alive).
    A click triggers the item like any other row.
*/
class TipRow : public juce::PopupMenu::CustomComponent,
               public juce::SettableTooltipClient
{
public:
    TipRow (const juce::PopupMenu::Item& item, const juce::String& tooltip);

    void paint (juce::Graphics&) override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;
    /** The menu insets custom rows by its border; a tip row takes its line's whole width instead,
        so that its text and highlight line up with the ordinary rows.
    */
    void parentSizeChanged() override;

    const juce::PopupMenu::Item& rowItem() const noexcept { return item; }

private:
    juce::PopupMenu::Item item;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TipRow)
};

/** Returns item with a new TipRow showing tooltip as its custom component. */
juce::PopupMenu::Item addTipRowItem (juce::PopupMenu::Item item, const juce::String& tooltip);

/** A tooltip window without a parent that answers only tip rows.

    A menu shown without a parent component is its own top-level window, and the editor's
    tooltip window (parented to the editor, so that two open editors never both show a tip)
    ignores components of other top-level windows. While a menu is open, this window shows the
    help of its tip rows; it answers nothing else, so no tip ever shows twice.
*/
class MenuTipWindow : public juce::TooltipWindow
{
public:
    explicit MenuTipWindow (int delayMs = 700);

    juce::String getTipFor (juce::Component&) override;
};

/** Shows a menu asynchronously. When tipLook is not null (tooltips are on), a MenuTipWindow drawn
    with tipLook exists while the menu is open, so its tip rows show their help; it goes when the
    menu closes. onDone (may be empty) gets the menu's result; rows carry their own actions.
    The look tipLook must outlive the menu, or the owner must dismiss its menus before it goes.
*/
void showMenu (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
               juce::LookAndFeel* tipLook, int tipDelayMs = 700, std::function<void (int)> onDone = {});

/** Number of MenuTipWindows alive (for tests: the window goes when its menu closes). */
int liveMenuTipWindows();

/** For tools and tests that drive menus: the first tip row showing on screen, or null. */
TipRow* findShowingTipRow();

/** For tools and tests: the menu tip window that currently shows a tip, or null. */
MenuTipWindow* findVisibleMenuTip();

/** The menu drawing and sizing behind orvu::MenuLook's popup-menu overrides. */
namespace menus
{
inline constexpr int borderSize = 10;
inline constexpr int itemHeight = 21;
inline constexpr int separatorHeight = 9;
inline constexpr float textHeight = 11.5f;
inline constexpr float rightTextHeight = 10.0f;

/** Kit font (2, height, 0.12): every menu text. */
juce::Font menuFont (float height = textHeight);

/** The text of a row's right-hand side: the shortcut description, with " ▸" (or "▸" alone)
    appended when the row opens a sub-menu.
*/
juce::String rightText (const juce::PopupMenu::Item& item);

/** Width of a menu text: upper-cased, laid out in the menu font of that height. */
float textWidth (const juce::String& text, float height = textHeight);

/** Engraved capitals: the upper-cased text in black at 55 % of the colour's alpha one pixel up,
    then in the colour, with an ellipsis when too long. Symbols the menu font lacks are drawn
    in the symbol font.
*/
void drawItemText (juce::Graphics&, const juce::String& text, juce::Rectangle<float> box,
                   juce::Justification, juce::Colour, float height);

void drawBackground (juce::Graphics&, int width, int height);
void drawItem (juce::Graphics&, juce::Rectangle<int> area, bool highlighted, const juce::PopupMenu::Item&);
void drawSectionHeader (juce::Graphics&, juce::Rectangle<int> area, const juce::String& sectionName);
void idealItemSize (const juce::String& text, bool isSeparator, int& idealWidth, int& idealHeight);
} // namespace menus
} // namespace orvu
