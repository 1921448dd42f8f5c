/*
 * Builds the sample content the gallery shows: a decorated top bar, a popup menu laid out like the
 * editor's main menu, an About card, and an update alert filled with fixed sample values. Every
 * menu action is an empty lambda, so the pieces can be opened and captured without changing any
 * setting. The About card's update check answers from a JUCE timer rather than asking anything
 * outside the process.
 */
#include "tools/gallery/GalleryParts.h"

#include "editor/AboutInformation.h"
#include "kit/AboutCard.h"
#include "kit/Dialogs.h"
#include "kit/MenuRows.h"
#include "services/UpdateChecker.h"

namespace gallery
{
namespace
{
// The bytes are read as UTF-8 because juce::String's plain const char* constructor expects ASCII,
// and some labels here carry non-ASCII bytes.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// Pairs a short tag with its explanation in the format the top bar uses for its own tips, so the
// menu's help rows read the same way.
juce::String help (const char* name, const char* text) { return orvu::TopBar::tipText (name, utf8 (text)); }
} // namespace

void decorateTopBar (orvu::TopBar& bar)
{
    bar.setLogos (trelm::ui::monogram(), trelm::ui::makeWordmark (1));
    bar.paintBackground = trelm::ui::paintHeaderBackground;
}

juce::PopupMenu mainMenuSample()
{
    juce::PopupMenu sizes;
    // A row is ticked only when its text equals one fixed value, so only 100 % shows as current
    // here, and only 2x in the oversampling list below.
    for (auto* size : { "75 %", "100 %", "125 %", "150 %", "200 %" })
        sizes.addItem (orvu::menuItem (size, {}, [] {}, true, juce::String (size) == "100 %"));

    juce::PopupMenu oversampling;
    for (auto* os : { "1x", "2x", "4x" })
        oversampling.addItem (orvu::menuItem (os, {}, [] {}, true, juce::String (os) == "2x"));

    juce::PopupMenu menu;
    menu.addItem (orvu::addTipRowItem (orvu::menuItem ("Load preset file...", {}, [] {}),
                                       help ("LOAD", "open a .trelm preset file from any folder")));
    menu.addItem (orvu::addTipRowItem (orvu::menuItem ("Save preset file...", {}, [] {}),
                                       help ("SAVE", "write the current settings to a .trelm file")));
    menu.addSeparator();
    // The third argument is the value shown beside the sub-menu title. It is written apart from
    // the tick inside the sub-menu, so the two must be changed together.
    menu.addItem (orvu::subMenuItem ("UI size", sizes, "100 %"));
    menu.addItem (orvu::addTipRowItem (orvu::menuItem ("Tooltips", "ON", [] {}),
                                       help ("TOOLTIPS", "show or hide these help balloons")));
    menu.addItem (orvu::addTipRowItem (orvu::menuItem (utf8 ("Copy set 1 \xe2\x86\x92 2"), {}, [] {}),
                                       help ("COPY SET", "copy every control of set 1 to set 2")));
    menu.addSeparator();
    // One row is enabled and ticked and the next is disabled and unticked, so both row states can
    // be seen side by side.
    menu.addItem (orvu::menuItem ("Release sync", "ON", [] {}, true, true));
    menu.addItem (orvu::menuItem ("Delta listen", "OFF", [] {}, false, false));
    menu.addItem (orvu::subMenuItem ("Oversampling", oversampling, "2x"));
    menu.addSeparator();
    menu.addItem (orvu::menuItem ("Check for updates now", {}, [] {}));
    menu.addItem (orvu::menuItem ("About TRELM LIMITER", {}, [] {}));
    return menu;
}

std::unique_ptr<juce::Component> makeAboutCard()
{
    auto info = trelm::ui::aboutInfo();
    // The update status is fixed rather than queried, so the card always reports the same
    // available update.
    info.update = [] { return orvu::AboutUpdate { 2, "1.0.2" }; };
    info.checkNow = [] (std::function<void (const juce::String&)> done)
    {
        // The answer comes 1500 ms later on the message thread, so the card's waiting state is
        // visible before done is called.
        juce::Timer::callAfterDelay (1500, [done] { done ("Version 1.0.2 is available."); });
    };
    return std::make_unique<orvu::AboutCard> (std::move (info));
}

void showUpdateAlert (juce::Component* associated, juce::LookAndFeel* look)
{
    // Only the fields set here are filled in before the kit's alert is shown.
    orvu::online::UpdateInfo info;
    info.latest = "1.0.2";
    info.released = "2026-12-01";
    info.download = "https://www.example.com/trelm-1.0.2.exe";
    info.notes = { "Smoother release in Comp 2", "Faster meters at 4x oversampling" };
    orvu::showUpdateAlert (associated, look, info);
}
} // namespace gallery
