// The editor's preset dialogs on real files in a temporary home, with their alerts answered by key.
#include "editor/TrelmEditor.h"
#include "tests/ui/EditorTestKit.h"
#include "tests/ui/PanelFixture.h"
#include "tests/unit/DiskFaults.h"
#include "tests/unit/TempHome.h"

#include "core/TrelmProcessor.h"
#include "core/FormatLimits.h"
#include "presets/PresetStore.h"
#include "services/Settings.h"

namespace
{
using trelm::test::answerAlert;
using trelm::test::currentAlert;
using trelm::test::pumpMessages;

/** Waits for an alert to show and returns its text (title and button texts). */
juce::String alertText()
{
    // A null alert means none showed; the result reads as title then buttons, e.g. "TRELM LIMITER
    // | OK".
    auto* alert = trelm::test::waitForAlert();
    if (alert == nullptr)
        return {};
    juce::StringArray parts { alert->getName() };
    parts.addArray (trelm::test::alertButtons (*alert));
    return parts.joinIntoString (" | ");
}

// As the tests use them, Return takes the default answer, REPLACE or OK, and Escape cancels.
const juce::KeyPress returnKey (juce::KeyPress::returnKey);
const juce::KeyPress escapeKey (juce::KeyPress::escapeKey);

struct DialogFixture : trelm::test::EditorTest
{
    // Each test gets a fresh editor and an empty exports folder under the temporary home.
    DialogFixture()
    {
        editor = open();
        folder.createDirectory();
    }
    ~DialogFixture() override
    {
        // The editor, with any dialog it holds, goes before the folder it may be writing into is
        // deleted.
        editor.reset();
        folder.deleteRecursively();
    }

    std::unique_ptr<TrelmEditor> editor;
    juce::File folder = home.path().getChildFile ("exports");
};

// The extension is appended unless the name already ends in it, in either case; "Song v1.2" keeps
// ".2" as part of its name, and "mix.txt" becomes "mix.txt.trelm".
TEST (PresetFileTarget, AppendsTheExtension)
{
    const juce::File dir ("/tmp/x");
    EXPECT_EQ (trelm::ui::presetFileTarget (dir.getChildFile ("Song v1.2")), dir.getChildFile ("Song v1.2.trelm"));
    EXPECT_EQ (trelm::ui::presetFileTarget (dir.getChildFile ("Song")), dir.getChildFile ("Song.trelm"));
    EXPECT_EQ (trelm::ui::presetFileTarget (dir.getChildFile ("Song.trelm")), dir.getChildFile ("Song.trelm"));
    EXPECT_EQ (trelm::ui::presetFileTarget (dir.getChildFile ("Song.TRELM")), dir.getChildFile ("Song.TRELM"));
    EXPECT_EQ (trelm::ui::presetFileTarget (dir.getChildFile ("mix.txt")), dir.getChildFile ("mix.txt.trelm"));
}

TEST_F (DialogFixture, SavingAFileNeverOverwritesWithoutAsking)
{
    // "Song v1.2" must not become "Song v1.trelm", which exists and was never shown in a warning.
    const auto other = folder.getChildFile ("Song v1.trelm");
    other.replaceWithText ("keep me");
    // The target "Song v1.2.trelm" does not exist yet, so the write goes ahead without an alert
    // and the existing "Song v1.trelm" is left alone; the pumped messages let the write finish.
    editor->writePresetFileTo (folder.getChildFile ("Song v1.2"));
    pumpMessages (20);
    EXPECT_EQ (other.loadFileAsString(), "keep me");
    const auto written = folder.getChildFile ("Song v1.2.trelm");
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_TRUE (trelm::presets::readPresetFile (written).has_value());

    // Now "Song v1.2.trelm" exists: the dialog warned about "Song v1.2" only, so ask first.
    written.replaceWithText ("older");
    // Now the extended target exists, so a REPLACE / CANCEL alert comes first; Escape leaves the
    // old text, and in the next round Return replaces it with a readable preset.
    editor->writePresetFileTo (folder.getChildFile ("Song v1.2"));
    EXPECT_TRUE (alertText().contains ("REPLACE | CANCEL"));
    answerAlert (escapeKey);
    EXPECT_EQ (written.loadFileAsString(), "older");

    editor->writePresetFileTo (folder.getChildFile ("Song v1.2"));
    ASSERT_TRUE (alertText().isNotEmpty());
    answerAlert (returnKey);
    EXPECT_TRUE (trelm::presets::readPresetFile (written).has_value());
}

TEST_F (DialogFixture, LoadingANonPresetFileSaysSo)
{
    // The extension is right but the content is not a preset: a notice with a title and a single
    // OK.
    const auto fake = folder.getChildFile ("notes.trelm");
    fake.replaceWithText ("just text");
    editor->loadPresetFileFrom (fake);
    const auto alert = alertText();
    EXPECT_TRUE (alert.startsWith ("TRELM LIMITER | OK")) << alert;
    answerAlert (returnKey);

    // An empty File stands for a cancelled dialog: no alert follows.
    editor->loadPresetFileFrom (juce::File()); // a cancelled dialog
    pumpMessages (20);
    EXPECT_EQ (currentAlert(), nullptr);
}

TEST_F (DialogFixture, SaveAsAsksBeforeReplacingAndRefusesBadNames)
{
    trelm::presets::PresetInfo info;
    info.description = "first";
    // Saves a user preset named Kick, which also becomes the platform's current preset.
    editor->saveAsWith ("Kick", info, false);
    pumpMessages (20);
    const auto file = trelm::presets::userPresetFile ("Kick");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (processor.platform.currentName(), "Kick");

    info.description = "second";
    editor->saveAsWith ("Kick", info, false);
    EXPECT_TRUE (alertText().contains ("Save preset | REPLACE | CANCEL"));
    answerAlert (escapeKey);
    EXPECT_EQ (trelm::presets::readPresetFile (file)->info.description, "first");

    editor->saveAsWith ("Kick", info, false);
    ASSERT_TRUE (alertText().isNotEmpty());
    answerAlert (returnKey);
    EXPECT_EQ (trelm::presets::readPresetFile (file)->info.description, "second");

    // "con" is refused with a notice, not a replace prompt.
    editor->saveAsWith ("con", info, false);
    EXPECT_TRUE (alertText().startsWith ("TRELM LIMITER | OK"));
    answerAlert (escapeKey);

    // SAVE on the current user preset re-saves it and keeps its text.
    editor->saveCurrentUserPreset();
    pumpMessages (20);
    EXPECT_EQ (currentAlert(), nullptr);
    EXPECT_EQ (trelm::presets::readPresetFile (file)->info.description, "second");
}

TEST_F (DialogFixture, NoticeAnswersOkReturnAndEscape)
{
    // Both keys close the same notice.
    for (const auto& key : { returnKey, escapeKey })
    {
        editor->showNotice ("Something to read.");
        EXPECT_EQ (alertText(), "TRELM LIMITER | OK");
        answerAlert (key);
        EXPECT_EQ (currentAlert(), nullptr);
    }
}
} // namespace

namespace
{
// Returns the first browser item that matches the user flag, with an empty name matching any item
// and factory rows named "Default" skipped.
std::optional<orvu::PresetBrowser::Item> row (TrelmEditor& editor, bool user, const juce::String& name)
{
    for (const auto& item : editor.getBrowser()->getModel().allItems())
        if (item.isUser() == user && (name.isEmpty() || item.name == name) && (user || item.name != "Default"))
            return item;
    return std::nullopt;
}

TEST_F (DialogFixture, BrowserLoadsThroughThePlatformAndCloses)
{
    editor->saveAsWith ("Snare", {}, false);
    // Factory preset 0 is expected to be Default, so the browser's load can be seen to change the
    // current preset.
    processor.platform.loadFactory (0, false);
    ASSERT_EQ (processor.platform.currentName(), "Default");

    editor->showPresetBrowser (true);
    ASSERT_NE (editor->getBrowser(), nullptr);
    const auto snare = row (*editor, true, "Snare");
    ASSERT_TRUE (snare.has_value());
    // The load is immediate, while the browser's close is posted and happens only once messages
    // are pumped.
    editor->getBrowser()->getModel().activate (*snare);
    EXPECT_EQ (processor.platform.currentName(), "Snare");
    EXPECT_EQ (processor.platform.currentKind(), trelm::PresetKind::user);
    EXPECT_NE (editor->getBrowser(), nullptr) << "the close waits until the browser has returned";
    pumpMessages (50);
    EXPECT_EQ (editor->getBrowser(), nullptr);

    // Keep open: a factory row loads and the browser stays; the choice is the per-user setting.
    editor->showPresetBrowser (true);
    auto& model = editor->getBrowser()->getModel();
    // Keep-open is written to the per-user settings file, and with it on, a factory row loads
    // while the browser stays.
    model.callbacks().setKeepOpen (true);
    EXPECT_TRUE (orvu::settings::file().getBoolValue (orvu::settings::keys::presetKeepOpen, false));
    const auto factory = row (*editor, false, {});
    ASSERT_TRUE (factory.has_value());
    model.activate (*factory);
    pumpMessages (50);
    EXPECT_EQ (processor.platform.currentName(), factory->name);
    EXPECT_EQ (processor.platform.currentKind(), trelm::PresetKind::factory);
    ASSERT_NE (editor->getBrowser(), nullptr);

    // Rows the tables no longer hold load nothing.
    auto gone = *factory;
    gone.name = "No such preset";
    model.callbacks().load (gone);
    auto unnamed = *snare;
    unnamed.name = {};
    model.callbacks().load (unnamed);
    EXPECT_EQ (processor.platform.currentName(), factory->name);
}

/** The message of the alert in front, once one shows ("" when none does). */
juce::String noticeMessage()
{
    auto* alert = trelm::test::waitForAlert();
    // The part of the description after its first ". " is taken as the message; "" when no alert
    // shows.
    return alert == nullptr ? juce::String() : alert->getDescription().fromFirstOccurrenceOf (". ", false, false);
}

// What fails in the browser and on the info card is told, not dropped.
TEST_F (DialogFixture, FailuresInTheBrowserAndOnTheInfoCardAreTold)
{
    editor->saveAsWith ("Vox", {}, false);
    editor->showPresetBrowser (true);
    ASSERT_NE (editor->getBrowser(), nullptr);
    auto& model = editor->getBrowser()->getModel();
    const auto vox = row (*editor, true, "Vox");
    ASSERT_TRUE (vox.has_value());
    // Each case runs an action, optionally with the user preset folder made read-only, and must
    // show its own notice while Vox stays listed.
    struct Case
    {
        const char* label;
        bool readOnly;
        std::function<void()> act;
        const char* notice;
    };
    const Case cases[] = {
        { "rename to a device name", false, [&] { model.renameConfirmed (*vox, "CON"); },
          "Please give the preset a name a file can have." },
        { "delete on a read-only disk", true, [&] { model.removeConfirmed (*vox); }, "The preset could not be deleted." },
        { "info on a read-only disk", true, [&] { editor->applyEditedMeta ("Vox", { "Vox", "Vocals", {}, "bright" }); },
          "The preset file could not be written." },
        { "info that would not read back", false,
          [&] { editor->applyEditedMeta ("Vox", { "Vox", "Vocals", {}, juce::String::repeatedString ("<", 70000) }); },
          "The preset file could not be written." },
        { "save as with a name too long for a file", false,
          [&] { editor->saveAsWith (juce::String::repeatedString (juce::String::fromUTF8 ("\xe6\x97\xa5"), 79), {}, false); },
          "Please give the preset a shorter name." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        {
            // The read-only fault lives only inside this block, so it is lifted before the notice
            // is read and answered.
            std::optional<trelm::test::ReadOnlyFolder> fault;
            if (c.readOnly)
                fault.emplace (trelm::presets::userPresetFolder());
            c.act();
        }
        EXPECT_EQ (noticeMessage(), c.notice);
        answerAlert (returnKey);
        EXPECT_TRUE (row (*editor, true, "Vox").has_value());
    }
    // Vox's description is still empty after every case, so no failed action wrote to it.
    EXPECT_EQ (trelm::presets::readPresetFile (trelm::presets::userPresetFile ("Vox"))->info.description, "");
}

TEST_F (DialogFixture, SaveAsAndEditCardsWriteUserPresets)
{
    // SAVE on a factory preset opens the card with the current name.
    editor->saveCurrentUserPreset();
    // SAVE while a factory preset is current opens the info card, with "My preset" as an editable
    // name.
    auto* plate = editor->getMetaPlate();
    ASSERT_NE (plate, nullptr);
    EXPECT_EQ (plate->getNameBox().getText(), "My preset");
    EXPECT_TRUE (plate->getModel().isNameEditable());
    EXPECT_EQ (plate->getModel().options().categories,
               juce::StringArray ({ "User", "Drums", "Vocals", "Bass", "Instruments", "Bus", "Mastering", "Color" }));
    // Tags are lower-cased, stripped of '#' and spaces, and de-duplicated in first-seen order:
    // "#Punch, AIR , punch" gives punch, air.
    EXPECT_EQ (plate->getModel().normalise ("#Punch, AIR , punch"), juce::StringArray ({ "punch", "air" }));

    plate->getNameBox().setText ("Vox Bus");
    plate->getDescriptionBox().setText ("warm");
    // Saving closes the card once messages are pumped, writes the file and makes Vox Bus the
    // current user preset.
    plate->save();
    pumpMessages (30);
    EXPECT_EQ (editor->getMetaPlate(), nullptr);
    const auto file = trelm::presets::userPresetFile ("Vox Bus");
    ASSERT_TRUE (trelm::presets::readPresetFile (file).has_value());
    EXPECT_EQ (trelm::presets::readPresetFile (file)->info.description, "warm");
    EXPECT_EQ (processor.platform.currentName(), "Vox Bus");
    EXPECT_EQ (processor.platform.currentKind(), trelm::PresetKind::user);

    // "Edit preset" from the browser's row: the name stays, the text is written, the browser re-reads.
    editor->showPresetBrowser (true);
    const auto vox = row (*editor, true, "Vox Bus");
    ASSERT_TRUE (vox.has_value());
    // Opened from a browser row, the card's name is fixed: the typed "Renamed" is ignored, the
    // description goes into the existing file, and the open browser shows it.
    editor->getBrowser()->getModel().callbacks().editMeta (*vox);
    plate = editor->getMetaPlate();
    ASSERT_NE (plate, nullptr);
    EXPECT_FALSE (plate->getModel().isNameEditable());
    plate->getNameBox().setText ("Renamed");
    plate->getDescriptionBox().setText ("bright");
    plate->save();
    pumpMessages (30);
    EXPECT_EQ (trelm::presets::readPresetFile (file)->info.description, "bright");
    EXPECT_FALSE (trelm::presets::userPresetFile ("Renamed").exists());
    ASSERT_NE (editor->getBrowser(), nullptr);
    EXPECT_EQ (row (*editor, true, "Vox Bus")->description, "bright");

    // A user preset file that is not a preset opens no card.
    trelm::presets::userPresetFile ("Broken").replaceWithText ("junk");
    // A user preset file that does not read as a preset opens no card.
    editor->showEditMeta ("Broken");
    EXPECT_EQ (editor->getMetaPlate(), nullptr);

    // SAVE on a user preset whose file vanished opens the card instead of writing.
    file.deleteFile();
    // With the current preset's file deleted, SAVE opens the card with the current name instead of
    // writing the file again.
    editor->saveCurrentUserPreset();
    plate = editor->getMetaPlate();
    ASSERT_NE (plate, nullptr);
    EXPECT_EQ (plate->getNameBox().getText(), "Vox Bus");
    EXPECT_FALSE (file.exists());

    // A card whose editor goes goes with it and saves nothing.
    plate->getNameBox().setText ("Late");
    // Destroying the editor with the card open takes the card too, and nothing is saved under the
    // typed name.
    editor.reset();
    pumpMessages (30);
    EXPECT_FALSE (trelm::presets::userPresetFile ("Late").exists());
}
// The info card's description is limited where it is typed to what a preset file holds, so an
// edited preset is written and still reads.
TEST_F (DialogFixture, TheDescriptionTypedFitsThePresetFile)
{
    editor->saveAsWith ("Vox", {}, false);
    editor->showEditMeta ("Vox");
    auto* plate = editor->getMetaPlate();
    ASSERT_NE (plate, nullptr);
    plate->getDescriptionBox().insertTextAtCaret (juce::String::repeatedString ("<", 70000));
    // The box stops at presetDescriptionChars, so the saved file reads back; the same 70000
    // characters passed straight to applyEditedMeta above produce a notice instead.
    EXPECT_EQ (plate->getDescriptionBox().getText().length(), trelm::limits::presetDescriptionChars);
    plate->save();
    pumpMessages (30);
    EXPECT_EQ (trelm::test::currentAlert(), nullptr) << "no notice: the preset was written";
    const auto stored = trelm::presets::readPresetFile (trelm::presets::userPresetFile ("Vox"));
    ASSERT_TRUE (stored.has_value());
    EXPECT_EQ (stored->info.description, juce::String::repeatedString ("<", trelm::limits::presetDescriptionChars));
}

} // namespace
