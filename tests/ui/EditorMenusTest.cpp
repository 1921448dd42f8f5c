// The editor's menus, read as tables of rows, and the actions of their rows.
#include "editor/TrelmEditor.h"

#include <optional>
#include "kit/MenuRows.h"
#include "tests/ui/EditorTestKit.h"
#include "tests/ui/PanelFixture.h"
#include "tests/unit/TempHome.h"

#include "core/TrelmProcessor.h"
#include "presets/PresetStore.h"
#include "services/Launch.h"
#include "services/Log.h"
#include "services/Settings.h"
#include "services/UpdateChecker.h"

namespace
{
using trelm::test::closeAlert;
using trelm::test::modalAlert;
using trelm::test::pumpMessages;

juce::String utf8 (const char* t) { return juce::String (juce::CharPointer_UTF8 (t)); }

/** One row as "text | right-hand text", with " [x]" when ticked and " (off)" when disabled;
    "---" for a separator, "# text" for a header. */
juce::StringArray rows (const juce::PopupMenu& menu)
{
    juce::StringArray out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
        {
            out.add ("---");
            continue;
        }
        if (item.isSectionHeader)
        {
            out.add ("# " + item.text);
            continue;
        }
        juce::String row = item.text;
        auto right = orvu::menus::rightText (item);
        if (item.subMenu != nullptr) // the kit draws the sub-menu mark as part of the right-hand text
            right = right.dropLastCharacters (1).trimEnd();
        if (right.isNotEmpty())
            row << " | " << right;
        if (item.isTicked)
            row << " [x]";
        if (! item.isEnabled)
            row << " (off)";
        out.add (row);
    }
    return out;
}

const juce::PopupMenu::Item* findRow (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

struct MenuFixture : ::testing::Test
{
    MenuFixture()
    {
        trelm::test::quietUpdateCheck();
        editor.reset (dynamic_cast<TrelmEditor*> (processor.createEditorIfNeeded()));
    }

    void setPlain (const juce::String& id, float plain)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }
    juce::String defaultText (const juce::String& id)
    {
        auto* p = processor.apvts.getParameter (id);
        return p->getText (p->getDefaultValue(), 24);
    }
    float plain (const juce::String& id)
    {
        auto* p = processor.apvts.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    trelm::test::TempHome home;
    TrelmProcessor processor;
    std::unique_ptr<TrelmEditor> editor;
};

TEST_F (MenuFixture, ControlMenuRowsByParameterKind)
{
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
        ASSERT_GE (r.size(), (int) c.expected.size() + 1);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ (r[(int) i], c.expected[i]) << i;
        EXPECT_EQ (r[(int) c.expected.size()], "MIDI learn");
        // The help row closes the menu, disabled, after a separator.
        const auto help = trelm::ui::helpText (c.id);
        ASSERT_TRUE (help.isNotEmpty());
        EXPECT_EQ (r[r.size() - 2], "---");
        EXPECT_EQ (r[r.size() - 1], help + " (off)");
    }
    EXPECT_EQ (editor->buildControlMenu ("noSuchParameter").getNumItems(), 0);
}

TEST_F (MenuFixture, ControlMenuMidiAndLearnRows)
{
    auto& map = processor.platform.midiLearn();
    map.startLearn ("aOutput");
    auto r = rows (editor->buildControlMenu ("aOutput"));
    EXPECT_TRUE (r.contains ("Cancel MIDI learn"));

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 0);
    map.handleMidi (midi);
    map.applyPending();
    ASSERT_EQ (map.ccForParam ("aOutput"), 7);
    r = rows (editor->buildControlMenu ("aOutput"));
    EXPECT_TRUE (r.contains ("MIDI learn (now CC 7)"));
    EXPECT_TRUE (r.contains ("Clear MIDI (CC 7)"));

    // LEARN row follows LEARN's state, and its action toggles it.
    processor.startLearn();
    const auto menu = editor->buildControlMenu ("bInput");
    const auto* cancel = findRow (menu, "Cancel LEARN");
    ASSERT_NE (cancel, nullptr);
    cancel->action();
    EXPECT_EQ (processor.learn.state(), trelm::LevelLearn::idle);
}

TEST_F (MenuFixture, RowsChosenAfterTheEditorIsGoneDoNothing)
{
    const auto controlMenu = editor->buildControlMenu ("aThd");
    const auto mainMenu = editor->buildMainMenu();
    const auto* on = findRow (controlMenu, "On");
    const auto* drive = findRow (mainMenu, "Drive lock");
    ASSERT_NE (on, nullptr);
    ASSERT_NE (drive, nullptr);
    const float driveBefore = plain ("driveLock");

    editor.reset();
    on->action();
    drive->action();
    EXPECT_EQ (plain ("aThd"), 0.0f);
    EXPECT_EQ (plain ("driveLock"), driveBefore);
}

TEST_F (MenuFixture, CopySetIsOneUndoStepTouchingOnlyDifferingParameters)
{
    setPlain ("stereo", 1); // L/R
    processor.platform.commitGesture();
    setPlain ("aInput", 6.0f);
    setPlain ("aMix", 40.0f);
    processor.platform.commitGesture();
    const float bInputBefore = plain ("bInput"), bMixBefore = plain ("bMix");
    pumpMessages (20);

    trelm::test::GestureLog gestures (processor);
    editor->copySet (0, 1);
    EXPECT_FLOAT_EQ (plain ("bInput"), 6.0f);
    EXPECT_FLOAT_EQ (plain ("bMix"), 40.0f);
    EXPECT_EQ (gestures.begun ("bOutput"), 0) << "equal values are left alone";
    EXPECT_EQ (gestures.begun ("aInput"), 0);
    EXPECT_TRUE (gestures.balanced());

    processor.platform.undo();
    EXPECT_FLOAT_EQ (plain ("bInput"), bInputBefore);
    EXPECT_FLOAT_EQ (plain ("bMix"), bMixBefore) << "one undo takes the whole copy back";
    EXPECT_FLOAT_EQ (plain ("aInput"), 6.0f);

    // Identical sets: nothing changes, nothing is told to the host.
    trelm::test::GestureLog none (processor);
    editor->copySet (1, 1);
    processor.platform.redo();
    trelm::test::GestureLog again (processor);
    editor->copySet (0, 1);
    EXPECT_EQ (again.total(), 0);
}

/** The process's checker as a check that found an update leaves it, for the scope's life. */
struct AvailableUpdate
{
    explicit AvailableUpdate (const char* download = "https://www.example.com/trelm-9.9.9.zip")
    {
        info.latest = "9.9.9";
        info.download = download;
        info.notes.add ("Faster meters");
        checker().setResultForTesting (orvu::online::UpdateChecker::available, info);
    }
    ~AvailableUpdate() { checker().setResultForTesting (orvu::online::UpdateChecker::notChecked, {}); }
    static orvu::online::UpdateChecker& checker() { return orvu::online::UpdateChecker::instance(); }
    orvu::online::UpdateInfo info;
};

TEST_F (MenuFixture, MainMenuAsAWhole)
{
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
    int defaultSize = 0;
    for (const bool update : { false, true })
    {
        SCOPED_TRACE (update ? "update available" : "default");
        std::optional<AvailableUpdate> available;
        auto expected = common;
        if (update)
        {
            available.emplace();
            expected.insert (0, utf8 ("Update available: 9.9.9\xe2\x80\xa6"));
        }
        const auto r = rows (editor->buildMainMenu());
        for (int i = 0; i < expected.size(); ++i)
            EXPECT_EQ (r[i], expected[i]) << i;
        if (update)
            EXPECT_EQ (r.size(), defaultSize + 1) << "the update row is the only difference";
        else
            defaultSize = r.size();
        EXPECT_EQ (r[r.size() - 1], "About TRELM LIMITER | v1.0.1");
        EXPECT_TRUE (r.contains ("SC bell (set 1) | " + processor.apvts.getParameter ("aScBell")->getCurrentValueAsText()));
        EXPECT_TRUE (r.contains ("MIDI learn"));
    }

    // Not on Link: both copy rows are enabled; set 2 shown on M/S gives the set 2 sidechain rows.
    setPlain ("stereo", 2);
    processor.editSet = 1;
    const auto m = rows (editor->buildMainMenu());
    EXPECT_TRUE (m.contains (utf8 ("Copy set 1 \xe2\x86\x92 2")));
    EXPECT_TRUE (m.contains ("SC low-pass (set 2) | " + processor.apvts.getParameter ("bScLpf")->getCurrentValueAsText()));
}

TEST_F (MenuFixture, UiSizeSubMenu)
{
    editor->setSize (1280, 533); // the corner grip: 133 %
    const auto menu = editor->buildMainMenu();
    const auto* size = findRow (menu, "UI size");
    ASSERT_NE (size, nullptr);
    EXPECT_TRUE (orvu::menus::rightText (*size).startsWith ("133 %"));
    ASSERT_NE (size->subMenu, nullptr);
    const auto sub = rows (*size->subMenu);
    EXPECT_EQ (sub, juce::StringArray ({ "75 %", "100 %", "125 %", "150 %", "175 %", "200 %" }));

    const auto* big = findRow (*size->subMenu, "150 %");
    big->action();
    EXPECT_EQ (editor->getWidth(), 1440);
    EXPECT_FLOAT_EQ (processor.platform.getUiScale(), 1.5f);
}

TEST_F (MenuFixture, MenusOpenOnScreenAndGoWithTheEditor)
{
    editor->setVisible (true);
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->toFront (true);
    // A menu closes at once while the process is not in front.
    for (int i = 0; i < 100 && ! juce::Process::isForegroundProcess(); ++i)
        pumpMessages (20);
    if (! juce::Process::isForegroundProcess())
        GTEST_SKIP() << "another program on the display holds the focus; a menu would close at once";
    editor->showMainMenu (false);
    pumpMessages (150);
    if (orvu::liveMenuTipWindows() != 1)
        GTEST_SKIP() << "the menu lost the focus to another program on the display and closed";
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (100);
    editor->showControlMenu ("aMix");
    pumpMessages (150);
    if (orvu::liveMenuTipWindows() != 1)
        GTEST_SKIP() << "the menu lost the focus to another program on the display and closed";
    editor.reset(); // the menu draws with the editor's looks: it must go with it
    pumpMessages (150);
    EXPECT_EQ (orvu::liveMenuTipWindows(), 0);
}

TEST_F (MenuFixture, SetupSummaryNamesTheSession)
{
    const auto summary = trelm::ui::setupSummary (processor);
    const auto lines = juce::StringArray::fromLines (summary);
    EXPECT_EQ (lines.size(), 6 + 1 + 2);
    EXPECT_TRUE (lines[6].startsWith ("Setup: OS ")) << lines[6];
    EXPECT_TRUE (lines[6].contains (", stereo " + processor.apvts.getParameter ("stereo")->getCurrentValueAsText()));
    EXPECT_FALSE (summary.endsWith ("\n"));

    const auto menu = editor->buildMainMenu();
    const auto* copy = findRow (menu, "Copy system info");
    ASSERT_NE (copy, nullptr);
    copy->action();
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), summary);
}
/** Records every program start instead of running it. */
struct LaunchLog
{
    LaunchLog()
    {
        before = orvu::launch::setLauncherForTesting ([this] (const juce::StringArray& args) {
            calls.add (args.joinIntoString ("\n"));
            return true;
        });
    }
    ~LaunchLog() { orvu::launch::setLauncherForTesting (before); }
    juce::StringArray calls;
    orvu::launch::Launcher before;
};

TEST_F (MenuFixture, FolderRowsOpenThroughTheOpenerWithoutAShell)
{
    const struct
    {
        const char* row;
        juce::File folder;
    } cases[] = {
        { "Open presets folder", trelm::presets::userPresetFolder() },
        { "Open log folder", orvu::log::folder() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.row);
        LaunchLog launches;
        const auto menu = editor->buildMainMenu();
        const auto* row = findRow (menu, c.row);
        ASSERT_NE (row, nullptr);
        row->action();
        EXPECT_TRUE (c.folder.isDirectory()) << "a missing folder is made first";
        ASSERT_EQ (launches.calls.size(), 1);
        EXPECT_EQ (launches.calls[0], "xdg-open\n" + c.folder.getFullPathName()) << "the path is one argument, no shell";
    }
}

TEST_F (MenuFixture, SettingRowsToggleTheirSettingBothWays)
{
    const struct
    {
        const char* row;
        const char* key;
    } cases[] = {
        { "Show hidden presets", orvu::settings::keys::showHiddenPresets },
        { "Keep preset list open", orvu::settings::keys::presetKeepOpen },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.row);
        for (const bool expected : { true, false })
        {
            const auto menu = editor->buildMainMenu();
            const auto* row = findRow (menu, c.row);
            ASSERT_NE (row, nullptr);
            EXPECT_EQ (orvu::menus::rightText (*row), expected ? "OFF" : "ON");
            row->action();
            EXPECT_EQ (orvu::settings::file().getBoolValue (c.key, ! expected), expected);
        }
    }
    // Each row touches only its own setting.
    EXPECT_FALSE (orvu::settings::file().getBoolValue (orvu::settings::keys::showHiddenPresets, false));
    EXPECT_FALSE (orvu::settings::file().getBoolValue (orvu::settings::keys::presetKeepOpen, false));
}

TEST_F (MenuFixture, CheckNowAsksAndAnswersWithANotice)
{
    // The feed address is a closed local port: the check fails at once, without the network.
    const auto menu = editor->buildMainMenu();
    const auto* row = findRow (menu, "Check now");
    ASSERT_NE (row, nullptr);
    auto& checker = orvu::online::UpdateChecker::instance();
    auto& link = editor->getEditorLink();
    juce::StringArray answers;
    link.onUpdateMessage = [&answers, shown = link.onUpdateMessage] (const juce::String& text) {
        answers.add (text);
        shown (text);
    };
    row->action();
    EXPECT_TRUE (link.manualCheckPending);
    for (int i = 0; i < 250 && modalAlert() == nullptr; ++i)
        pumpMessages (20);
    ASSERT_NE (modalAlert(), nullptr) << "a check the user asked for always answers";
    EXPECT_EQ (modalAlert()->getName(), "TRELM LIMITER");
    EXPECT_EQ (checker.getState(), orvu::online::UpdateChecker::failed);
    EXPECT_EQ (answers, juce::StringArray (orvu::online::updateStatusText (orvu::online::UpdateChecker::failed)));
    EXPECT_FALSE (editor->getEditorLink().manualCheckPending);
    closeAlert();
}

TEST_F (MenuFixture, MidiSubMenuWithMappings)
{
    auto& map = processor.platform.midiLearn();
    const auto learnCc = [&] (const juce::String& id, int cc) {
        map.startLearn (id);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, cc, 64), 0);
        map.handleMidi (midi);
        map.applyPending();
        ASSERT_EQ (map.ccForParam (id), cc);
    };
    const auto nameOf = [&] (const char* id) { return processor.apvts.getParameter (id)->getName (32); };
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
        const juce::StringArray empty { "Learn", "---", "No mappings yet | Right-click a control (off)", "---", "Clear all (off)" };
        EXPECT_EQ (rows (*row->subMenu), empty);
    }

    learnCc ("bOutput", 11);
    learnCc ("aOutput", 7);
    map.startLearn ("aMix");
    {
        const auto main = editor->buildMainMenu();
        const auto* row = midiRow (main);
        EXPECT_TRUE (rows (main).contains ("MIDI learn | 2 CC"));
        const auto sub = rows (*row->subMenu);
        const juce::StringArray expected { "Learn", "Cancel learn | " + nameOf ("aMix"), "---", "Forget CC 7  " + nameOf ("aOutput"),
                                            "Forget CC 11  " + nameOf ("bOutput"), "---", "Clear all" };
        EXPECT_EQ (sub, expected);
        const auto learn = rows (*findRow (*row->subMenu, "Learn")->subMenu);
        EXPECT_TRUE (learn.contains (nameOf ("aOutput") + " | CC 7"));
        EXPECT_TRUE (learn.contains (nameOf ("bOutput") + " | CC 11"));
        EXPECT_TRUE (learn.contains (nameOf ("aMix") + " [x]")) << "the control waiting for a controller is ticked";

        findRow (*row->subMenu, "Cancel learn")->action();
        EXPECT_TRUE (map.learnParamId().isEmpty());
        findRow (*row->subMenu, "Forget CC 7  " + nameOf ("aOutput"))->action();
        EXPECT_EQ (map.ccForParam ("aOutput"), -1);
        EXPECT_EQ (map.ccForParam ("bOutput"), 11) << "forget takes only its own row";
    }
    {
        const auto main = editor->buildMainMenu();
        const auto* row = midiRow (main);
        findRow (*row->subMenu, "Clear all")->action();
        EXPECT_TRUE (map.mappings().empty());
    }
}

juce::StringArray buttonsOf (const juce::AlertWindow& alert)
{
    juce::StringArray buttons;
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            buttons.add (button->getButtonText());
    return buttons;
}

TEST_F (MenuFixture, AnAvailableUpdateOpensTheAlert)
{
    const struct
    {
        const char* download;
        juce::StringArray buttons;
    } links[] = {
        { "https://www.example.com/trelm-9.9.9.zip", { "DOWNLOAD", "LATER" } },
        { "http://www.example.com/trelm-9.9.9.zip", { "LATER" } }, // no plain-http download button
    };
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
             EXPECT_EQ (bar.getBadge(), "UPDATE 9.9.9");
             const auto at = orvu::TopBar::badgeBounds (bar.getBadge()).getCentre();
             static_cast<juce::Component&> (bar).mouseUp (trelm::test::mouseEvent (bar, at, at, 0));
         } },
        { "answer to Check now", [] (TrelmEditor& e) {
             e.getEditorLink().manualCheckPending = true;
             AvailableUpdate::checker().sendChangeMessage();
         } },
    };
    for (const auto& link : links)
        for (const auto& route : routes)
        {
            SCOPED_TRACE (juce::String (route.route) + ", " + link.download);
            AvailableUpdate update (link.download);
            route.open (*editor);
            pumpMessages (50);
            auto* alert = modalAlert();
            ASSERT_NE (alert, nullptr);
            EXPECT_EQ (alert->getName(), "Update available");
            EXPECT_EQ (buttonsOf (*alert), link.buttons);
            closeAlert();
            EXPECT_EQ (modalAlert(), nullptr);
        }

    // Without an update the badge is empty and opens nothing.
    editor->refreshTopBar();
    EXPECT_TRUE (editor->getTopBar().getBadge().isEmpty());
    editor->onBadgeClick();
    pumpMessages (30);
    EXPECT_EQ (modalAlert(), nullptr);
}
} // namespace
