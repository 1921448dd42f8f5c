/*
 * Fills the preset browser's callback record for this product and supplies its two helpers: chip
 * colours by mode tag, and the refusal text for a store result. The item list and every list
 * lookup are lambdas that read the catalogue, the store or the settings afresh on each call. The
 * categories, the Quick Start flag and the column title are copied once, when the record is built.
 * Rename and delete go through the processor's platform and report a refusal through notify. The
 * editor adds its own members afterwards.
 */
#include "editor/PresetCallbacks.h"

#include "core/TrelmProcessor.h"
#include "editor/PresetCatalogue.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetLists.h"
#include "presets/PresetStore.h"
#include "services/Launch.h"

namespace trelm::ui
{
orvu::PresetBrowserModel::ChipLook chipLookFor (const juce::String& chip)
{
    struct Entry
    {
        const char* chip;
        juce::uint32 fill, text;
    };

    // The match is exact and case-sensitive. There is no row for "LIMIT", so that tag and any
    // unknown tag take the fallback colours below.
    static constexpr Entry table[] = { { "GENTLE", 0xff48665a, 0xffeef1e8 },
                                       { "COMP 1", 0xffc7ae80, 0xff2b2116 },
                                       { "COMP 2", 0xffe4a43c, 0xff241a0c },
                                       { "THD", 0xff3a3d44, 0xffeadfc6 } };

    for (const auto& e : table)
        if (chip == e.chip)
            return { juce::Colour (e.fill), juce::Colour (e.text) };

    return { juce::Colour (0xff8c2a22), juce::Colour (0xfff3e8d4) };
}

juce::String refusalNotice (presets::SaveResult result, const juce::String& name, const juce::String& writeFailedText)
{
    // The exists text quotes the name it is given, so callers pass the sanitised form. A saved
    // result falls out of the switch and gives an empty string.
    switch (result)
    {
        case presets::SaveResult::badName: return "Please give the preset a name a file can have.";
        case presets::SaveResult::nameTooLong: return "Please give the preset a shorter name.";
        case presets::SaveResult::exists: return "A preset named \"" + name + "\" exists.";
        case presets::SaveResult::writeFailed: return writeFailedText;
        case presets::SaveResult::saved: break;
    }
    return {};
}

orvu::PresetBrowserModel::Callbacks presetCallbacks (TrelmProcessor& processor, std::function<void (const juce::String&)> notify)
{
    using Item = orvu::PresetBrowserModel::Item;
    orvu::PresetBrowserModel::Callbacks c;

    // The list is rebuilt on every call, so a refresh sees new, deleted or renamed files and a
    // changed hidden list.
    c.items = [&processor] { return makeBrowserItems (collectPresets (processor.apvts)); };
    c.categories = presets::factoryCategories();
    // The Quick Start flag is decided here, once. It does not follow later changes to that list
    // while this record lives.
    c.showQuickStart = ! presets::quickStartPresets().empty();
    c.chipColumnTitle = "MODE";
    c.chipLook = [] (const Item& item) { return chipLookFor (item.chip); };
    c.favourites = [] { return presets::favourites(); };
    c.setFavourite = [] (const juce::String& key, bool favourite) { presets::setFavourite (key, favourite); };
    c.renameItem = [&processor, notify] (const Item& item, const juce::String& newName) -> juce::String
    {
        // The store is given the raw text. The sanitised form is what the browser gets back on
        // success and what the exists notice quotes.
        const auto name = presets::sanitisePresetName (newName);
        const auto result = processor.platform.renameUserPreset (item.name, newName);
        if (result == presets::SaveResult::saved)
            return name;

        // Without notify a refusal is silent; the empty return alone marks that the rename did not
        // happen.
        if (notify)
            notify (refusalNotice (result, name, "The preset could not be renamed."));
        return {};
    };
    c.removeItem = [&processor, notify] (const Item& item)
    {
        if (processor.platform.deleteUserPreset (item.name))
            return true;

        // A file that is gone already needs no word: its row goes at the refresh.
        if (notify && presets::userPresetFile (item.name).exists())
            notify ("The preset could not be deleted.");
        return false;
    };
    // Opened without a shell: a folder name may hold quotes or "$(...)". On Linux the file's folder opens.
    c.showInFolder = [] (const Item& item) { orvu::launch::revealFile (presets::userPresetFile (item.name)); };
    c.currentKey = [&processor]
    {
        const auto identity = processor.platform.currentIdentity();
        // A file preset is in no list.
        return identity.kind == PresetKind::file ? juce::String() : presets::presetKey (identity.kind == PresetKind::user, identity.name);
    };
    c.setHidden = [] (const Item& item, bool hide) { presets::setHidden (item.name, hide); };
    c.recent = [] { return presets::recentPresets(); };
    return c;
}
} // namespace trelm::ui
