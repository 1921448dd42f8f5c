/*
 * Test fixtures for the preset browser. They provide row builders, a Product that backs every
 * browser callback with plain members and logs each action as a string, a desktop window to host a
 * browser, and a helper that presses alert buttons by label. Product::record returns callbacks
 * that capture this, so the Product must outlive any browser built from them. Tests read and clear
 * the log with take between steps.
 */
#pragma once

#include "kit/PresetBrowser.h"
#include "tests/chrome/ChromeTestKit.h"

#include <string>
#include <vector>

namespace trelm::test
{
using Browser = orvu::PresetBrowser;
using Item = Browser::Item;

inline Item makeRow (int kind, const juce::String& name, const juce::String& category, const juce::String& description = {},
                     juce::StringArray tags = {}, const juce::String& chip = {})
{
    Item item;
    item.kind = kind;
    item.name = name;
    item.category = category;
    item.description = description;
    item.tags = tags;
    item.chip = chip;
    // Every row gets the same summary text, so layout and glyph checks see identical summaries.
    item.summary = "IN 13 " + juce::String (juce::CharPointer_UTF8 ("\xc2\xb7")) + " ATK 2";
    return item;
}

/** n factory rows "F0".."F(n-1)" in "Drums" and the given user rows. */
inline std::vector<Item> makeRows (int factory, juce::StringArray users = {})
{
    std::vector<Item> rows;
    // Factory rows come first, so factory row i sits at index i and user rows follow in the given
    // order. Tests address them as "F:" or "U:" plus the name.
    for (int i = 0; i < factory; ++i)
        rows.push_back (makeRow (0, "F" + juce::String (i), "Drums", "Row " + juce::String (i), { "t" + juce::String (i) },
                                 "LIMIT"));
    for (const auto& name : users)
        rows.push_back (makeRow (1, name, "User", "Mine", { "mine" }, "GENTLE"));
    return rows;
}

/** The product behind a browser: plain members, every action logged. */
struct Product
{
    std::vector<Item> rows;
    juce::StringArray favourites;
    juce::String current;
    bool keepOpen = false;
    // The name renameItem returns as the new one. The rename test expects the selection to follow
    // it to U:Renamed.
    juce::String renameResult = "Renamed";
    std::vector<std::string> log;
    std::function<void()> onClose;   // the owner's close (deletes the browser in some tests)

    Browser::Callbacks record()
    {
        Browser::Callbacks c;
        c.items = [this] { return rows; };
        c.chipColumnTitle = "MODE";
        c.favourites = [this] { return favourites; };
        // Adds or removes the key without duplicating it, and logs only "setFavourite", not which
        // key.
        c.setFavourite = [this] (const juce::String& key, bool on)
        {
            if (on)
                favourites.addIfNotAlreadyThere (key);
            else
                favourites.removeString (key);
            log.push_back ("setFavourite");
        };
        c.renameItem = [this] (const Item& i, const juce::String& name)
        {
            log.push_back ("rename " + i.name.toStdString() + " -> " + name.toStdString());
            return renameResult;
        };
        // Removal always reports success but leaves rows untouched, so tests drop the row
        // themselves before the list is read again.
        c.removeItem = [this] (const Item& i) { log.push_back ("remove " + i.name.toStdString()); return true; };
        c.showInFolder = [this] (const Item& i) { log.push_back ("folder " + i.name.toStdString()); };
        c.currentKey = [this] { return current; };
        c.load = [this] (const Item& i) { log.push_back ("load " + i.name.toStdString()); };
        c.saveAs = [this] { log.push_back ("saveAs"); };
        c.close = [this]
        {
            log.push_back ("close");
            // onClose runs after the entry is logged, so a test that deletes the browser here
            // still sees "close".
            if (onClose)
                onClose();
        };
        c.getKeepOpen = [this] { return keepOpen; };
        c.setKeepOpen = [this] (bool on) { keepOpen = on; };
        return c;
    }

    // Returns the log so far and empties it, so each check sees only the actions since the last
    // take.
    std::vector<std::string> take()
    {
        auto result = log;
        log.clear();
        return result;
    }
};

/** A window that holds a browser, so dialogs, menus and focus behave as in the editor. */
struct BrowserWindow
{
    explicit BrowserWindow (Browser::Callbacks record, int w = 1330, int h = 560)
    {
        window.setSize (w, h);
        browser = std::make_unique<Browser> (std::move (record));
        browser->setBounds (0, 0, w, h);
        window.addAndMakeVisible (*browser);
        window.setOpaque (true);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        // Pumping lets the peer and first layout settle before tests look for focus or modal
        // components.
        pumpFor (30);
    }

    ~BrowserWindow()
    {
        // The browser is deleted before the window leaves the desktop, so it goes while still
        // attached to its parent.
        browser.reset();
        window.removeFromDesktop();
    }

    juce::Component window;
    std::unique_ptr<Browser> browser;
};

/** Clicks the button of an alert window by its text. */
inline bool clickAlertButton (juce::AlertWindow& window, const juce::String& text)
{
    // Only direct children of the alert are searched, and the first button whose text matches is
    // clicked.
    for (auto* child : window.getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text)
        {
            b->triggerClick();
            return true;
        }

    return false;
}
} // namespace trelm::test
