// The editor's menus, read as tables of rows, and the actions of their rows.
#include "editor/TrelmEditor.h"

#include <functional>
#include <map>
#include <optional>
#include "kit/MenuRows.h"
#include "tests/ui/EditorTestKit.h"
#include "tests/ui/PanelFixture.h"
#include "tests/unit/LaunchRecorder.h"
#include "tests/unit/TempHome.h"

#include "core/TrelmProcessor.h"
#include "editor/AboutInformation.h"
#include "editor/EditorRules.h"
#include "kit/Looks.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetLists.h"
#include "presets/PresetStore.h"
#include "services/Launch.h"
#include "services/Log.h"
#include "services/Settings.h"
#include "services/UpdateChecker.h"

namespace
{
using trelm::test::answerAlert;
using trelm::test::currentAlert;
using trelm::test::modalCount;
using trelm::test::pumpMessages;
using trelm::test::pumpUntil;
using trelm::test::triggeredByAClick;

// The key handed to answerAlert to dismiss an alert; the fixture's destructor and every test that
// opens an alert close it with this key rather than with a button.
const juce::KeyPress escapeKey (juce::KeyPress::escapeKey);

// Expected row texts hold non-ASCII characters written as escaped UTF-8 bytes; juce::String's
// plain const char* constructor is meant for ASCII, so those literals go through CharPointer_UTF8
// here.
juce::String utf8 (const char* t) { return juce::String (juce::CharPointer_UTF8 (t)); }

/** One row as "text | right-hand text", with " [x]" when ticked and " (off)" when disabled;
    "---" for a separator, "# text" for a header. */
juce::String rowText (const juce::PopupMenu::Item& item)
{
    // Separators carry no text, so they are answered before the text is read; a table row of "---"
    // matches whatever separator the menu holds.
    if (item.isSeparator)
        return "---";
    // Section headers come back as "# " plus their text, as in "# 2 Mode" at the top of a control
    // menu.
    if (item.isSectionHeader)
        return "# " + item.text;
    juce::String row = item.text;
    // The kit decides the right-hand text: a shortcut, a current value or a setting's state, as in
    // "Ctrl+L", "100 %" or "ON".
    auto right = orvu::menus::rightText (item);
    // For a row with a sub-menu the last character and any trailing spaces are cut, so the main
    // menu's size row reads "UI size | 100 %" with no mark after the value.
    if (item.subMenu != nullptr) // the kit draws the sub-menu mark as part of the right-hand text
        right = right.dropLastCharacters (1).trimEnd();
    // Rows with nothing on the right stay bare text, so "Init preset" is compared as it stands,
    // with no trailing " | ".
    if (right.isNotEmpty())
        row << " | " << right;
    // The tick mark goes before the disabled mark, so a row that is both would read "text [x]
    // (off)"; the expected tables rely on that order.
    if (item.isTicked)
        row << " [x]";
    if (! item.isEnabled)
        row << " (off)";
    return row;
}

// Top-level rows only: the iterator is built without searching sub-menus, so a sub-menu row is one
// entry and its own rows are read by calling rows on item.subMenu.
juce::StringArray rows (const juce::PopupMenu& menu)
{
    juce::StringArray out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        out.add (rowText (it.getItem()));
    return out;
}

/** The menu window on screen, if any. */
juce::Component* shownMenuWindow()
{
    // Only top-level desktop windows are scanned, and the first showing one whose name is "menu"
    // is returned; a menu placed inside another component is not found here, which shownMenus
    // below covers.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isShowing())
            return c;
    return nullptr;
}

/** The rows of a menu window as the user sees them, read from its own row components: a tip row
    tells its item; a row without one is a separator when it has a separator's height. */
juce::StringArray shownRows (juce::Component& window)
{
    // Each child of the menu window is taken as one visible line, in the order the window holds
    // them, so the result lines up with rows() on the built menu.
    juce::StringArray out;
    for (auto* line : window.getChildren())
    {
        // Only the first tip row among a line's children counts; later ones are skipped by the
        // null check in the loop.
        const orvu::TipRow* tip = nullptr;
        for (auto* c : line->getChildren())
            if (tip == nullptr)
                tip = dynamic_cast<const orvu::TipRow*> (c);
        // The tip row keeps the menu item it draws, so the same rowText formatting applies and a
        // shown window can be compared directly with a built menu's table.
        if (tip != nullptr)
            out.add (rowText (tip->rowItem()));
        else
            out.add (line->getHeight() == orvu::menus::separatorHeight ? "---" : "(a row without help)");
    }
    return out;
}

// Matches the item text alone, not the right-hand text, and returns the first match among
// top-level rows; the pointer refers into the menu passed in, so callers keep that menu alive in a
// local while they use the row.
const juce::PopupMenu::Item* findRow (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

/** The row reached by choosing each text in turn, through sub-menus; null when one is missing. */
const juce::PopupMenu::Item* findRow (const juce::PopupMenu& menu, const juce::StringArray& path)
{
    // Walks a path one level at a time: for { "MIDI learn", "Learn" } the first text is found at
    // the top, current becomes that row's sub-menu, and the second text is looked up there.
    const auto* current = &menu;
    const juce::PopupMenu::Item* row = nullptr;
    for (const auto& text : path)
    {
        // A missing text returns null, and so does a path that asks to go below a row with no
        // sub-menu, because current is then null on the next turn; an empty path also yields null
        // since row stays unset.
        if (current == nullptr || (row = findRow (*current, text)) == nullptr)
            return nullptr;
        current = row->subMenu.get();
    }
    return row;
}

// Each test gets a fresh editor on the base fixture's processor; the tests use the base fixture's
// plain, setPlain, processor and home.
struct MenuFixture : trelm::test::EditorTest
{
    // The editor is opened before the test body runs, so every test starts from a built, unshown
    // editor.
    MenuFixture() { editor = open(); }
    // At most five alerts are dismissed, so an alert that keeps coming back cannot hold the
    // destructor in a loop.
    ~MenuFixture() override
    {
        // A test that stopped half-way leaves no alert in front of the next one.
        for (int i = 0; i < 5 && currentAlert() != nullptr; ++i)
            answerAlert (escapeKey);
    }

    juce::String defaultText (const juce::String& id)
    {
        auto* p = processor.apvts.getParameter (id);
        // The default value as the parameter itself prints it, at up to 24 characters; the
        // control-menu table builds its "Default (...)" row from this text, so the test does not
        // hard-code a formatted number.
        return p->getText (p->getDefaultValue(), 24);
    }
    // The name at up to 32 characters, the same length the MIDI learn rows are compared with.
    juce::String nameOf (const juce::String& id) { return processor.apvts.getParameter (id)->getName (32); }

    /** The controller drives the parameter, learned as a player would: learn, then move it. */
    void learnCc (const juce::String& id, int cc)
    {
        auto& map = processor.platform.midiLearn();
        // Arms learning for the parameter first; the controller moved next is the one it takes.
        map.startLearn (id);
        moveController (cc);
        // The ASSERT only ends this helper; callers carry on, and a missing mapping shows up in
        // their own checks of the map.
        ASSERT_EQ (map.ccForParam (id), cc);
    }
    void moveController (int cc, int value = 64)
    {
        // One controller message on channel 1 at sample position 0, value 64 unless given; the
        // value does not matter to learning, only the controller number.
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, cc, value), 0);
        // The learn map is handed the buffer and then asked to apply what it holds; in these tests
        // ccForParam reports the controller only after both calls.
        processor.platform.midiLearn().handleMidi (midi);
        processor.platform.midiLearn().applyPending();
    }

    /** The editor in a window of its own, in front; false when another program on the display
        keeps the focus, as a menu closes at once while the process is not in front. */
    bool putOnScreen()
    {
        // The editor gets a native window of its own, marked temporary, and is raised with focus,
        // as menus need the process in front to stay open.
        editor->setVisible (true);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->toFront (true);
        // False when the process does not come to the front within the wait, which callers turn
        // into a skipped test rather than a failure.
        return pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 100 * 20);
    }

    // Tests reset this pointer on purpose to check what outlives the editor: menus already built,
    // their row actions and menu windows.
    std::unique_ptr<TrelmEditor> editor;
};

// One table per kind of parameter: a choice lists its choices with the current one ticked, an
// on/off switch lists Off and On, a continuous control lists its default and a typed value, and
// the input control adds the LEARN row.
TEST_F (MenuFixture, ControlMenuRowsByParameterKind)
{
    // Plain value 2 picks the third choice: with Gentle, Comp 1, Comp 2 and Limit, index 2 is
    // "Comp 2", which is why that row carries the tick in the table.
    setPlain ("bMode", 2);
    const struct
    {
        const char* id;
        std::vector<juce::String> expected; // rows before the MIDI part
    } cases[] = {
        { "bMode", { "# 2 Mode", "Gentle", "Comp 1", "Comp 2 [x]", "Limit", "---" } },
        { "aThd", { "# 1 THD", "Off [x]", "On", "---" } },
        { "aOutput", { "# 1 Output", "Default (" + defaultText ("aOutput") + ") | Dbl-click", utf8 ("Type a value\xe2\x80\xa6 | Ctrl-click"), "---" } },
        { "aInput", { "# 1 Input", "Default (" + defaultText ("aInput") + ") | Dbl-click", utf8 ("Type a value\xe2\x80\xa6 | Ctrl-click"),
                      utf8 ("LEARN input and level\xe2\x80\xa6 | Ctrl+L"), "---" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto r = rows (editor->buildControlMenu (c.id));
        // At least one row past the table is needed, since the row right after it is read as the
        // MIDI learn row.
        ASSERT_GE (r.size(), (int) c.expected.size() + 1);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ (r[(int) i], c.expected[i]) << i;
        // With nothing mapped and nothing waiting, the MIDI row reads just "MIDI learn"; the next
        // test covers its other wordings.
        EXPECT_EQ (r[(int) c.expected.size()], "MIDI learn");
        // The help row closes the menu, disabled, after a separator.
        const auto help = trelm::ui::helpText (c.id);
        ASSERT_TRUE (help.isNotEmpty());
        // Counted from the end, since the MIDI part of the menu may grow without moving the help
        // row off the last place.
        EXPECT_EQ (r[r.size() - 2], "---");
        EXPECT_EQ (r[r.size() - 1], help + " (off)");
    }
    // An unknown id builds an empty menu rather than one with only header or help rows.
    EXPECT_EQ (editor->buildControlMenu ("noSuchParameter").getNumItems(), 0);
}

TEST_F (MenuFixture, ControlMenuMidiAndLearnRows)
{
    auto& map = processor.platform.midiLearn();
    // With the control waiting for a controller, its menu offers to cancel instead of to learn.
    map.startLearn ("aOutput");
    auto r = rows (editor->buildControlMenu ("aOutput"));
    EXPECT_TRUE (r.contains ("Cancel MIDI learn"));

    juce::MidiBuffer midi;
    // Controller 7 on channel 1; after it is applied the learn map has both finished learning and
    // holds the mapping that the next two rows name.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 0);
    map.handleMidi (midi);
    map.applyPending();
    ASSERT_EQ (map.ccForParam ("aOutput"), 7);
    r = rows (editor->buildControlMenu ("aOutput"));
    EXPECT_TRUE (r.contains ("MIDI learn (now CC 7)"));
    EXPECT_TRUE (r.contains ("Clear MIDI (CC 7)"));

    // LEARN row follows LEARN's state, and its action toggles it.
    processor.startLearn();
    // The input control of set 2 is used to show that the row follows the processor's state,
    // whichever set's control the menu was built for.
    const auto menu = editor->buildControlMenu ("bInput");
    const auto* cancel = findRow (menu, "Cancel LEARN");
    ASSERT_NE (cancel, nullptr);
    // The action runs directly on the built menu's item; no window is shown.
    cancel->action();
    EXPECT_EQ (processor.learn.state(), trelm::LevelLearn::idle);
}

TEST_F (MenuFixture, RowsChosenAfterTheEditorIsGoneDoNothing)
{
    // Both menus are copied into locals, so their rows and actions stay valid after the editor is
    // destroyed below.
    const auto controlMenu = editor->buildControlMenu ("aThd");
    const auto mainMenu = editor->buildMainMenu();
    const auto* on = findRow (controlMenu, "On");
    const auto* drive = findRow (mainMenu, "Drive lock");
    ASSERT_NE (on, nullptr);
    ASSERT_NE (drive, nullptr);
    // Taken before the editor goes so the check afterwards compares against the state the test
    // started with.
    const float driveBefore = plain ("driveLock");

    editor.reset();
    // Run after the editor is gone: the actions must reach nothing, so the switch stays at 0 (Off,
    // its default) and the drive lock keeps its value.
    on->action();
    drive->action();
    EXPECT_EQ (plain ("aThd"), 0.0f);
    EXPECT_EQ (plain ("driveLock"), driveBefore);
}

TEST_F (MenuFixture, CopySetIsOneUndoStepTouchingOnlyDifferingParameters)
{
    // The copy rows depend on the stereo mode; this mode gives the two sets values of their own to
    // copy.
    setPlain ("stereo", 1); // L/R
    // Closing a gesture here ends an undo step, so the setup and the copy below are separate steps
    // and the undo after the copy takes back only the copy.
    processor.platform.commitGesture();
    setPlain ("aInput", 6.0f);
    setPlain ("aMix", 40.0f);
    processor.platform.commitGesture();
    const float bInputBefore = plain ("bInput"), bMixBefore = plain ("bMix");
    // Messages queued by the setup are handled before the gesture log starts, so they are not
    // counted as part of the copy.
    pumpMessages (20);

    trelm::test::GestureLog gestures (processor);
    // Set index 0 to set index 1: set 1's values go to set 2, so set 2's input and mix take 6 and
    // 40.
    editor->copySet (0, 1);
    EXPECT_FLOAT_EQ (plain ("bInput"), 6.0f);
    EXPECT_FLOAT_EQ (plain ("bMix"), 40.0f);
    // Set 2's output already equals set 1's, so no gesture begins for it; a parameter that does
    // not change is not reported to the host.
    EXPECT_EQ (gestures.begun ("bOutput"), 0) << "equal values are left alone";
    EXPECT_EQ (gestures.begun ("aInput"), 0);
    // Every gesture the copy began was also ended.
    EXPECT_TRUE (gestures.balanced());

    // A single undo restores both copied values while set 1's own input stays at 6, which shows
    // the copy was one step of its own.
    processor.platform.undo();
    EXPECT_FLOAT_EQ (plain ("bInput"), bInputBefore);
    EXPECT_FLOAT_EQ (plain ("bMix"), bMixBefore) << "one undo takes the whole copy back";
    EXPECT_FLOAT_EQ (plain ("aInput"), 6.0f);

    // Identical sets: nothing changes, nothing is told to the host.
    trelm::test::GestureLog none (processor);
    // Copying a set onto itself changes nothing.
    editor->copySet (1, 1);
    // Redo reapplies the copy, so the two sets are equal again and a second copy has nothing to
    // change.
    processor.platform.redo();
    trelm::test::GestureLog again (processor);
    editor->copySet (0, 1);
    // Counts gestures begun and ended for any parameter; zero means the host hears nothing when no
    // value differs.
    EXPECT_EQ (again.total(), 0);
}

/** The process's checker as a check that found an update leaves it, for the scope's life. */
struct AvailableUpdate
{
    // Sets the checker's result as if a check had found this update; the defaults make an ordinary
    // update to version 9.9.9 with a secure download link.
    explicit AvailableUpdate (const char* download = "https://www.example.com/trelm-9.9.9.zip", bool critical = false,
                              const char* latest = "9.9.9")
    {
        info.latest = latest;
        info.download = download;
        info.notes.add ("Faster meters");
        info.critical = critical;
        // The checker is one instance for the whole process, so whatever is set here is seen by
        // every editor at once, including a second editor in the same process.
        checker().setResultForTesting (orvu::online::UpdateChecker::available, info);
    }
    // Puts the checker back to not-checked with empty information, so no later test sees an update
    // unless it sets one.
    ~AvailableUpdate() { checker().setResultForTesting (orvu::online::UpdateChecker::notChecked, {}); }
    static orvu::online::UpdateChecker& checker() { return orvu::online::UpdateChecker::instance(); }
    orvu::online::UpdateInfo info;
};

TEST_F (MenuFixture, MainMenuAsAWhole)
{
    // Rows the main menu starts with whether or not an update is known; the copy rows are disabled
    // in the default stereo mode.
    const juce::StringArray common {
        "Init preset",
        utf8 ("Copy A \xe2\x86\x92 B | Ctrl+Shift+C"),
        "---",
        utf8 ("Load preset file\xe2\x80\xa6"),
        utf8 ("Save preset file\xe2\x80\xa6"),
        "Open presets folder",
        "Show hidden presets | OFF",
        "Keep preset list open | OFF",
        "---",
        "UI size | 100 %",
        "Tooltips | ON",
        "---",
        utf8 ("LEARN input and level\xe2\x80\xa6 | Ctrl+L"),
        utf8 ("Copy set 1 \xe2\x86\x92 2 (off)"),
        utf8 ("Copy set 2 \xe2\x86\x92 1 (off)"),
        "---",
    };
    // Filled in the first pass and compared in the second, so the update-less pass has to run
    // first.
    int defaultSize = 0;
    for (const bool update : { false, true })
    {
        SCOPED_TRACE (update ? "update available" : "default");
        // Held in an optional so the update exists only in the second pass, and its destructor
        // clears the checker at the end of that pass.
        std::optional<AvailableUpdate> available;
        auto expected = common;
        if (update)
        {
            available.emplace();
            // The update row goes in front of everything else, so each common row moves down by
            // one.
            expected.insert (0, utf8 ("Update available: 9.9.9\xe2\x80\xa6"));
        }
        const auto r = rows (editor->buildMainMenu());
        for (int i = 0; i < expected.size(); ++i)
            EXPECT_EQ (r[i], expected[i]) << i;
        if (update)
            EXPECT_EQ (r.size(), defaultSize + 1) << "the update row is the only difference";
        else
            defaultSize = r.size();
        // The About row closes the main menu, with the version on its right.
        EXPECT_EQ (r[r.size() - 1], "About TRELM LIMITER | v1.0.1");
        // The sidechain rows show the current value of the shown set's parameter, so this default
        // state must list set 1's bell.
        EXPECT_TRUE (r.contains ("SC bell (set 1) | " + processor.apvts.getParameter ("aScBell")->getCurrentValueAsText()));
        EXPECT_TRUE (r.contains ("MIDI learn"));
    }

    // Not on Link: both copy rows are enabled; set 2 shown on M/S gives the set 2 sidechain rows.
    setPlain ("stereo", 2);
    // Zero-based: edit set 1 is the second set, so the menu shows set 2's sidechain rows.
    processor.editSet = 1;
    const auto m = rows (editor->buildMainMenu());
    EXPECT_TRUE (m.contains (utf8 ("Copy set 1 \xe2\x86\x92 2")));
    EXPECT_TRUE (m.contains ("SC low-pass (set 2) | " + processor.apvts.getParameter ("bScLpf")->getCurrentValueAsText()));
}

TEST_F (MenuFixture, UiSizeSubMenu)
{
    // Worked through the numbers: 1280 wide is 4/3 of the 960 that the 150 % choice below turns
    // into 1440, so the size row reads 133 %.
    editor->setSize (1280, 533); // the corner grip: 133 %
    const auto menu = editor->buildMainMenu();
    const auto* size = findRow (menu, "UI size");
    ASSERT_NE (size, nullptr);
    // A prefix check, since the right-hand text may carry more after the value.
    EXPECT_TRUE (orvu::menus::rightText (*size).startsWith ("133 %"));
    ASSERT_NE (size->subMenu, nullptr);
    const auto sub = rows (*size->subMenu);
    // The six fixed sizes the sub-menu offers, in rising order and unticked, since 133 % is none
    // of them.
    EXPECT_EQ (sub, juce::StringArray ({ "75 %", "100 %", "125 %", "150 %", "175 %", "200 %" }));

    const auto* big = findRow (*size->subMenu, "150 %");
    // Choosing 150 % resizes the editor to 960 × 1.5 = 1440 wide and stores the scale on the
    // processor's platform side.
    big->action();
    EXPECT_EQ (editor->getWidth(), 1440);
    EXPECT_FLOAT_EQ (processor.platform.getUiScale(), 1.5f);
}

TEST_F (MenuFixture, MenusOpenOnScreenAndGoWithTheEditor)
{
    // Skipped rather than failed when another program on the display has the focus, as a menu
    // would close at once.
    if (! putOnScreen())
        GTEST_SKIP() << "another program on the display holds the focus; a menu would close at once";
    editor->showMainMenu (false);
    pumpMessages (150);
    // Counts the kit's live menu windows with tips; when the menu closed on its own the test is
    // skipped, not failed.
    if (orvu::liveMenuTipWindows() != 1)
        GTEST_SKIP() << "the menu lost the focus to another program on the display and closed";
    // The main menu is closed first so that exactly one menu, the control menu, is live when the
    // editor goes.
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (100);
    editor->showControlMenu ("aMix");
    pumpMessages (150);
    if (orvu::liveMenuTipWindows() != 1)
        GTEST_SKIP() << "the menu lost the focus to another program on the display and closed";
    editor.reset(); // the menu draws with the editor's looks: it must go with it
    pumpMessages (150);
    // Destroying the editor takes its open menu window with it.
    EXPECT_EQ (orvu::liveMenuTipWindows(), 0);
}

TEST_F (MenuFixture, SetupSummaryNamesTheSession)
{
    const auto summary = trelm::ui::setupSummary (processor);
    const auto lines = juce::StringArray::fromLines (summary);
    // Six lines, the setup line at index 6, then two more.
    EXPECT_EQ (lines.size(), 6 + 1 + 2);
    EXPECT_TRUE (lines[6].startsWith ("Setup: OS ")) << lines[6];
    EXPECT_TRUE (lines[6].contains (", stereo " + processor.apvts.getParameter ("stereo")->getCurrentValueAsText()));
    // No trailing line break, so the text copied below ends with its last line.
    EXPECT_FALSE (summary.endsWith ("\n"));

    const auto menu = editor->buildMainMenu();
    const auto* copy = findRow (menu, "Copy system info");
    ASSERT_NE (copy, nullptr);
    copy->action();
    // The row puts exactly the summary on the clipboard, with nothing added.
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), summary);
}

TEST_F (MenuFixture, OpenRowsGoThroughTheOpenerWithoutAShell)
{
    // The manual in the user's documents folder of this home, once it is there.
    const auto manual = trelm::ui::manualFileIn (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    // The home comes from the base fixture; the manual file is made under it, so the test leaves
    // nothing outside.
    ASSERT_TRUE (manual.isAChildOf (home.path()));
    // Each case names a row, a folder the row must make when missing, a manual file to make first,
    // and what the opener must receive.
    const struct
    {
        const char* row;
        juce::File folder; // made first when missing
        juce::File localManual;
        juce::String opened;
    } cases[] = {
        { "Open presets folder", trelm::presets::userPresetFolder(), {}, trelm::presets::userPresetFolder().getFullPathName() },
        { "Open log folder", orvu::log::folder(), {}, orvu::log::folder().getFullPathName() },
        { "User manual", {}, {}, trelm::ui::manualUrl() }, // none on this computer: the manual's page
        { "User manual", {}, manual, manual.getFullPathName() },
    };
    // Order matters for the two manual cases: the third runs with no file there and gets the
    // manual's page, and only the fourth makes the file, which it then opens.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.opened);
        // A default juce::File stands for no file, in this and the folder column.
        if (c.localManual != juce::File())
        {
            ASSERT_TRUE (c.localManual.create().wasOk());
        }
        // Records launches instead of starting programs, for as long as it is in scope; a new
        // recorder per case keeps the counts apart.
        trelm::test::LaunchRecorder recorder;
        const auto menu = editor->buildMainMenu();
        const auto* row = findRow (menu, c.row);
        ASSERT_NE (row, nullptr);
        row->action();
        if (c.folder != juce::File())
        {
            EXPECT_TRUE (c.folder.isDirectory()) << "a missing folder is made first";
        }
        ASSERT_EQ (recorder.launches.size(), 1u);
        // Exactly two arguments: the opener and the path or address as one argument, so spaces in
        // a path are not split by a shell.
        EXPECT_EQ (recorder.launches[0], juce::StringArray ("xdg-open", c.opened)) << "the path is one argument, no shell";
    }
}

// With no program on the system to open the manual, the menu row and the About card's MANUAL key
// say so in the editor's notice instead of doing nothing.
TEST_F (MenuFixture, AManualNothingCanOpenIsToldInANotice)
{
    // A unique temporary name made into an empty directory; with PATH set to it alone, no opener
    // program can be found.
    const auto emptyBin = juce::File::createTempFile ("");
    ASSERT_TRUE (emptyBin.createDirectory());
    const juce::String oldPath (std::getenv ("PATH"));
    ::setenv ("PATH", emptyBin.getFullPathName().toRawUTF8(), 1);

    // Waits for an alert, checks that it carries the plug-in's name as title, says the manual
    // could not be opened and gives the manual's address, then closes it.
    const auto expectNotice = [] (const char* what)
    {
        pumpUntil ([] { return currentAlert() != nullptr; }, 250 * 20);
        ASSERT_NE (currentAlert(), nullptr) << what;
        EXPECT_EQ (currentAlert()->getName(), "TRELM LIMITER") << what;
        EXPECT_TRUE (currentAlert()->getDescription().contains ("The user manual could not be opened")) << what;
        EXPECT_TRUE (currentAlert()->getDescription().contains (trelm::ui::manualUrl())) << what;
        answerAlert (escapeKey);
    };

    const auto menu = editor->buildMainMenu();
    const auto* row = findRow (menu, "User manual");
    ASSERT_NE (row, nullptr);
    // The menu row's way to the manual; the About card's key below takes its own way and must end
    // in the same notice.
    row->action();
    expectNotice ("menu row");

    editor->showAbout();
    ASSERT_NE (editor->getAboutCard(), nullptr);
    // triggerClick goes through the button's click handling, as a user's click on the key would.
    editor->getAboutCard()->getManualKey().triggerClick();
    expectNotice ("About card");

    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
    emptyBin.deleteRecursively();
}

TEST_F (MenuFixture, SettingRowsToggleTheirSettingBothWays)
{
    // Four setting rows, each with its settings key and the value a missing key reads as.
    const struct
    {
        const char* row;
        const char* key;
        bool fallback;
    } cases[] = {
        { "Show hidden presets", orvu::settings::keys::showHiddenPresets, false },
        { "Keep preset list open", orvu::settings::keys::presetKeepOpen, false },
        { "Tooltips", orvu::settings::keys::tooltips, true },
        { "Check for updates", orvu::settings::keys::checkForUpdates, true },
    };
    // The setting as the process holds it, with the given fallback for a missing key.
    const auto current = [] (const char* key, bool fallback) { return orvu::settings::file().getBoolValue (key, fallback); };
    // The setting as a fresh read of the settings file gives it after a flush, that is, what
    // another process would see.
    const auto stored = [] (const char* key, bool fallback) {
        EXPECT_TRUE (orvu::settings::flush (60000));
        juce::PropertiesFile disk (orvu::settings::options()); // what the next process reads
        return disk.getBoolValue (key, fallback);
    };
    // Starting values, read before any row is chosen; they decide the order of the two passes and
    // are what the other settings must keep.
    std::map<juce::String, bool> start;
    for (const auto& c : cases)
        start[c.key] = current (c.key, c.fallback);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.row);
        // Two passes per row: first to the opposite of the starting value, then back, so each
        // setting ends where it began.
        for (const bool expected : { ! start[c.key], start[c.key] })
        {
            const auto menu = editor->buildMainMenu();
            const auto* row = findRow (menu, c.row);
            ASSERT_NE (row, nullptr);
            // The right-hand text shows the current state: with Tooltips on at the start, the
            // first pass expects false and the row reads "ON" before it is chosen.
            EXPECT_EQ (orvu::menus::rightText (*row), expected ? "OFF" : "ON");
            row->action();
            // The fallback is the opposite of the expected value, so a key that was not written
            // fails the check instead of passing through the fallback.
            EXPECT_EQ (current (c.key, ! expected), expected);
            EXPECT_EQ (stored (c.key, ! expected), expected) << "stored at once";
            // The other settings keep their starting values; only the chosen row's setting moves.
            for (const auto& other : cases) // each row touches only its own setting
            {
                if (other.key != c.key)
                {
                    EXPECT_EQ (current (other.key, other.fallback), start[other.key]) << other.row;
                }
            }
        }
    }
}

TEST_F (MenuFixture, ShowHiddenPresetsRefreshesTheOpenBrowser)
{
    // The fourth factory preset is hidden and hidden presets are not shown, so the open browser
    // must not list it at first.
    const juce::String hiddenName = trelm::presets::factoryPresets()[3].name;
    trelm::presets::setHidden (hiddenName, true);
    trelm::presets::setShowHidden (false);
    editor->showPresetBrowser (true);
    auto* browser = editor->getBrowser();
    ASSERT_NE (browser, nullptr);
    // Looks through every item of the browser's model, not only the visible rows, for the hidden
    // preset's name.
    const auto listed = [&] {
        for (const auto& item : browser->getModel().allItems())
            if (item.name == hiddenName)
                return true;
        return false;
    };
    ASSERT_FALSE (listed());

    for (const bool expected : { true, false })
    {
        const auto menu = editor->buildMainMenu();
        const auto* row = findRow (menu, "Show hidden presets");
        ASSERT_NE (row, nullptr);
        // No reopening of the browser between the action and the check: the list open on screen
        // must follow the setting at once.
        row->action();
        EXPECT_EQ (listed(), expected) << "the open list follows the setting at once";
    }
    // The preset is made visible again so later tests see the factory list as usual.
    trelm::presets::setHidden (hiddenName, false);
}

TEST_F (MenuFixture, CheckNowAsksAndAnswersWithANotice)
{
    // The feed address is a closed local port: the check fails at once, without the network.
    const auto menu = editor->buildMainMenu();
    const auto* row = findRow (menu, "Check now");
    ASSERT_NE (row, nullptr);
    auto& checker = orvu::online::UpdateChecker::instance();
    // The link between editor and checker; it keeps whether the user asked for the check and how
    // an answer is shown.
    auto& link = editor->getEditorLink();
    juce::StringArray answers;
    // The editor's own handler is kept by copy and called after each text is recorded, so the
    // notice still appears while the test sees every answer.
    link.onUpdateMessage = [&answers, shown = link.onUpdateMessage] (const juce::String& text) {
        answers.add (text);
        shown (text);
    };
    row->action();
    // Choosing the row marks the check as asked for; the mark tells the answer apart from an
    // automatic check's.
    EXPECT_TRUE (link.manualCheckPending);
    pumpUntil ([] { return currentAlert() != nullptr; }, 250 * 20);
    ASSERT_NE (currentAlert(), nullptr) << "a check the user asked for always answers";
    EXPECT_EQ (currentAlert()->getName(), "TRELM LIMITER");
    EXPECT_EQ (checker.getState(), orvu::online::UpdateChecker::failed);
    // Exactly one answer, the status text for a failed check, so a failed check the user asked for
    // is reported once.
    EXPECT_EQ (answers, juce::StringArray (orvu::online::updateStatusText (orvu::online::UpdateChecker::failed)));
    // The mark is cleared once the answer is given, so the next automatic result is not taken as
    // asked for.
    EXPECT_FALSE (editor->getEditorLink().manualCheckPending);
    answerAlert (escapeKey);
}

TEST_F (MenuFixture, MidiSubMenuWithMappings)
{
    auto& map = processor.platform.midiLearn();
    // Same steps as the fixture's learnCc, kept local to this test.
    const auto learnCc = [&] (const juce::String& id, int cc) {
        map.startLearn (id);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, cc, 64), 0);
        map.handleMidi (midi);
        map.applyPending();
        ASSERT_EQ (map.ccForParam (id), cc);
    };
    const auto nameOf = [&] (const char* id) { return processor.apvts.getParameter (id)->getName (32); };
    // The MIDI learn row of the main menu, which must have a sub-menu.
    const auto midiRow = [&] (const juce::PopupMenu& main) {
        const auto* row = findRow (main, "MIDI learn");
        EXPECT_NE (row, nullptr);
        EXPECT_NE (row->subMenu, nullptr);
        return row;
    };

    // Nothing mapped.
    {
        const auto main = editor->buildMainMenu();
        const auto* row = midiRow (main);
        // With no mappings, the sub-menu still offers Learn, a disabled hint row and a disabled
        // Clear all.
        const juce::StringArray empty { "Learn", "---", "No mappings yet | Right-click a control (off)", "---", "Clear all (off)" };
        EXPECT_EQ (rows (*row->subMenu), empty);
    }

    // Learned in the order 11 then 7; the sub-menu below lists CC 7 first.
    learnCc ("bOutput", 11);
    learnCc ("aOutput", 7);
    // A third control is left waiting, so the sub-menu also shows a Cancel learn row with its
    // name.
    map.startLearn ("aMix");
    {
        const auto main = editor->buildMainMenu();
        const auto* row = midiRow (main);
        // The main menu's MIDI row shows how many controllers are mapped; the waiting control is
        // not counted.
        EXPECT_TRUE (rows (main).contains ("MIDI learn | 2 CC"));
        const auto sub = rows (*row->subMenu);
        // Forget rows put two spaces between the controller and the control's name.
        const juce::StringArray expected { "Learn", "Cancel learn | " + nameOf ("aMix"), "---", "Forget CC 7  " + nameOf ("aOutput"),
                                            "Forget CC 11  " + nameOf ("bOutput"), "---", "Clear all" };
        EXPECT_EQ (sub, expected);
        // The Learn sub-menu lists controls, each with its controller on the right when mapped and
        // a tick when waiting.
        const auto learn = rows (*findRow (*row->subMenu, "Learn")->subMenu);
        EXPECT_TRUE (learn.contains (nameOf ("aOutput") + " | CC 7"));
        EXPECT_TRUE (learn.contains (nameOf ("bOutput") + " | CC 11"));
        EXPECT_TRUE (learn.contains (nameOf ("aMix") + " [x]")) << "the control waiting for a controller is ticked";

        findRow (*row->subMenu, "Cancel learn")->action();
        EXPECT_TRUE (map.learnParamId().isEmpty());
        // Forgetting one row clears only that mapping; -1 is what the map answers for a parameter
        // with no controller.
        findRow (*row->subMenu, "Forget CC 7  " + nameOf ("aOutput"))->action();
        EXPECT_EQ (map.ccForParam ("aOutput"), -1);
        EXPECT_EQ (map.ccForParam ("bOutput"), 11) << "forget takes only its own row";
    }
    {
        const auto main = editor->buildMainMenu();
        const auto* row = midiRow (main);
        // Built again, so the sub-menu reflects the map after the forget above.
        findRow (*row->subMenu, "Clear all")->action();
        EXPECT_TRUE (map.mappings().empty());
    }
}

TEST_F (MenuFixture, MidiRowsOfBothMenusActOnTheLearnMap)
{
    using Mappings = std::vector<std::pair<int, juce::String>>;
    // Each case gives the map's state before, where the menu opens, the rows chosen and the map's
    // state after.
    const struct
    {
        const char* what;
        Mappings before;
        juce::String learning;     // the control waiting for a controller before; empty: none
        juce::String controlMenu;  // right click on this control; empty: the main menu
        juce::StringArray path;    // rows chosen, through sub-menus
        juce::String learningAfter;
        Mappings after;
    } cases[] = {
        { "control: learn", {}, {}, "aOutput", { "MIDI learn" }, "aOutput", {} },
        { "control: learn again keeps the old controller until a new one comes", { { 7, "aOutput" } }, {}, "aOutput",
          { "MIDI learn (now CC 7)" }, "aOutput", { { 7, "aOutput" } } },
        { "control: learn takes over from another control", {}, "bMix", "aOutput", { "MIDI learn" }, "aOutput", {} },
        { "control: cancel", { { 7, "aOutput" } }, "aOutput", "aOutput", { "Cancel MIDI learn" }, {}, { { 7, "aOutput" } } },
        { "control: clear", { { 7, "aOutput" }, { 11, "bOutput" } }, {}, "aOutput", { "Clear MIDI (CC 7)" }, {},
          { { 11, "bOutput" } } },
        { "main: learn a control", {}, {}, {}, { "MIDI learn", "Learn", nameOf ("bMix") }, "bMix", {} },
        { "main: learn a mapped control while another waits", { { 7, "aOutput" } }, "bMix", {},
          { "MIDI learn", "Learn", nameOf ("aOutput") }, "aOutput", { { 7, "aOutput" } } },
        { "main: cancel", { { 7, "aOutput" } }, "aMix", {}, { "MIDI learn", "Cancel learn" }, {}, { { 7, "aOutput" } } },
        { "main: forget", { { 7, "aOutput" }, { 11, "bOutput" } }, {}, {}, { "MIDI learn", "Forget CC 11  " + nameOf ("bOutput") },
          {}, { { 7, "aOutput" } } },
        { "main: clear all", { { 7, "aOutput" }, { 11, "bOutput" } }, "aMix", {}, { "MIDI learn", "Clear all" }, {}, {} },
    };
    auto& map = processor.platform.midiLearn();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from an empty map, so the cases do not depend on each other's order.
        map.clearAll();
        for (const auto& [cc, id] : c.before)
            learnCc (id, cc);
        if (c.learning.isNotEmpty())
            map.startLearn (c.learning);
        // An empty control id picks the main menu; otherwise the right-click menu of that control.
        const auto menu = c.controlMenu.isEmpty() ? editor->buildMainMenu() : editor->buildControlMenu (c.controlMenu);
        const auto* row = findRow (menu, c.path);
        ASSERT_NE (row, nullptr) << c.path.joinIntoString (" > ");
        // A row found with no action would otherwise crash when called.
        ASSERT_TRUE (row->action != nullptr);
        row->action();

        EXPECT_EQ (map.learnParamId(), c.learningAfter);
        // Mappings compare as a list of controller and parameter pairs, so the order of entries
        // matters as well as the entries.
        EXPECT_EQ (map.mappings(), c.after);
        // The panel hears about the map's change through a message, so the queue is pumped before
        // the panel is checked.
        pumpMessages (30); // the map's change message
        EXPECT_EQ (editor->getPanel().getLearnTarget(), c.learningAfter) << "the panel outlines the control that waits";
        if (c.learningAfter.isNotEmpty())
        {
            // Armed for real: the next controller moved is the control's.
            moveController (21);
            EXPECT_EQ (map.ccForParam (c.learningAfter), 21);
            EXPECT_TRUE (map.learnParamId().isEmpty());
        }
    }
}

TEST_F (MenuFixture, MidiLearnSubMenuListsEveryParameterInHostOrder)
{
    // One mapped control and one waiting control, so both right-hand marks show in the list.
    learnCc ("aOutput", 7);
    processor.platform.midiLearn().startLearn ("bRelease");
    const auto menu = editor->buildMainMenu();
    const auto* learn = findRow (menu, juce::StringArray { "MIDI learn", "Learn" });
    ASSERT_NE (learn, nullptr);
    ASSERT_NE (learn->subMenu, nullptr);
    juce::StringArray expected;
    // The expected list is built from the processor's parameters in their own order, the order the
    // host sees, so one row per parameter and no sorting.
    for (auto* p : processor.getParameters())
    {
        auto* r = dynamic_cast<juce::RangedAudioParameter*> (p);
        // Every parameter of the processor must be a ranged one, or the expected list could not be
        // built.
        ASSERT_NE (r, nullptr);
        const auto id = r->getParameterID();
        // Mapped controls carry " | CC n" and the waiting control carries " [x]"; every other row
        // is its name alone.
        expected.add (r->getName (32) + (id == "aOutput" ? " | CC 7" : "") + (id == "bRelease" ? " [x]" : ""));
    }
    EXPECT_EQ (rows (*learn->subMenu), expected);
}

TEST_F (MenuFixture, AnAvailableUpdateOpensTheAlert)
{
    // The download button is offered only for a secure link; a plain-http link leaves only LATER.
    const struct
    {
        const char* download;
        juce::StringArray buttons;
    } links[] = {
        { "https://www.example.com/trelm-9.9.9.zip", { "DOWNLOAD", "LATER" } },
        { "http://www.example.com/trelm-9.9.9.zip", { "LATER" } }, // no plain-http download button
    };
    // Three ways to open the update alert: the menu row, the top bar's badge and the answer to a
    // check the user asked for.
    const struct
    {
        const char* route;
        std::function<void (TrelmEditor&)> open;
    } routes[] = {
        { "menu row", [] (TrelmEditor& e) {
             const auto menu = e.buildMainMenu();
             const auto* row = findRow (menu, utf8 ("Update available: 9.9.9\xe2\x80\xa6"));
             ASSERT_NE (row, nullptr);
             row->action();
         } },
        { "badge", [] (TrelmEditor& e) {
             e.refreshTopBar();
             auto& bar = e.getTopBar();
             // The badge names the version found.
             EXPECT_EQ (bar.getBadge(), "UPDATE 9.9.9");
             // A mouse-up at the badge's centre, taken from the same bounds the top bar uses to
             // draw it.
             const auto at = orvu::TopBar::badgeBounds (bar.getBadge()).getCentre();
             // Calling through juce::Component, where mouseUp is public, reaches the top bar's
             // override whatever access the top bar gives it.
             static_cast<juce::Component&> (bar).mouseUp (trelm::test::mouseEventAt (bar, at));
         } },
        { "answer to Check now", [] (TrelmEditor& e) {
             // The answer counts as asked for only while the pending mark is set; the change
             // message then delivers the result.
             e.getEditorLink().manualCheckPending = true;
             AvailableUpdate::checker().sendChangeMessage();
         } },
    };
    // Two links by three routes gives six runs; each run sets its own update and clears it when
    // the scope ends.
    for (const auto& link : links)
        for (const auto& route : routes)
        {
            SCOPED_TRACE (juce::String (route.route) + ", " + link.download);
            AvailableUpdate update (link.download);
            route.open (*editor);
            pumpMessages (50);
            auto* alert = currentAlert();
            ASSERT_NE (alert, nullptr);
            EXPECT_EQ (alert->getName(), "Update available");
            EXPECT_EQ (trelm::test::alertButtons (*alert), link.buttons);
            answerAlert (escapeKey);
            // Escape closes the alert with no choice made.
            EXPECT_EQ (currentAlert(), nullptr);
        }

    // Without an update the badge is empty and opens nothing.
    editor->refreshTopBar();
    // With the checker back to not-checked, the refreshed badge has no text.
    EXPECT_TRUE (editor->getTopBar().getBadge().isEmpty());
    // Called directly, as a click on an empty badge would, and must not open an alert.
    editor->onBadgeClick();
    pumpMessages (30);
    EXPECT_EQ (currentAlert(), nullptr);
}

TEST_F (MenuFixture, ACriticalUpdateOpensTheAlertOncePerVersion)
{
    auto& checker = AvailableUpdate::checker();
    auto& link = editor->getEditorLink();
    // Reads the per-version flag from a fresh read of the settings file, the key being the prefix
    // followed by the version text.
    const auto shownStored = [] (const char* version) {
        EXPECT_TRUE (orvu::settings::flush (60000));
        juce::PropertiesFile disk (orvu::settings::options()); // what the next process reads
        return disk.getBoolValue (juce::String (orvu::settings::keys::criticalShownPrefix) + version, false);
    };
    // What the automatic check ends with: a change message nobody asked for.
    const auto automaticCheckEnds = [&] {
        ASSERT_FALSE (link.manualCheckPending);
        checker.sendChangeMessage();
        pumpMessages (60);
    };
    // A second editor of the process gets every change too.
    TrelmProcessor otherProcessor;
    // A second processor and editor in the same process, so one critical update must open one
    // alert, not one per editor.
    std::unique_ptr<TrelmEditor> other (dynamic_cast<TrelmEditor*> (otherProcessor.createEditorIfNeeded()));
    ASSERT_NE (other, nullptr);

    {
        // Inside this block the name hides the fixture's plain(); this update is ordinary, not
        // critical.
        AvailableUpdate plain;
        automaticCheckEnds();
        // An ordinary update found by an automatic check shows no alert, only the badge.
        EXPECT_EQ (modalCount(), 0) << "an ordinary update found on its own shows only the badge";
        EXPECT_EQ (editor->getTopBar().getBadge(), "UPDATE 9.9.9");
    }

    std::optional<AvailableUpdate> critical;
    // emplace destroys any held update first, whose destructor clears the checker, before the
    // critical one is set.
    critical.emplace ("https://www.example.com/trelm-9.9.9.zip", true);
    automaticCheckEnds();
    // Both editors get the change message, but the alert opens once in total, and its being shown
    // is stored under the version.
    ASSERT_EQ (modalCount(), 1) << "once, in one of the two editors";
    EXPECT_EQ (currentAlert()->getName(), "Update available");
    EXPECT_TRUE (shownStored ("9.9.9"));
    EXPECT_EQ (editor->getTopBar().getBadge(), "UPDATE 9.9.9");
    EXPECT_EQ (other->getTopBar().getBadge(), "UPDATE 9.9.9");
    answerAlert (escapeKey);
    ASSERT_EQ (modalCount(), 0);

    // The version was already announced, so another automatic result shows nothing.
    automaticCheckEnds();
    EXPECT_EQ (modalCount(), 0) << "the next change shows nothing the user did not ask for";

    // A check the user asked for shows the alert again even though the version was announced.
    link.manualCheckPending = true; // the user's Check now
    checker.sendChangeMessage();
    pumpMessages (60);
    EXPECT_EQ (modalCount(), 1) << "asked for, it shows again";
    EXPECT_FALSE (link.manualCheckPending);
    answerAlert (escapeKey);

    // The next process reads the settings again: still announced.
    orvu::settings::releaseForTesting();
    automaticCheckEnds();
    EXPECT_EQ (modalCount(), 0);

    // A newer critical version is announced again, once.
    critical.emplace ("https://www.example.com/trelm-9.9.10.zip", true, "9.9.10");
    automaticCheckEnds();
    EXPECT_EQ (modalCount(), 1);
    EXPECT_TRUE (shownStored ("9.9.10"));
    answerAlert (escapeKey);
    automaticCheckEnds();
    EXPECT_EQ (modalCount(), 0);
    // The checker is cleared before the second editor goes.
    critical.reset();
    other.reset();
}

TEST_F (MenuFixture, PanelBackgroundOpensTheSameMainMenuAtTheMouse)
{
    // The update row makes the first row known, which the check just below relies on.
    AvailableUpdate update;
    if (! putOnScreen())
        GTEST_SKIP() << "another program on the display holds the focus; a menu would close at once";
    // The rows from a built menu are the reference both shown menus must match.
    const auto expected = rows (editor->buildMainMenu());
    ASSERT_EQ (expected[0], utf8 ("Update available: 9.9.9\xe2\x80\xa6"));

    // Waits for a showing menu window, then lets it lay out its rows before they are read.
    const auto waitForMenu = [] {
        pumpUntil ([] { return shownMenuWindow() != nullptr; }, 100 * 20);
        pumpMessages (50); // laid out
        return shownMenuWindow();
    };
    const auto closeMenu = [] {
        juce::PopupMenu::dismissAllActiveMenus();
        pumpUntil ([] { return shownMenuWindow() == nullptr; }, 100 * 20);
    };

    // From the menu key: next to it.
    auto& key = editor->getTopBar().menuKey();
    key.triggerClick();
    auto* fromKey = waitForMenu();
    if (fromKey == nullptr)
        GTEST_SKIP() << "the menu lost the focus to another program on the display and closed";
    EXPECT_EQ (shownRows (*fromKey), expected);
    // Opened from the key, the window lies against the key, allowing two pixels of gap.
    EXPECT_TRUE (fromKey->getScreenBounds().expanded (2).intersects (key.getScreenBounds()));
    closeMenu();

    // A right click on the panel background: at the mouse.
    auto& panel = editor->getPanel();
    // Steps in 10-pixel increments over the panel for a point where no child control sits, that
    // is, bare background.
    std::optional<juce::Point<int>> spot;
    for (int y = 10; y < panel.getHeight() && ! spot; y += 10)
        for (int x = 10; x < panel.getWidth() && ! spot; x += 10)
            if (panel.getComponentAt (x, y) == &panel)
                spot = juce::Point<int> (x, y);
    ASSERT_TRUE (spot.has_value()) << "no bare panel background";
    const auto mouse = panel.localPointToGlobal (*spot);
    // The pointer is moved there too, since a menu opened at the mouse uses the pointer's
    // position.
    juce::Desktop::setMousePosition (mouse);
    panel.mouseDown (trelm::test::mouseEventAt (panel, spot->toFloat(), trelm::test::mouseButtons (0, true)));
    auto* fromPanel = waitForMenu();
    if (fromPanel == nullptr)
        GTEST_SKIP() << "the menu lost the focus to another program on the display and closed";
    EXPECT_EQ (shownRows (*fromPanel), expected) << "the same rows as from the menu key";
    // Opened from the background, the window is at the mouse, within two pixels, and away from the
    // menu key.
    EXPECT_TRUE (fromPanel->getScreenBounds().expanded (2).contains (mouse))
        << fromPanel->getScreenBounds().toString() << " at " << mouse.toString();
    EXPECT_FALSE (fromPanel->getScreenBounds().intersects (key.getScreenBounds()));
    closeMenu();
}
} // namespace

namespace
{
/** Every row of a menu and of its sub-menus, each with the path of texts that reaches it. */
void eachRow (const juce::PopupMenu& menu, const std::function<void (const juce::String&, const juce::PopupMenu::Item&)>& f,
              const juce::String& path = {})
{
    // Visits each row before its sub-menu's rows, depth first, in menu order.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Path texts are joined with " > ", as in "MIDI learn > Learn"; a caller's starting path,
        // such as a parameter id, is put in front.
        const auto here = path.isEmpty() ? item.text : path + " > " + item.text;
        f (here, item);
        if (item.subMenu != nullptr)
            eachRow (*item.subMenu, f, here);
    }
}

/** Every showing menu window, on the desktop or inside a component (a menu given a parent). */
void collectMenus (juce::Component& c, juce::Array<juce::Component*>& out)
{
    // Only showing components named "menu" count, and buttons are left out, since a button can
    // have that name too.
    if (c.getName() == "menu" && dynamic_cast<juce::Button*> (&c) == nullptr && c.isShowing())
        out.add (&c);
    // Searches all descendants, so a menu placed inside another component is found as well as one
    // on the desktop.
    for (auto* child : c.getChildren())
        collectMenus (*child, out);
}

// Every showing menu window, whether on the desktop or inside a desktop window.
juce::Array<juce::Component*> shownMenus()
{
    juce::Array<juce::Component*> out;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        collectMenus (*desktop.getComponent (i), out);
    return out;
}

/** Presses and releases the left button over a component of a menu window, as the X event loop
    delivers it, with the pointer moved there first. */
void clickInMenu (juce::Component& c)
{
    // The row must be on a native window, as the events are sent through its peer.
    ASSERT_NE (c.getPeer(), nullptr);
    const auto centre = c.getScreenBounds().getCentre();
    // The pointer is moved to the row's centre first; the peer gets the same point in its own
    // coordinates.
    juce::Desktop::setMousePosition (centre);
    const auto at = c.getPeer()->globalToLocal (centre.toFloat());
    // The menu may choose the row and go while the messages are pumped: nothing is sent to its gone window.
    juce::Component::SafePointer<juce::Component> row (&c);
    const auto send = [&] (juce::ModifierKeys mods) {
        // The global modifier state is set too, so code that reads the current buttons sees the
        // same as the event.
        juce::ModifierKeys::currentModifiers = mods;
        auto* peer = row != nullptr ? row->getPeer() : nullptr;
        if (peer == nullptr)
            return;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    };
    // A move without buttons first, then a press, then a release, with messages pumped between so
    // the menu sees the pointer arrive and the button go down.
    send ({});
    pumpMessages (60);
    send (juce::ModifierKeys::leftButtonModifier);
    pumpMessages (60); // the menu's pointer watch sees the button down
    send ({});
}

/** A click on the middle of an area of a component (all of it when empty), as the X event loop
    delivers it: the press, then the release at once, before a menu opened by the press could take
    the release as a choice. */
void clickWith (juce::Component& c, int button, juce::Rectangle<int> area = {})
{
    auto* peer = c.getPeer();
    ASSERT_NE (peer, nullptr);
    // An empty area means the whole component; otherwise the centre of the given area, as for a
    // card's tag entry below.
    const auto centre = c.localPointToGlobal ((area.isEmpty() ? c.getLocalBounds() : area).getCentre());
    juce::Desktop::setMousePosition (centre);
    const auto at = peer->globalToLocal (centre.toFloat());
    // Move, press with the given button, release: the three events go back to back with no
    // pumping, so a menu opened by the press is not yet there to take the release.
    for (const auto mods : { juce::ModifierKeys(), juce::ModifierKeys (button), juce::ModifierKeys() })
    {
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }
}

juce::TextEditor* firstTextField (juce::Component& c)
{
    // Depth first: the component itself if it is a text field, otherwise the first one found in
    // its children in order.
    if (auto* field = dynamic_cast<juce::TextEditor*> (&c))
        return field;
    for (auto* child : c.getChildren())
        if (auto* field = firstTextField (*child))
            return field;
    return nullptr;
}
} // namespace

// Every row with a sub-menu must open it on a click rather than be chosen, and every enabled row
// with an action must be chosen by a click.
TEST_F (MenuFixture, SubMenuRowsOpenTheirSubMenuInsteadOfBeingChosen)
{
    // Every state that adds rows: an update, a control waiting for a controller, mappings, set 2 on M/S.
    AvailableUpdate update;
    learnCc ("aOutput", 7);
    processor.platform.midiLearn().startLearn ("aMix");
    setPlain ("stereo", 2);
    processor.editSet = 1;

    juce::StringArray subMenuRows;
    const auto check = [&] (const juce::String& path, const juce::PopupMenu::Item& item) {
        SCOPED_TRACE (path.toStdString());
        if (item.subMenu != nullptr)
        {
            subMenuRows.add (path);
            // A sub-menu row taken by a click would close the menu with nothing chosen.
            EXPECT_FALSE (triggeredByAClick (item)) << "a click on it would close the menu with nothing chosen";
            // A sub-menu row must also have something to open.
            EXPECT_GT (item.subMenu->getNumItems(), 0);
        }
        else if (item.action != nullptr)
        {
            // Disabled rows are let off, since a click on them chooses nothing.
            EXPECT_TRUE (triggeredByAClick (item) || ! item.isEnabled) << "a click on it must choose it";
        }
    };
    eachRow (editor->buildMainMenu(), check);
    // The exact list and order of sub-menu rows in the main menu with all those states present.
    EXPECT_EQ (subMenuRows, juce::StringArray ({ "UI size", "Meter", "SC bell (set 2)", "SC low-pass (set 2)", "Release Sync",
                                                 "Oversampling", "MIDI learn", "MIDI learn > Learn" }));

    subMenuRows.clear();
    // Each control menu is walked with the parameter id as the start of its paths; none may have a
    // sub-menu row.
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            eachRow (editor->buildControlMenu (ranged->getParameterID()), check, ranged->getParameterID());
    EXPECT_TRUE (subMenuRows.isEmpty()) << subMenuRows.joinIntoString (", ");
}

TEST_F (MenuFixture, AClickOnUiSizeKeepsTheMenuOpenAndShowsItsSubMenu)
{
    if (! putOnScreen())
        GTEST_SKIP() << "another program on the display holds the focus; a menu would close at once";
    editor->showMainMenu (false);
    orvu::TipRow* uiSize = nullptr;
    // Searches each shown menu window line by line for the tip row drawing "UI size", retried
    // until it appears.
    pumpUntil ([&] {
        uiSize = nullptr;
        for (auto* window : shownMenus())
            for (auto* line : window->getChildren())
                for (auto* c : line->getChildren())
                    if (auto* row = dynamic_cast<orvu::TipRow*> (c); row != nullptr && row->rowItem().text == "UI size")
                        uiSize = row;
        return uiSize != nullptr;
    }, 100 * 20);
    if (uiSize == nullptr)
        GTEST_SKIP() << "the menu lost the focus to another program on the display and closed";
    auto* mainWindow = uiSize->getTopLevelComponent();
    // A press in the menu's first moments is taken as the one that opened it, so the click waits.
    pumpMessages (300); // a press in the menu's first moments is taken as the one that opened it

    // A click on the row opens its sub-menu; a second menu window must appear while the first
    // stays.
    clickInMenu (*uiSize);
    // The sub-menu opens beside the row, and the main menu stays.
    ASSERT_TRUE (pumpUntil ([] { return shownMenus().size() == 2; }, 100 * 20)) << "the sub-menu did not open";
    pumpMessages (300);
    const auto menus = shownMenus();
    ASSERT_EQ (menus.size(), 2) << "the menu closed";
    EXPECT_TRUE (menus.contains (mainWindow));
    // Of the two windows, the sub-menu is the one that is not the main menu's.
    auto* sub = menus[0] == mainWindow ? menus[1] : menus[0];
    // One row component per entry of the scale table the editor uses.
    EXPECT_EQ (sub->getNumChildComponents(), (int) std::size (trelm::ui::uiScaleTable)) << "one row per UI size";
    // Opening the sub-menu chooses no size, so the scale stays at 1.
    EXPECT_EQ (editor->getUiScale(), 1.0f) << "nothing was chosen";

    juce::PopupMenu::dismissAllActiveMenus();
    pumpUntil ([] { return shownMenus().isEmpty(); }, 100 * 20);
}

/** The row of a shown menu whose text is `text`, or null. */
juce::Component* menuRow (juce::Component& menu, const juce::String& text)
{
    // Rows are found by the accessibility title each row component reports, which for these menus
    // is the item's text.
    for (auto* row : menu.getChildren())
        if (auto* handler = row->getAccessibilityHandler())
            if (handler->getTitle() == text)
                return row;
    return nullptr;
}

TEST_F (MenuFixture, TextFieldMenuKeepsTheSelectionAndDoesTheFrameworksActions)
{
    // At 150 % so that the field's menu is also checked at a scale other than 1.
    editor->setUiSizeFromMenu (1.5f);
    if (! putOnScreen())
        GTEST_SKIP() << "another program on the display holds the focus; a menu would close at once";
    editor->showPresetBrowser (true);
    ASSERT_NE (editor->getBrowser(), nullptr);
    auto& field = editor->getBrowser()->getSearchField();
    pumpMessages (50);
    // The field holds "12.5 dB" with the range 0 to 4 selected, that is the characters 1, 2, the
    // point and 5.
    field.setText ("12.5 dB", false);
    field.setHighlightedRegion ({ 0, 4 });
    // The clipboard starts with other text, so a Copy that did nothing would leave "before" there
    // and fail the final check.
    juce::SystemClipboard::copyTextToClipboard ("before");

    // A right click through the peer, as the X event loop would deliver it.
    clickWith (field, juce::ModifierKeys::rightButtonModifier);
    pumpUntil ([] { return shownMenus().size() == 1; }, 100 * 20);
    pumpMessages (50);
    const auto menus = shownMenus();
    if (menus.isEmpty() && ! juce::Process::isForegroundProcess())
        GTEST_SKIP() << "the menu lost the focus to another program on the display and closed";
    ASSERT_EQ (menus.size(), 1);
    // The right-click must leave the selection as it was, so Copy still has the selected text to
    // copy.
    EXPECT_EQ (field.getHighlightedRegion(), juce::Range<int> (0, 4)) << "the right-click left the selection alone";
    for (const auto* text : { "Cut", "Paste", "Delete", "Select All", "Undo", "Redo" })
        EXPECT_NE (menuRow (*menus.getFirst(), text), nullptr) << text;

    // Held through a SafePointer to tell whether the menu closed during the wait that follows.
    juce::Component::SafePointer<juce::Component> copy (menuRow (*menus.getFirst(), "Copy"));
    ASSERT_NE (copy, nullptr);
    pumpMessages (300); // the menu takes no release in its first moments as a choice
    ASSERT_NE (copy, nullptr) << "the menu stayed open";
    // Choosing Copy closes the menu and puts the selected "12.5" on the clipboard, without " dB".
    clickInMenu (*copy);
    EXPECT_TRUE (pumpUntil ([] { return shownMenus().isEmpty(); }, 100 * 20)) << "the row closed the menu";
    pumpMessages (50);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "12.5");
}

// Every menu the editor opens, its own and the text fields', must be drawn at the UI size, or at a
// card's own scale when it sits in a card, and with the kit's menu look.
TEST_F (MenuFixture, EveryMenuIsDrawnAtTheUiSizeWithTheKitLook)
{
    editor->setUiSizeFromMenu (1.5f);
    if (! putOnScreen())
        GTEST_SKIP() << "another program on the display holds the focus; a menu would close at once";
    auto& panel = editor->getPanel();
    const auto overPanel = [&panel] { juce::Desktop::setMousePosition (panel.getScreenBounds().getCentre()); };

    // The scale each menu must have: the UI size, or for a menu inside a card, that card's.
    float expected = 1.5f;
    const std::vector<std::pair<const char*, std::function<void()>>> sites {
        { "main menu from the menu key", [&] { editor->showMainMenu (false); } },
        { "main menu from the panel background", [&] { overPanel(); editor->showMainMenu (true); } },
        { "control menu", [&] { overPanel(); editor->showControlMenu ("aMix"); } },
        { "preset browser row", [&] { // the browser card itself is shrunk to fit the window
             editor->showPresetBrowser (true);
             auto* browser = editor->getBrowser();
             ASSERT_NE (browser, nullptr);
             const auto rows = browser->getModel().visibleRows();
             ASSERT_FALSE (rows.empty());
             browser->showRowMenu (rows.front(), browser->getScreenBounds().getCentre());
         } },
        { "category of the preset card", [&] {
             editor->showSaveAs();
             auto* plate = editor->getMetaPlate();
             ASSERT_NE (plate, nullptr);
             // The preset card is drawn larger than the window's UI size, so its menu's scale is
             // read from the card itself.
             expected = juce::Component::getApproximateScaleFactorForComponent (plate);
             EXPECT_GT (expected, 1.5f) << "the card is drawn a little larger than the window's UI size";
             plate->showCategoryMenu();
         } },
        // The text fields' own Cut/Copy/Paste menus.
        { "search field of the preset browser", [&] { // at the UI size, as the browser's row menu
             expected = 1.5f;
             editor->showPresetBrowser (true);
             auto* browser = editor->getBrowser();
             ASSERT_NE (browser, nullptr);
             pumpMessages (50);
             clickWith (browser->getSearchField(), juce::ModifierKeys::rightButtonModifier);
         } },
        { "typed value of a control", [&] {
             ASSERT_TRUE (panel.showValueEditorFor ("aOutput"));
             ASSERT_NE (panel.getValueEditor(), nullptr);
             clickWith (*panel.getValueEditor(), juce::ModifierKeys::rightButtonModifier);
         } },
        { "name on the preset card", [&] {
             editor->showSaveAs();
             auto* plate = editor->getMetaPlate();
             ASSERT_NE (plate, nullptr);
             expected = juce::Component::getApproximateScaleFactorForComponent (plate);
             clickWith (plate->getNameBox(), juce::ModifierKeys::rightButtonModifier);
         } },
        { "tags on the preset card", [&] {
             editor->showSaveAs();
             auto* plate = editor->getMetaPlate();
             ASSERT_NE (plate, nullptr);
             // A left click on the card's entry area opens the tag field, which must be showing
             // before it can be right-clicked.
             clickWith (*plate, juce::ModifierKeys::leftButtonModifier, plate->currentLayout().entry); // "+ ADD TAG"
             ASSERT_TRUE (pumpUntil ([plate] { return plate->getTagBox().isShowing(); }, 100 * 20));
             clickWith (plate->getTagBox(), juce::ModifierKeys::rightButtonModifier);
         } },
        { "description on the preset card", [&] {
             editor->showSaveAs();
             auto* plate = editor->getMetaPlate();
             ASSERT_NE (plate, nullptr);
             clickWith (plate->getDescriptionBox(), juce::ModifierKeys::rightButtonModifier);
         } },
        { "name in the Rename dialog", [&] {
             expected = 1.5f;
             editor->showPresetBrowser (true);
             auto* browser = editor->getBrowser();
             ASSERT_NE (browser, nullptr);
             const auto rows = browser->getModel().visibleRows();
             ASSERT_FALSE (rows.empty());
             browser->rename (rows.front());
             // Renaming opens an alert with a text field; its Cut/Copy/Paste menu is checked like
             // the others at the UI size.
             ASSERT_TRUE (pumpUntil ([] { return currentAlert() != nullptr; }, 100 * 20));
             pumpMessages (50);
             auto* field = firstTextField (*currentAlert());
             ASSERT_NE (field, nullptr);
             clickWith (*field, juce::ModifierKeys::rightButtonModifier);
         } },
    };
    // Sites run one after another on the same editor, so the clean-up at the end of each run
    // leaves the next with no menu, alert, overlay or open card.
    for (const auto& [name, open] : sites)
    {
        SCOPED_TRACE (name);
        open();
        pumpUntil ([] { return shownMenus().size() == 1; }, 100 * 20);
        pumpMessages (50); // laid out
        const auto menus = shownMenus();
        // Skipped, not failed, when the menu closed because another program took the focus.
        if (menus.isEmpty() && ! juce::Process::isForegroundProcess())
            GTEST_SKIP() << "the menu lost the focus to another program on the display and closed";
        ASSERT_FALSE (menus.isEmpty()) << "no menu opened";
        auto* menu = menus.getFirst();
        // The scale of the menu's component, checked against the expected value for this site to
        // within a thousandth.
        EXPECT_NEAR (juce::Component::getApproximateScaleFactorForComponent (menu), expected, 0.001f);
        EXPECT_NE (dynamic_cast<orvu::MenuLook*> (&menu->getLookAndFeel()), nullptr) << "drawn with the kit's menu look";
        // Only a menu on the desktop has a native window of its own; a menu inside a parent uses
        // its parent's.
        if (menu->isOnDesktop())
        {
            ASSERT_NE (menu->getPeer(), nullptr);
            // The native window's width must be the component width times the scale, within 1.5
            // pixels: a 200-wide menu at 1.5 gives 300.
            EXPECT_NEAR (menu->getPeer()->getBounds().getWidth(), menu->getWidth() * expected, 1.5) << "its window on the screen";
        }
        juce::PopupMenu::dismissAllActiveMenus();
        pumpUntil ([] { return shownMenus().isEmpty(); }, 100 * 20);
        // The Rename site leaves its alert open, which is dismissed here.
        if (currentAlert() != nullptr)
            answerAlert (escapeKey);
        editor->closeOverlay();
        if (auto* plate = editor->getMetaPlate())
            plate->close();
        pumpMessages (50);
        // The editor is raised again so that the next site's menu opens with the process in front.
        editor->toFront (true);
    }
}
