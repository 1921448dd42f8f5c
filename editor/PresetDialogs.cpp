// The editor's preset dialogs: saving and re-saving user presets, preset files in any folder.
#include "editor/TrelmEditor.h"

#include "core/TrelmProcessor.h"
#include "editor/PresetCallbacks.h"
#include "kit/Dialogs.h"
#include "presets/FactoryPresets.h"
#include "core/FormatLimits.h"
#include "presets/PresetStore.h"
#include "services/FileAccess.h"

namespace
{
// Both file dialogs open here: in the user preset folder when it exists as a folder, otherwise in
// the documents folder.
juce::File startingFolder()
{
    const auto user = trelm::presets::userPresetFolder();
    return user.isDirectory() ? user : orvu::files::specialLocation (juce::File::userDocumentsDirectory);
}

// Shared by re-save and Save As, so a write failure reads the same from both.
const juce::String saveFailedText { "The preset could not be saved: the presets folder is not writable." };

// The cards lay out in 900 x 375 over the 960 x 400 view.
constexpr float plateScale = 16.0f / 15.0f;
} // namespace

orvu::PresetMetaPlate::Options trelm::ui::plateOptions()
{
    orvu::PresetMetaPlate::Options options;
    // "User" heads the category list, ahead of the factory categories. Typed tags pass through
    // parseTags, and the suggested tags are allFactoryTags.
    options.categories.add ("User");
    options.categories.addArray (trelm::presets::factoryCategories());
    options.normaliseTags = [] (const juce::String& text) { return trelm::presets::parseTags (text); };
    options.knownTags = trelm::presets::allFactoryTags();
    // What is typed must fit a preset file that reads back.
    options.maxDescriptionLength = trelm::limits::presetDescriptionChars;
    options.maxTagsLength = trelm::limits::presetTagsChars;
    return options;
}

juce::File trelm::ui::presetFileTarget (const juce::File& chosen)
{
    // A chosen name that already ends in .trelm, in any letter case, is kept. Any other name gets
    // the extension appended, so "Bus.txt" becomes "Bus.txt.trelm" rather than losing ".txt".
    if (chosen.getFileExtension().equalsIgnoreCase (".trelm"))
        return chosen;
    return juce::File (chosen.getFullPathName() + ".trelm");
}

void TrelmEditor::saveCurrentUserPreset()
{
    // Anything but a readable user preset gives badName: it is saved under a new name instead.
    switch (processor.platform.resaveCurrent())
    {
        // A successful re-save only refreshes the open browser. nameTooLong also opens Save As, so
        // the user can pick a name the store accepts.
        case trelm::presets::SaveResult::saved: refreshBrowser(); break;
        case trelm::presets::SaveResult::badName:
        case trelm::presets::SaveResult::nameTooLong: showSaveAs(); break;
        case trelm::presets::SaveResult::writeFailed: showNotice (saveFailedText); break;
        // The exists case is listed to complete the switch and does nothing.
        case trelm::presets::SaveResult::exists: break;
    }
}

void TrelmEditor::showSaveAs()
{
    // The plate opens pre-filled with the current preset's name and metadata.
    const auto record = processor.platform.buildPresetRecord();
    const orvu::PresetMetaPlate::Values values { record.name, record.info.category, record.info.tags,
                                                 record.info.description };
    // The plate may answer after the editor has closed. The SafePointer then yields null and the
    // answer is dropped; the same holds for every callback below.
    juce::Component::SafePointer<TrelmEditor> weak (this);
    metaPlate = orvu::showPresetMetaPlate (view, "Save preset", true, values, trelm::ui::plateOptions(),
                                           [weak] (const orvu::PresetMetaPlate::Values& v) {
                                               if (auto* e = weak.getComponent())
                                                   e->saveAsWith (v.name, { v.category, v.tags, v.description }, false);
                                           },
                                           plateScale);
}

void TrelmEditor::showEditMeta (const juce::String& name)
{
    const auto stored = trelm::presets::readPresetFile (trelm::presets::userPresetFile (name));
    // A file that no longer reads opens no plate and shows no notice.
    if (! stored.has_value())
        return;
    const orvu::PresetMetaPlate::Values values { name, stored->info.category, stored->info.tags, stored->info.description };
    juce::Component::SafePointer<TrelmEditor> weak (this);
    metaPlate = orvu::showPresetMetaPlate (view, "Edit preset", false, values, trelm::ui::plateOptions(),
                                           [weak, name] (const orvu::PresetMetaPlate::Values& v) {
                                               if (auto* e = weak.getComponent())
                                                   e->applyEditedMeta (name, v);
                                           },
                                           plateScale);
}

void TrelmEditor::applyEditedMeta (const juce::String& name, const orvu::PresetMetaPlate::Values& values)
{
    if (! processor.platform.writePresetInfo (name, { values.category, values.tags, values.description }))
        showNotice ("The preset file could not be written.");
    // The browser is refreshed even after a failed write, so it shows what the file now holds.
    refreshBrowser();
}

void TrelmEditor::saveAsWith (const juce::String& name, const trelm::presets::PresetInfo& info, bool overwrite)
{
    const auto result = processor.platform.saveUserPreset (name, info, overwrite);
    if (result == trelm::presets::SaveResult::saved)
    {
        refreshBrowser();
    }
    else if (result == trelm::presets::SaveResult::exists)
    {
        juce::Component::SafePointer<TrelmEditor> weak (this);
        // The question quotes the sanitised name, the one the store compared. REPLACE repeats this
        // save with overwrite true.
        orvu::askYesNo (this, &menuLook, "Save preset",
                        "A preset named \"" + trelm::presets::sanitisePresetName (name) + "\" exists. Replace it?",
                        "REPLACE", "CANCEL", [weak, name, info] {
                            if (auto* e = weak.getComponent())
                                e->saveAsWith (name, info, true);
                        });
    }
    else
    {
        // exists is handled above, so the empty name is never quoted here. writeFailed shows
        // saveFailedText, and the other refusals show their own text.
        showNotice (trelm::ui::refusalNotice (result, {}, saveFailedText));
    }
}

void TrelmEditor::savePresetFile()
{
    const auto folder = startingFolder();
    // The suggestion is the current preset name made legal as a file name, with the extension, in
    // the starting folder.
    const auto suggested = folder.getChildFile (juce::File::createLegalFileName (processor.platform.currentName()) + ".trelm");
    // The chooser is held in a member so it stays alive while the asynchronous dialog is open. A
    // new dialog replaces the previous chooser.
    fileChooser = std::make_unique<juce::FileChooser> ("Save preset file", suggested, "*.trelm");
    juce::Component::SafePointer<TrelmEditor> weak (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [weak] (const juce::FileChooser& chooser) {
                                  if (auto* e = weak.getComponent())
                                      e->writePresetFileTo (chooser.getResult());
                              });
}

void TrelmEditor::writePresetFileTo (const juce::File& chosen)
{
    // A cancelled dialog returns an empty File, and nothing is written.
    if (chosen == juce::File())
        return;

    const auto target = trelm::ui::presetFileTarget (chosen);
    // The dialog warned only about the file it showed; another one is replaced only when the user says so.
    if (target != chosen && target.exists())
    {
        juce::Component::SafePointer<TrelmEditor> weak (this);
        orvu::askYesNo (this, &menuLook, "Save preset file",
                        "A file named \"" + target.getFileName() + "\" exists. Replace it?", "REPLACE", "CANCEL", [weak, target] {
                            if (auto* e = weak.getComponent())
                                e->writePresetFile (target);
                        });
        return;
    }
    writePresetFile (target);
}

void TrelmEditor::writePresetFile (const juce::File& target)
{
    if (! processor.platform.saveToFile (target))
        showNotice ("The preset file could not be written.");
    // The file may lie in the user preset folder: the open browser re-reads either way.
    refreshBrowser();
}

void TrelmEditor::loadPresetFile()
{
    // Loading uses the same starting folder as saving, and only .trelm files are offered.
    fileChooser = std::make_unique<juce::FileChooser> ("Load preset file", startingFolder(), "*.trelm");
    juce::Component::SafePointer<TrelmEditor> weak (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [weak] (const juce::FileChooser& chooser) {
                                  if (auto* e = weak.getComponent())
                                      e->loadPresetFileFrom (chooser.getResult());
                              });
}

void TrelmEditor::loadPresetFileFrom (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;
    // Any false from loadPresetFile gets this same notice.
    if (! processor.platform.loadPresetFile (chosen))
        showNotice ("This is not a TRELM LIMITER preset file.");
}
