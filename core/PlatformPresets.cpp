// Preset loads, steps, saves and the host programs of the Platform.
#include "core/Platform.h"

#include "core/HostReports.h"

namespace trelm
{
// Captures nothing but the target and the restore generation it was chosen under, so applyTarget
// can tell whether a restore arrived in between. The second argument to perform is true only when
// at least one parameter of the preset differs from the current state.
void Platform::load (const Target& target, uint32_t generation)
{
    const int count = library.countDifferences (apvts, target.values);
    perform ([this, target, generation] { applyTarget (target, generation); }, count > 0);
}

// Starts from the current identity and replaces only its name and kind, so any other identity
// fields carry over. The values go through applyWithUndo under a step named, for example, "Preset:
// Warm Pad".
void Platform::applyPreset (const Target& target)
{
    auto identity = currentIdentity();
    identity.name = target.name;
    identity.kind = target.kind;
    applyWithUndo (target.values, identity, "Preset: " + target.name);
}

// Rejects an index outside the factory list, negative ones included, with false and no load. Row 0
// is never added to the recent list, even with remember set: loadFactory (0, true) loads it but
// records nothing.
bool Platform::loadFactory (int index, bool remember)
{
    const auto& rows = library.factoryPresets();
    if (index < 0 || index >= (int) rows.size())
        return false;

    const auto& row = rows[(size_t) index];
    load ({ library.factoryValues (row), row.name, PresetKind::factory }, restoreGeneration.load());

    if (remember && index > 0)
        library.addRecent (false, row.name);
    return true;
}

// If the name is not found and its index falls outside the list, loadFactory returns false.
bool Platform::loadFactoryByName (const juce::String& name)
{
    return loadFactory (library.indexOfFactoryPreset (name), true);
}

bool Platform::loadInitPreset()
{
    return loadFactory (0, false);
}

// A file in the user folder is always named after its file name. Any other file keeps its stored
// name, trimmed, unless that is empty. For example, user file "Pad.trelm" storing "Old" loads as
// "Pad". Only user presets are added to the recent list.
bool Platform::loadPresetFile (const juce::File& file)
{
    const auto preset = library.readPresetFile (file);
    if (! preset.has_value())
        return false;

    const bool user = library.isUserPresetFile (file);
    auto name = preset->name.trim(); // shown as read
    if (user || name.isEmpty())
        name = file.getFileNameWithoutExtension();

    load ({ preset->values, name, user ? PresetKind::user : PresetKind::file }, restoreGeneration.load());

    if (user)
        library.addRecent (true, name);
    return true;
}

// A default-constructed juce::File from userPresetFile counts as no file and yields false.
bool Platform::loadUserPreset (const juce::String& name)
{
    if (name.isEmpty())
        return false;
    const auto file = library.userPresetFile (name);
    return file != juce::File() && loadPresetFile (file);
}

// The whole search runs inside perform, so listing the folder and reading the file happen within
// the change. If applyTarget refuses the target, nothing is recorded as recent. The factory
// "Default" is also kept out of the recent list.
void Platform::step (int delta)
{
    perform ([this, delta] {
        // The folder is listed and the file read before the change begins.
        const auto generation = restoreGeneration.load();
        const auto target = findStepTarget (delta);
        if (! target.has_value())
            return;
        if (! applyTarget (*target, generation))
            return;
        if (! (target->kind == PresetKind::factory && target->name == "Default"))
            library.addRecent (target->kind == PresetKind::user, target->name);
    }, true);
}

// Candidates are the factory rows, minus hidden ones unless showHidden is on, followed by the user
// files. The current preset's position is its last match of both kind and name.
std::optional<Platform::Target> Platform::findStepTarget (int delta) const
{
    struct Candidate
    {
        bool user;
        juce::String name;
    };
    std::vector<Candidate> candidates;

    const auto hidden = library.hiddenPresets();
    const bool showHidden = library.showHidden();
    for (const auto& row : library.factoryPresets())
        if (showHidden || ! hidden.contains (row.name))
            candidates.push_back ({ false, row.name });
    for (const auto& file : library.listUserPresetFiles())
        candidates.push_back ({ true, file.getFileNameWithoutExtension() });

    const int n = (int) candidates.size();
    if (n == 0 || delta == 0)
        return {};

    const auto identity = currentIdentity();
    const bool currentIsUser = identity.kind == PresetKind::user;
    int v = -1;
    for (int i = 0; i < n; ++i)
        if (candidates[(size_t) i].user == currentIsUser && candidates[(size_t) i].name == identity.name)
            v = i;
    // If the current preset is not among the candidates, stepping forward starts at the first
    // candidate and stepping back at the last. With n=5: v=-1, delta=1 gives 0; v=0, delta=-1
    // gives 4.
    if (v < 0)
        v = delta > 0 ? -1 : 0;

    // A user file that does not read (junk, a FIFO, a broken link) is stepped over, not stopped at.
    const int direction = delta > 0 ? 1 : -1;
    // The start wraps any delta, negative or larger than n. For example, n=5, v=3, delta=4 gives
    // (5+7%5)%5=2, and n=5, v=1, delta=-7 gives (5+(-6)%5)%5=4. After that the loop moves one
    // candidate at a time in the direction of delta and tries each candidate at most once.
    for (int tries = 0, chosen = (n + (delta + v) % n) % n; tries < n; ++tries, chosen = (chosen + direction + n) % n)
    {
        const auto& c = candidates[(size_t) chosen];

        // A factory candidate is returned at once. Only user candidates can fail to read and be
        // passed over.
        if (! c.user)
        {
            const int row = library.indexOfFactoryPreset (c.name);
            return Target { library.factoryValues (library.factoryPresets()[(size_t) row]), c.name, PresetKind::factory };
        }

        if (const auto preset = library.readPresetFile (library.userPresetFile (c.name)))
            return Target { preset->values, c.name, PresetKind::user };
    }
    return {};
}

// The category defaults to "User". The factory "Default" is offered as "My preset" instead of its
// own name. A user preset copies its info from its file when that file reads. A factory row above
// 0 supplies its category, tags and description, while row 0 keeps "User".
presets::Preset Platform::buildPresetRecord() const
{
    const auto identity = currentIdentity();
    presets::Preset preset;
    preset.info.category = "User";

    const bool isDefault = identity.kind == PresetKind::factory && identity.name == "Default";
    preset.name = isDefault ? juce::String ("My preset") : identity.name;

    if (identity.kind == PresetKind::user)
    {
        if (const auto file = library.readPresetFile (library.userPresetFile (identity.name)))
            preset.info = file->info;
    }
    else if (identity.kind == PresetKind::factory)
    {
        const int row = library.indexOfFactoryPreset (identity.name);
        if (row > 0)
        {
            const auto& r = library.factoryPresets()[(size_t) row];
            preset.info.category = r.category;
            preset.info.tags = r.tags;
            preset.info.description = r.description;
        }
    }

    preset.values = library.currentValues (apvts);
    return preset;
}

presets::SaveResult Platform::saveUserPreset (const juce::String& name, const presets::PresetInfo& info, bool overwrite)
{
    // Queued changes are run first, so the values saved include them.
    runQueued();

    presets::Preset preset;
    preset.name = name;
    preset.info = info;
    preset.values = library.currentValues (apvts);

    // The name actually saved may differ from the name asked for. Only a successful save makes it
    // the current user preset.
    const auto outcome = library.saveUserPreset (preset, overwrite);
    if (outcome.result == presets::SaveResult::saved)
    {
        auto identity = currentIdentity();
        identity.name = outcome.savedName;
        identity.kind = PresetKind::user;
        setCurrent (identity, true);
    }
    return outcome.result;
}

// Re-saves over the current user preset, keeping the info stored in its file. A current preset
// that is not a user preset, or whose file is missing or unreadable, gives badName.
presets::SaveResult Platform::resaveCurrent()
{
    const auto identity = currentIdentity();
    if (identity.kind != PresetKind::user)
        return presets::SaveResult::badName;

    const auto file = library.userPresetFile (identity.name);
    const auto preset = library.readPresetFile (file);
    if (file == juce::File() || ! preset.has_value())
        return presets::SaveResult::badName;

    return saveUserPreset (identity.name, preset->info, true);
}

bool Platform::saveToFile (const juce::File& file)
{
    runQueued();

    // The extension is forced to ".trelm", compared without case: "a.txt" becomes "a.trelm" and
    // "b.TRELM" stays as it is. The preset's name is taken from the resulting file name.
    const auto f = file.getFileExtension().equalsIgnoreCase (".trelm") ? file : file.withFileExtension (".trelm");
    auto preset = buildPresetRecord();
    preset.name = f.getFileNameWithoutExtension();

    if (! library.writePresetFile (f, preset))
        return false;

    // Only a file written into the user folder becomes the current preset. Any other file is only
    // announced to listeners.
    if (library.isUserPresetFile (f))
    {
        auto identity = currentIdentity();
        identity.name = preset.name;
        identity.kind = PresetKind::user;
        setCurrent (identity, true);
    }
    else
    {
        broadcaster.sendChangeMessage();
    }
    return true;
}

presets::SaveResult Platform::renameUserPreset (const juce::String& oldName, const juce::String& newName)
{
    runQueued();

    const auto outcome = library.renameUserPreset (oldName, newName);
    if (outcome.result != presets::SaveResult::saved)
        return outcome.result;
    const auto& s = outcome.savedName;

    // Matching slot entries and the copy of the current identity are handled under one guard, so
    // they agree. setCurrent then runs whether or not the current preset was the one renamed.
    Identity identity;
    {
        const GuardScope sl (lock);
        for (auto& slotEntry : slots)
            if (slotEntry.filled && slotEntry.kind == PresetKind::user && slotEntry.name == oldName)
                slotEntry.name = s;
        identity = current;
    }
    if (identity.kind == PresetKind::user && identity.name == oldName)
        identity.name = s;
    setCurrent (identity, true);
    return presets::SaveResult::saved;
}

bool Platform::deleteUserPreset (const juce::String& name)
{
    runQueued();

    if (! library.deleteUserPreset (name))
        return false;

    auto identity = currentIdentity();
    if (identity.kind == PresetKind::user && identity.name == name)
        identity.kind = PresetKind::file;
    setCurrent (identity, true);
    return true;
}

bool Platform::writePresetInfo (const juce::String& name, const presets::PresetInfo& info)
{
    // Listeners are told even when the write fails.
    const bool result = library.writePresetInfo (name, info);
    broadcaster.sendChangeMessage();
    return result;
}

//==============================================================================
int Platform::numPrograms() const
{
    // The host's programs are the factory presets only, in library order.
    return (int) library.factoryPresets().size();
}

juce::String Platform::programName (int index) const
{
    const auto& rows = library.factoryPresets();
    if (index < 0 || index >= (int) rows.size())
        return {};
    const auto& row = rows[(size_t) index];
    // Row 0 shows its bare name, while other rows show "category - name", for example "Pads -
    // Warm".
    return index == 0 ? row.name : row.category + " - " + row.name;
}

void Platform::setProgram (int index)
{
    if (index < 0 || index >= numPrograms())
        return;

    // The host's choice is recorded at once. The load itself runs now on the message thread, or
    // later through handleAsyncUpdate.
    hostProgram.store (index);
    pendingProgram.exchange (index);
    if (onMessageThread())
        loadPendingProgram();
    else
        triggerAsyncUpdate();
}

void Platform::handleAsyncUpdate()
{
    // Any restore is caught up with before the pending program loads.
    catchUpWithRestore();
    loadPendingProgram();
}

void Platform::loadPendingProgram()
{
    // The generation before the program: a restore that comes in from now on stands over this load.
    const auto generation = restoreGeneration.load();
    // Taking the pending index and leaving -1 behind means each request loads once. A program that
    // is already current is skipped.
    const int p = pendingProgram.exchange (-1);
    const auto& rows = library.factoryPresets();
    if (p < 0 || p >= (int) rows.size() || p == programIndex.load())
        return;

    // The host chose the program: its values are reported as the host's doing, for it to read
    // again when told, not as edits it might queue and send back after a restore. The notice is
    // no program notice: the host knows the program it chose.
    const Target target { library.factoryValues (rows[(size_t) p]), rows[(size_t) p].name, PresetKind::factory };
    perform ([this, target, generation] {
        // Held only while applyTarget runs, so exactly that change is reported as the host's
        // doing.
        const ReportingForHost forHost;
        applyTarget (target, generation);
        processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
    }, library.countDifferences (apvts, target.values) > 0);
}

} // namespace trelm
