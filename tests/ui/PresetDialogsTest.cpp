// The editor's preset dialogs on real files in a temporary home, with their alerts answered by key.
#include "editor/TrelmEditor.h"
#include "tests/ui/EditorTestKit.h"
#include "tests/ui/PanelFixture.h"
#include "tests/unit/TempHome.h"

#include "core/TrelmProcessor.h"
#include "presets/PresetStore.h"
#include "services/Settings.h"

namespace
{
using trelm::test::pumpMessages;

juce::AlertWindow* currentAlert()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

/** Waits for an alert to show and returns its text (title, message and button texts). */
juce::String alertText()
{
    for (int i = 0; i < 50 && currentAlert() == nullptr; ++i)
        pumpMessages (10);
    auto* alert = currentAlert();
    if (alert == nullptr)
        return {};
    juce::StringArray parts { alert->getName() };
    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            parts.add (button->getButtonText());
    return parts.joinIntoString (" | ");
}

/** Answers the current alert with a key and waits until its callback has run. */
void answer (int key)
{
    auto* alert = currentAlert();
    ASSERT_NE (alert, nullptr);
    static_cast<juce::Component*> (alert)->keyPressed (juce::KeyPress (key));
    for (int i = 0; i < 50 && juce::Component::getCurrentlyModalComponent() != nullptr; ++i)
        pumpMessages (10);
    pumpMessages (30);
}

struct DialogFixture : ::testing::Test
{
    DialogFixture()
    {
        trelm::test::quietUpdateCheck();
        editor.reset (dynamic_cast<TrelmEditor*> (processor.createEditorIfNeeded()));
        folder.createDirectory();
    }
    ~DialogFixture() override
    {
        editor.reset();
        folder.deleteRecursively();
    }

    trelm::test::TempHome home;
    TrelmProcessor processor;
    std::unique_ptr<TrelmEditor> editor;
    juce::File folder = home.path().getChildFile ("exports");
};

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
    editor->writePresetFileTo (folder.getChildFile ("Song v1.2"));
    pumpMessages (20);
    EXPECT_EQ (other.loadFileAsString(), "keep me");
    const auto written = folder.getChildFile ("Song v1.2.trelm");
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_TRUE (trelm::presets::readPresetFile (written).has_value());

    // Now "Song v1.2.trelm" exists: the dialog warned about "Song v1.2" only, so ask first.
    written.replaceWithText ("older");
    editor->writePresetFileTo (folder.getChildFile ("Song v1.2"));
    EXPECT_TRUE (alertText().contains ("REPLACE | CANCEL"));
    answer (juce::KeyPress::escapeKey);
    EXPECT_EQ (written.loadFileAsString(), "older");

    editor->writePresetFileTo (folder.getChildFile ("Song v1.2"));
    ASSERT_TRUE (alertText().isNotEmpty());
    answer (juce::KeyPress::returnKey);
    EXPECT_TRUE (trelm::presets::readPresetFile (written).has_value());
}

TEST_F (DialogFixture, LoadingANonPresetFileSaysSo)
{
    const auto fake = folder.getChildFile ("notes.trelm");
    fake.replaceWithText ("just text");
    editor->loadPresetFileFrom (fake);
    const auto alert = alertText();
    EXPECT_TRUE (alert.startsWith ("TRELM LIMITER | OK")) << alert;
    answer (juce::KeyPress::returnKey);

    editor->loadPresetFileFrom (juce::File()); // a cancelled dialog
    pumpMessages (20);
    EXPECT_EQ (currentAlert(), nullptr);
}

TEST_F (DialogFixture, SaveAsAsksBeforeReplacingAndRefusesBadNames)
{
    trelm::presets::PresetInfo info;
    info.description = "first";
    editor->saveAsWith ("Kick", info, false);
    pumpMessages (20);
    const auto file = trelm::presets::userPresetFile ("Kick");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (processor.platform.currentName(), "Kick");

    info.description = "second";
    editor->saveAsWith ("Kick", info, false);
    EXPECT_TRUE (alertText().contains ("Save preset | REPLACE | CANCEL"));
    answer (juce::KeyPress::escapeKey);
    EXPECT_EQ (trelm::presets::readPresetFile (file)->info.description, "first");

    editor->saveAsWith ("Kick", info, false);
    ASSERT_TRUE (alertText().isNotEmpty());
    answer (juce::KeyPress::returnKey);
    EXPECT_EQ (trelm::presets::readPresetFile (file)->info.description, "second");

    editor->saveAsWith ("con", info, false);
    EXPECT_TRUE (alertText().startsWith ("TRELM LIMITER | OK"));
    answer (juce::KeyPress::escapeKey);

    // SAVE on the current user preset re-saves it and keeps its text.
    editor->saveCurrentUserPreset();
    pumpMessages (20);
    EXPECT_EQ (currentAlert(), nullptr);
    EXPECT_EQ (trelm::presets::readPresetFile (file)->info.description, "second");
}

TEST_F (DialogFixture, NoticeAnswersOkReturnAndEscape)
{
    for (const int key : { (int) juce::KeyPress::returnKey, (int) juce::KeyPress::escapeKey })
    {
        editor->showNotice ("Something to read.");
        EXPECT_EQ (alertText(), "TRELM LIMITER | OK");
        answer (key);
        EXPECT_EQ (currentAlert(), nullptr);
    }
}
} // namespace
