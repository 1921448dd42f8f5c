/*
 * Builds, shows and draws the kit's popup menus. Rows come from menuItem and subMenuItem, and
 * addTipRowItem can wrap one in a TipRow that paints through the same MenuLook item drawing, so it
 * looks like a plain row. showMenu opens a menu asynchronously; when a tip look is given, it keeps
 * a counted MenuTipWindow alive only inside the menu's callback. The live count and the desktop
 * scans serve tests and tools. The menus namespace does the painting and sizing, and MenuLook's
 * overrides at the end only forward to it.
 */
#include "kit/MenuRows.h"

#include "kit/Fonts.h"
#include "kit/Looks.h"
#include "kit/Palette.h"
#include "kit/ChromeText.h"
#include "kit/EmbeddedFocus.h"

#include <cmath>

namespace orvu
{
juce::PopupMenu::Item menuItem (juce::String text, juce::String rightText, std::function<void()> action,
                                bool enabled, bool ticked)
{
    juce::PopupMenu::Item item (std::move (text)); // the text constructor makes the row triggerable
    item.shortcutKeyDescription = std::move (rightText);
    item.action = std::move (action);
    item.isEnabled = enabled;
    item.isTicked = ticked;
    return item;
}

juce::PopupMenu::Item subMenuItem (juce::String text, const juce::PopupMenu& subMenu, juce::String rightText)
{
    juce::PopupMenu::Item item (std::move (text));
    // No result id: a row with one is triggered by a click, which closes the whole menu with nothing
    // chosen. Without one a click leaves the menu open and the row opens its sub-menu.
    item.itemID = 0;
    // The sub-menu is copied, so later changes to subMenu do not reach the row.
    item.subMenu = std::make_unique<juce::PopupMenu> (subMenu);
    item.shortcutKeyDescription = std::move (rightText);
    return item;
}

//==============================================================================
TipRow::TipRow (const juce::PopupMenu::Item& source, const juce::String& tooltip)
    : juce::PopupMenu::CustomComponent (true), item (source)
{
    // The copy would otherwise hold a reference to this very row, and row and item would keep each
    // other alive.
    item.customComponent = nullptr;
    setTooltip (tooltip);
}

void TipRow::paint (juce::Graphics& g)
{
    // Default Options stand in because the row cannot see the menu's, and MenuLook ignores them; a
    // disabled row never draws as highlighted.
    getLookAndFeel().drawPopupMenuItemWithOptions (g, getLocalBounds(), isItemHighlighted() && item.isEnabled,
                                                   item, juce::PopupMenu::Options());
}

void TipRow::getIdealSize (int& idealWidth, int& idealHeight)
{
    // -1 is passed as the standard height, which MenuLook ignores.
    getLookAndFeel().getIdealPopupMenuItemSizeWithOptions (item.text, false, -1, idealWidth, idealHeight,
                                                           juce::PopupMenu::Options());
}

void TipRow::parentSizeChanged()
{
    // Fills the parent line rather than the border-inset area, so the row spans the full width.
    if (auto* line = getParentComponent())
        setBounds (line->getLocalBounds());
}

juce::PopupMenu::Item addTipRowItem (juce::PopupMenu::Item item, const juce::String& tooltip)
{
    // TipRow copies item before item takes it as its custom component, so the row's own copy has
    // no custom component.
    item.customComponent = new TipRow (item, tooltip);
    return item;
}

//==============================================================================
namespace
{
// Incremented by every MenuTipWindow constructor and decremented by CountedTipWindow's destructor;
// used only on the message thread.
int liveTipWindows = 0;
}

MenuTipWindow::MenuTipWindow (int delayMs)
    : juce::TooltipWindow (nullptr, delayMs)
{
    ++liveTipWindows;
}

juce::String MenuTipWindow::getTipFor (juce::Component& c)
{
    // Any component other than a TipRow gets an empty tip, leaving ordinary tooltips to the
    // editor's own window.
    if (dynamic_cast<TipRow*> (&c) == nullptr)
        return {};

    return juce::TooltipWindow::getTipFor (c);
}

int liveMenuTipWindows() { return liveTipWindows; }

namespace
{
TipRow* showingTipRowIn (juce::Component& c)
{
    // The search stops at a TipRow: a hidden one returns null without its children being searched.
    if (auto* row = dynamic_cast<TipRow*> (&c))
        return row->isShowing() ? row : nullptr;

    for (auto* child : c.getChildren())
        if (auto* row = showingTipRowIn (*child))
            return row;

    return nullptr;
}
} // namespace

TipRow* findShowingTipRow()
{
    auto& desktop = juce::Desktop::getInstance();

    // Top-level desktop windows are scanned in order, and the first showing row found is returned.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* row = showingTipRowIn (*desktop.getComponent (i)))
            return row;

    return nullptr;
}

MenuTipWindow* findVisibleMenuTip()
{
    auto& desktop = juce::Desktop::getInstance();

    // Only top-level desktop components are checked, and the first visible MenuTipWindow among
    // them is returned.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* tip = dynamic_cast<MenuTipWindow*> (desktop.getComponent (i)))
            if (tip->isVisible())
                return tip;

    return nullptr;
}

namespace
{
struct CountedTipWindow : MenuTipWindow
{
    using MenuTipWindow::MenuTipWindow;

    ~CountedTipWindow() override
    {
        // The look is cleared before destruction, so the dying window keeps no pointer into
        // tipLook.
        setLookAndFeel (nullptr);
        --liveTipWindows;
    }
};
} // namespace

void showMenu (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
               juce::LookAndFeel* tipLook, int tipDelayMs, std::function<void (int)> onDone)
{
    // Held by shared_ptr so it can be captured by the copyable callback; it stays null when
    // tooltips are off.
    std::shared_ptr<CountedTipWindow> tips;

    if (tipLook != nullptr)
    {
        tips = std::make_shared<CountedTipWindow> (tipDelayMs);
        tips->setLookAndFeel (tipLook);
        // Kept on top so the tip shows above the menu window.
        tips->setAlwaysOnTop (true);
    }

    // The tip window lives in the callback, which the menu drops when it closes, whatever the way.
    juce::PopupMenu (menu).showMenuAsync (options, [tips, done = std::move (onDone)] (int result) mutable
    {
        // Releases the window before done runs, so no tip stays up while done acts.
        tips.reset();

        if (done)
            done (result);
    });
}

//==============================================================================
namespace menus
{
juce::Font menuFont (float height) { return fonts::font (2, height, 0.12f); }

juce::String rightText (const juce::PopupMenu::Item& item)
{
    auto text = item.shortcutKeyDescription;

    // A shortcut "ON" on a sub-menu row becomes "ON ▸", which no longer equals "ON", so drawItem
    // does not light it.
    if (item.subMenu != nullptr)
        text = text.isEmpty() ? juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb8"))
                              : text + juce::String (juce::CharPointer_UTF8 (" \xe2\x96\xb8"));

    return text;
}

float textWidth (const juce::String& text, float height)
{
    // Upper-cased as drawItemText does, so the measured width matches the drawn one.
    return chrome::textWidth (menuFont (height), text.toUpperCase());
}

void drawItemText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box,
                   juce::Justification justification, juce::Colour colour, float height)
{
    const auto font = menuFont (height);
    const auto upper = text.toUpperCase();

    // The shadow's alpha follows the text colour's, so a disabled label at 0x66 (0.4) gets an
    // engraving at 0.22.
    g.setColour (juce::Colours::black.withAlpha (colour.getFloatAlpha() * 0.55f));
    // The dark copy, one pixel up, is drawn first so the coloured text lies over it.
    chrome::drawLine (g, upper, font, box.translated (0.0f, -1.0f), justification, true);

    g.setColour (colour);
    chrome::drawLine (g, upper, font, box, justification, true);
}

void drawBackground (juce::Graphics& g, int width, int height)
{
    const float x = 0.0f, y = 0.0f, w = (float) width, h = (float) height;

    juce::Path panel;
    // The panel is inset 1 px so the two outlines drawn after it sit on its edge.
    panel.addRoundedRectangle (x + 1.0f, y + 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), 6.0f);

    {
        // The clip is narrowed to the panel only for these fills; the outlines after this block
        // draw unclipped.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (panel);

        g.setGradientFill (juce::ColourGradient (palette::menuTop.withAlpha ((juce::uint8) 0xd9), 0.0f, y,
                                                 palette::menuBottom.withAlpha ((juce::uint8) 0xe6), 0.0f, y + h, false));
        g.fillRect (x, y, w, h);

        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x06));
        // A faint 1-px line on every other row from y + 1: for h = 5, lines at y = 1 and 3.
        for (float yy = y + 1.0f; yy < y + h; yy += 2.0f)
            g.fillRect (x, yy, w, 1.0f);

        // The sheen runs diagonally from the top-left corner to (0.4 w, 0.28 w); both ends follow
        // the width, so the angle stays the same whatever the height.
        juce::ColourGradient sheen (juce::Colours::white.withAlpha ((juce::uint8) 0x14), x, y,
                                    juce::Colours::white.withAlpha ((juce::uint8) 0x00), x + 0.4f * w, y + 0.28f * w, false);
        sheen.addColour (0.55, juce::Colours::white.withAlpha ((juce::uint8) 0x05));
        g.setGradientFill (sheen);
        g.fillRect (x, y, w, h);

        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x54));
        // A bright 1-px highlight along the top, 4 px short of each side.
        g.fillRect (x + 4.0f, y + 1.0f, w - 8.0f, 1.0f);
    }

    g.setColour (palette::menuEdge);
    // A dark edge at 0.5 px, then a faint light one at 1.5 px; radii 6.5 and 5.5 keep both on the
    // 6-px panel corner.
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 6.5f, 1.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x21));
    g.drawRoundedRectangle (x + 1.5f, y + 1.5f, juce::jmax (0.0f, w - 3.0f), juce::jmax (0.0f, h - 3.0f), 5.5f, 1.0f);
}

void drawItem (juce::Graphics& g, juce::Rectangle<int> area, bool highlighted, const juce::PopupMenu::Item& item)
{
    const auto r = area.toFloat();
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    if (item.isSeparator)
    {
        // Floor puts the groove on a whole pixel: a 9-px separator at y = 30 gives y0 = 34, so the
        // dark line is at 34 and the light one at 35.
        const float y0 = std::floor (y + h * 0.5f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x87));
        g.fillRect (x + 6.0f, y0, w - 12.0f, 1.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
        g.fillRect (x + 6.0f, y0 + 1.0f, w - 12.0f, 1.0f);
        return;
    }

    // A ticked row takes the dark fill and accent bar instead of the hover fill, even while
    // highlighted.
    if (item.isTicked)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x38));
        g.fillRect (r);
        g.setColour (palette::accent);
        g.fillRect (x, y, 2.0f, h);
    }
    else if (highlighted && item.isEnabled)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
        g.fillRect (r);
    }

    // Disabled takes precedence over ticked for the text colour.
    const auto textColour = ! item.isEnabled ? palette::menuDim.withAlpha ((juce::uint8) 0x66)
                          : item.isTicked    ? palette::cream
                                             : palette::menuText;

    // Left and right texts share this box, 9 px in from each side.
    const juce::Rectangle<float> box (x + 9.0f, y, juce::jmax (0.0f, w - 18.0f), juce::jmax (0.0f, h));
    drawItemText (g, item.text, box, juce::Justification::centredLeft, textColour, textHeight);

    const auto right = rightText (item);

    if (right.isNotEmpty())
        drawItemText (g, right, box, juce::Justification::centredRight,
                      right == "ON" ? palette::cream : palette::menuDim.withAlpha ((juce::uint8) 0x8c),
                      rightTextHeight);
}

void drawSectionHeader (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& sectionName)
{
    const auto r = area.toFloat();
    // Headers use the same 9-px inset as rows but a fixed text height of 9.
    drawItemText (g, sectionName, { r.getX() + 9.0f, r.getY(), juce::jmax (0.0f, r.getWidth() - 18.0f), r.getHeight() },
                  juce::Justification::centredLeft, palette::menuDim, 9.0f);
}

void idealItemSize (const juce::String& text, bool isSeparator, int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = separatorHeight;
        return;
    }

    // Text 60 px wide asks for 150 px; the height is always itemHeight (21).
    idealWidth = juce::roundToInt (textWidth (text)) + 90;
    idealHeight = itemHeight;
}
} // namespace menus
} // namespace orvu

//==============================================================================
namespace orvu
{
void MenuLook::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height, const juce::PopupMenu::Options&)
{
    menus::drawBackground (g, width, height);
}

void MenuLook::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area, bool isHighlighted,
                                             const juce::PopupMenu::Item& item, const juce::PopupMenu::Options&)
{
    menus::drawItem (g, area, isHighlighted, item);
}

void MenuLook::drawPopupMenuSectionHeaderWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                      const juce::String& sectionName, const juce::PopupMenu::Options&)
{
    menus::drawSectionHeader (g, area, sectionName);
}

juce::Font MenuLook::getPopupMenuFont() { return menus::menuFont(); }

// standardMenuItemHeight is ignored, so rows keep the kit's own heights.
void MenuLook::getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int,
                                                     int& idealWidth, int& idealHeight, const juce::PopupMenu::Options&)
{
    menus::idealItemSize (text, isSeparator, idealWidth, idealHeight);
}

int MenuLook::getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) { return menus::borderSize; }

void MenuLook::preparePopupMenuWindow (juce::Component& menuWindow)
{
    // The base preparation runs before EmbeddedFocus is told a menu is opening.
    OrvuLookAndFeel::preparePopupMenuWindow (menuWindow);
    EmbeddedFocus::popupOpened (menuWindow);
}

void MenuLook::drawItemText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box,
                             juce::Justification justification, juce::Colour colour, float height)
{
    menus::drawItemText (g, text, box, justification, colour, height);
}
} // namespace orvu
