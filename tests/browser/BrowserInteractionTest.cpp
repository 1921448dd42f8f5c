/*
 * Drives the preset browser through its mouse, keyboard, wheel, menu and dialog entry points and
 * checks, through the logging Product, which callbacks fire and in what order, along with the
 * model's selection and scroll state afterwards. Most tests build a bare Browser sized 1330 x 560.
 * Those that need modal menus, alerts or keyboard focus put it in a BrowserWindow on the desktop
 * and pump the message loop until the modal count changes. Several tests delete the browser from
 * inside a callback, or while a menu or alert is still up, to pin that late answers reach nothing.
 */
#include "kit/Dialogs.h"
#include "tests/browser/BrowserTestKit.h"

namespace
{
using namespace trelm::test;
using Strings = std::vector<std::string>;

// Points are in browser coordinates. The tests assume list rows at a 40 px pitch from y 140, so
// slot 1 gives y 190, 10 px into its row, and x 500 lands in the row body.
juce::Point<float> rowPoint (int slot, float x = 500.0f) { return { x, 140.0f + 40.0f * (float) slot + 10.0f }; }
// x 270 falls in the star cell, which the view tests sample between x 262 and 296.
juce::Point<float> starPoint (int slot) { return rowPoint (slot, 270.0f); }

juce::ModifierKeys rightButton() { return juce::ModifierKeys::rightButtonModifier; }

TEST (PresetBrowserInteraction, MouseTable)
{
    struct Case
    {
        const char* what;
        bool keepOpen;
        juce::Point<float> point;
        bool doubleClick;
        Strings log;
        const char* selected;
    };

    // Each case is one gesture on a fresh browser with three factory rows. log is the exact
    // sequence of callbacks, and selected is the model key, empty when nothing was hit. y 179 lies
    // in the gap the view tests leave between rows (178 to 180), and x 255 is left of the star
    // column.
    const Case cases[] = {
        { "star toggles only", false, starPoint (1), false, { "setFavourite" }, "" },
        { "click loads and closes", false, rowPoint (1), false, { "load F1", "close" }, "F:F1" },
        { "click with keep-open loads and stays", true, rowPoint (1), false, { "load F1" }, "F:F1" },
        { "double click with keep-open closes", true, rowPoint (1), true, { "load F1", "close" }, "F:F1" },
        { "gap between rows", false, { 500.0f, 179.0f }, false, {}, "" },
        { "left of the list", false, { 255.0f, 150.0f }, false, {}, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Product product;
        product.rows = makeRows (3);
        product.keepOpen = c.keepOpen;
        Browser browser (product.record());
        browser.setSize (1330, 560);

        // The double click follows its own mouseDown, as a real one does. The keep-open case
        // therefore logs one load from the press and then the close from the double click.
        browser.mouseDown (mouseEventAt (browser, c.point));
        if (c.doubleClick)
            browser.mouseDoubleClick (mouseEventAt (browser, c.point));

        EXPECT_EQ (product.take(), c.log);
        EXPECT_EQ (browser.getModel().selectedKey(), c.selected);
    }
}

TEST (PresetBrowserInteraction, ClickThatClosesMayDeleteTheBrowser)
{
    Product product;
    product.rows = makeRows (3);
    // Held in a unique_ptr so the close callback can delete the browser while mouseDown is still
    // running on it. The raw pointer keeps the call target after the reset.
    auto browser = std::make_unique<Browser> (product.record());
    browser->setSize (1330, 560);
    product.onClose = [&browser] { browser.reset(); };

    auto* raw = browser.get();
    raw->mouseDown (mouseEventAt (*raw, rowPoint (0)));
    // The browser is gone, yet both callbacks were logged in order: the load ran before close, and
    // the click survived its browser being freed.
    EXPECT_EQ (browser, nullptr);
    EXPECT_EQ (product.take(), (Strings { "load F0", "close" }));
}

TEST (PresetBrowserInteraction, RightClickSelectsThenShowsTheMenu)
{
    Product product;
    product.rows = makeRows (3);
    BrowserWindow w (product.record());
    // Menus appear asynchronously, so the test records the modal count first and pumps until it
    // grows.
    const auto before = modalCount();

    w.browser->mouseDown (mouseEventAt (*w.browser, rowPoint (2), rightButton()));
    // The selection changes at once, on the mouse down, before the menu is up.
    EXPECT_EQ (w.browser->getModel().selectedKey(), "F:F2");
    EXPECT_TRUE (pumpUntil ([before] { return modalCount() > before; }));
    EXPECT_TRUE (product.take().empty());   // nothing loaded

    // Dismissing the menu and waiting for the count to fall back keeps it from leaking into later
    // tests.
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (pumpUntil ([before] { return modalCount() == before; }));
}

// Opens a user row's menu, optionally deletes the browser, then chooses "Load" with the keyboard.
Strings chooseLoadFromMenu (bool deleteBrowserFirst)
{
    Product product;
    // One factory row plus the user row "Mine", which is last in rows and is the row whose menu is
    // opened.
    product.rows = makeRows (1, { "Mine" });
    auto w = std::make_unique<BrowserWindow> (product.record());
    const auto before = modalCount();
    const auto mine = product.rows.back();

    w->browser->showRowMenu (mine, w->browser->localPointToGlobal (juce::Point<int> (400, 200)));
    EXPECT_TRUE (pumpUntil ([before] { return modalCount() > before; }));
    // A SafePointer, because the menu can be deleted while the test still refers to it.
    juce::Component::SafePointer<juce::Component> menu (topModal());
    EXPECT_NE (menu, nullptr);

    // Deleting only the browser leaves the window and the menu up with the menu's owner gone.
    if (deleteBrowserFirst)
        w->browser.reset();

    if (menu != nullptr)
    {
        menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));   // the first row after the header: "Load"
        menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    }

    // The result is not asserted because the count may already be back. pumpFor then lets any
    // posted menu result arrive before the log is read.
    pumpUntil ([before] { return modalCount() == before; });
    pumpFor (50);
    return product.take();
}

TEST (PresetBrowserInteraction, RowMenuChosenAfterTheBrowserIsGoneDoesNothing)
{
    // With the browser alive, the chosen "Load" reaches load. Once it is deleted, the same choice
    // must log nothing.
    EXPECT_EQ (chooseLoadFromMenu (false), (Strings { "load Mine" }));
    EXPECT_TRUE (chooseLoadFromMenu (true).empty());
}

TEST (PresetBrowserInteraction, KeyboardTable)
{
    using K = juce::KeyPress;
    struct Case
    {
        const char* what;
        bool keepOpen;
        int rows;
        const char* current;
        K key;
        bool handled;
        Strings log;
        const char* selected;
    };

    const auto shift = juce::ModifierKeys::shiftModifier;
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const auto alt = juce::ModifierKeys::altModifier;
    // Each case also checks keyPressed's return value, and handled keys return true even when
    // nothing changes, as with Down on the last row. Down or Up with no selection selects the
    // first row, and Down with keep-open on also loads the newly selected row. Return loads and
    // closes even with keep-open on. Escape closes even on an empty list, but Down there is not
    // handled, and any modifier leaves the key unhandled.
    const Case cases[] = {
        { "Down without selection", false, 3, "", K (K::downKey), true, {}, "F:F0" },
        { "Up without selection", false, 3, "", K (K::upKey), true, {}, "F:F0" },
        { "Down", false, 3, "F:F0", K (K::downKey), true, {}, "F:F1" },
        { "Down on the last row", false, 3, "F:F2", K (K::downKey), true, {}, "F:F2" },
        { "Up on the first row", false, 3, "F:F0", K (K::upKey), true, {}, "F:F0" },
        { "Down with keep-open loads", true, 3, "F:F0", K (K::downKey), true, { "load F1" }, "F:F1" },
        { "Return loads and closes", true, 3, "F:F1", K (K::returnKey), true, { "load F1", "close" }, "F:F1" },
        { "Escape closes", false, 3, "F:F1", K (K::escapeKey), true, { "close" }, "F:F1" },
        { "Escape on an empty list", false, 0, "", K (K::escapeKey), true, { "close" }, "" },
        { "Down on an empty list", false, 0, "", K (K::downKey), false, {}, "" },
        { "Shift+Down", false, 3, "F:F0", K (K::downKey, shift, 0), false, {}, "F:F0" },
        { "Ctrl+Return", false, 3, "F:F0", K (K::returnKey, ctrl, 0), false, {}, "F:F0" },
        { "Alt+Escape", false, 3, "F:F0", K (K::escapeKey, alt, 0), false, {}, "F:F0" },
        { "another key", false, 3, "F:F0", K ('a'), false, {}, "F:F0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Product product;
        product.rows = makeRows (c.rows);
        product.current = c.current;
        product.keepOpen = c.keepOpen;
        Browser browser (product.record());
        browser.setSize (1330, 560);

        EXPECT_EQ (browser.keyPressed (c.key), c.handled);
        EXPECT_EQ (product.take(), c.log);
        EXPECT_EQ (browser.getModel().selectedKey(), c.selected);
    }
}

TEST (PresetBrowserInteraction, WheelMovesOneRowPerEvent)
{
    Product product;
    product.rows = makeRows (12);
    Browser browser (product.record());
    browser.setSize (1330, 560);

    juce::MouseWheelDetails wheel {};
    const auto event = mouseEventAt (browser, rowPoint (0), {});
    // Each event moves exactly one row whatever its size, so -0.9, -0.01 and -5 each add one and
    // negative deltas move down the list. With 12 rows and 8 fitting, the first row stops at 4, so
    // the fifth event leaves it there. The last two events move back up one row each.
    const float deltas[] = { -0.9f, -0.01f, -5.0f, -1.0f, -1.0f, 0.0f, 0.5f };
    const int expected[] = { 1, 2, 3, 4, 4, 3, 2 };

    for (size_t i = 0; i < std::size (deltas); ++i)
    {
        wheel.deltaY = deltas[i];
        browser.mouseWheelMove (event, wheel);
        EXPECT_EQ (browser.getModel().firstRow(), expected[i]) << i;
    }
}

TEST (PresetBrowserInteraction, SectionClicksHoverAndTooltips)
{
    Product product;
    product.rows = makeRows (3, { "Mine" });
    Browser browser (product.record());
    browser.setSize (1330, 560);
    const auto& sections = browser.getModel().sectionList();
    const auto user = sections.indexOf ("User");
    ASSERT_GE (user, 0);

    // Section entries are assumed at a 31 px pitch from y 108 in the left column. The click lands
    // 5 px into "User", wherever sectionList places it.
    browser.mouseDown (mouseEventAt (browser, { 100.0f, 108.0f + 31.0f * (float) user + 5.0f }));
    EXPECT_EQ (browser.getModel().currentSection(), "User");
    // User counts only the one user row, while All counts all four rows.
    EXPECT_EQ (browser.getModel().sectionCount ("User"), 1);
    EXPECT_EQ (browser.getModel().sectionCount ("All"), 4);

    browser.mouseMove (mouseEventAt (browser, rowPoint (0), {}));
    EXPECT_EQ (browser.getTooltip(), "Mine");
    // Slot 3 is below the last of the four rows, so no row is hovered and the tooltip is empty.
    // mouseExit then resets the hover row to -1.
    browser.mouseMove (mouseEventAt (browser, rowPoint (3), {}));   // an empty slot
    EXPECT_EQ (browser.getTooltip(), "");
    browser.mouseExit (mouseEventAt (browser, rowPoint (0), {}));
    EXPECT_EQ (browser.getModel().hoverRow(), -1);
}

TEST (PresetBrowserInteraction, TypingSearchesFromTheTopAndEscapeInTheFieldCloses)
{
    Product product;
    product.rows = makeRows (30);
    BrowserWindow w (product.record());
    auto& browser = *w.browser;
    // Five wheel steps down give firstRow 5, so the test can show that a search returns the scroll
    // to the top.
    for (int i = 0; i < 5; ++i)
        browser.getModel().wheel (-1.0f);
    ASSERT_EQ (browser.getModel().firstRow(), 5);

    auto& field = browser.getSearchField();
    field.grabKeyboardFocus();
    field.insertTextAtCaret ("#F2");
    // The field notifies asynchronously, so the search text reaches the model only after pumping.
    ASSERT_TRUE (pumpUntil ([&] { return browser.getModel().searchText() == "#F2"; }));
    EXPECT_EQ (browser.getModel().firstRow(), 0);
    // Of F0..F29, 11 names match, while per-section counts stay at the full catalogue.
    EXPECT_EQ (browser.getModel().visibleRows().size(), 11u);   // F2, F20..F29
    EXPECT_EQ (browser.getModel().sectionCount ("All"), 30);    // counts ignore the search

    // Return in the search field is consumed without loading. Only Escape produces an action, the
    // close.
    field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));   // does nothing in the browser
    field.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (pumpUntil ([&] { return ! product.log.empty(); }));
    EXPECT_EQ (product.take(), (Strings { "close" }));
}

//==================================================================================================
juce::Component& asComponent (juce::AlertWindow& window) { return window; }

TEST (PresetBrowserDialogs, DeleteAsksAndOnlyTheDeleteKeyDeletes)
{
    Product product;
    product.rows = makeRows (1, { "Mine" });
    product.current = "U:Mine";
    BrowserWindow w (product.record());
    const auto before = modalCount();

    // onClick is invoked directly rather than clicked. current is U:Mine, so the key acts on the
    // user row.
    w.browser->getDeleteKey().onClick();
    auto* alert = waitForAlert (before);
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Delete preset");
    EXPECT_EQ (alertButtons (*alert), (juce::StringArray { "Delete", "Cancel" }));
    // keyPressed is reached through the Component base via asComponent. A false result for Return
    // shows the alert has no default button.
    EXPECT_FALSE (asComponent (*alert).keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));   // no Return shortcut
    pumpFor (30);
    EXPECT_TRUE (product.log.empty());

    // Escape cancels.
    EXPECT_TRUE (asComponent (*alert).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // Escape dismisses the alert without calling removeItem.
    ASSERT_TRUE (pumpUntil ([before] { return modalCount() == before; }));
    EXPECT_TRUE (product.log.empty());

    // Delete deletes, then the list is read again.
    w.browser->getDeleteKey().onClick();
    alert = waitForAlert (before);
    ASSERT_NE (alert, nullptr);
    // The row is taken out of the product before confirming. The list read again after removeItem
    // then holds one row, and with the selected row gone DELETE turns off.
    product.rows.pop_back();
    ASSERT_TRUE (clickAlertButton (*alert, "Delete"));
    ASSERT_TRUE (pumpUntil ([&] { return ! product.log.empty(); }));
    EXPECT_EQ (product.take(), (Strings { "remove Mine" }));
    EXPECT_EQ (w.browser->getModel().allItems().size(), 1u);
    EXPECT_FALSE (w.browser->getDeleteKey().isEnabled());
}

TEST (PresetBrowserDialogs, RenameTakesTheTrimmedNameAndTheSelectionFollows)
{
    struct Case { const char* typed; Strings log; const char* selected; };
    // renameItem gets the trimmed name, and the selection moves to the key built from the name the
    // callback returns (renameResult "Renamed"), not the typed one. An unchanged or blank name
    // calls nothing and keeps U:Mine.
    const Case cases[] = {
        { "  New Name ", { "rename Mine -> New Name" }, "U:Renamed" },
        { "Mine", {}, "U:Mine" },      // the same name
        { "   ", {}, "U:Mine" },       // blanks
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        Product product;
        product.rows = makeRows (1, { "Mine" });
        product.current = "U:Mine";
        BrowserWindow w (product.record());
        const auto before = modalCount();

        w.browser->rename (product.rows.back());
        auto* alert = waitForAlert (before);
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Rename preset");
        ASSERT_NE (orvu::findTextField (*alert, "name"), nullptr);
        EXPECT_EQ (orvu::findTextField (*alert, "name")->getText(), "Mine");
        EXPECT_EQ (alertButtons (*alert), (juce::StringArray { "Rename", "Cancel" }));

        orvu::findTextField (*alert, "name")->setText (c.typed);
        // Return confirms the rename dialog, unlike the delete dialog, which has no Return
        // shortcut.
        EXPECT_TRUE (asComponent (*alert).keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
        ASSERT_TRUE (pumpUntil ([before] { return modalCount() == before; }));
        pumpFor (20);
        EXPECT_EQ (product.take(), c.log);
        EXPECT_EQ (w.browser->getModel().selectedKey(), c.selected);
    }
}

TEST (PresetBrowserDialogs, AnswersAfterTheBrowserIsGoneDoNothing)
{
    // Each dialog is answered after its browser is deleted while the window and alert remain, so
    // the answer must log nothing.
    for (const bool renaming : { true, false })
    {
        SCOPED_TRACE (renaming ? "rename" : "delete");
        Product product;
        product.rows = makeRows (1, { "Mine" });
        auto w = std::make_unique<BrowserWindow> (product.record());
        const auto before = modalCount();

        if (renaming)
            w->browser->rename (product.rows.back());
        else
            w->browser->remove (product.rows.back());

        auto* alert = waitForAlert (before);
        ASSERT_NE (alert, nullptr);
        // Guards the alert so the assert below can prove it outlives the browser's deletion.
        juce::Component::SafePointer<juce::AlertWindow> dialog (alert);

        if (renaming)
            orvu::findTextField (*alert, "name")->setText ("Other");

        w->browser.reset();
        ASSERT_NE (dialog, nullptr);
        ASSERT_TRUE (clickAlertButton (*dialog, renaming ? "Rename" : "Delete"));
        ASSERT_TRUE (pumpUntil ([before] { return modalCount() == before; }));
        pumpFor (20);
        EXPECT_TRUE (product.log.empty());
    }
}
} // namespace
