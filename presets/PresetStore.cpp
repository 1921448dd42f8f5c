#include "presets/PresetStore.h"
#include "core/NumberText.h"

#include "presets/PresetLists.h"
#include "services/Settings.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>

#include <sys/stat.h>

namespace trelm::presets
{
namespace
{
const juce::String extension { ".trelm" };

std::filesystem::path fsPath (const juce::File& file)
{
    return std::filesystem::u8path (file.getFullPathName().toRawUTF8());
}

// The same file on disk, also when two spellings of a name reach one file (a case-insensitive
// volume), so a rename is never mistaken for replacing another preset or the other way round.
bool isSameFile (const juce::File& a, const juce::File& b)
{
    std::error_code error;
    return a == b || std::filesystem::equivalent (fsPath (a), fsPath (b), error);
}

// File systems take names of up to 255 bytes in UTF-8 (ext4, APFS) or 255 UTF-16 units (NTFS), and
// the writer's temporary file beside a preset adds "~", a process id and a number (13 characters at most). A
// longer name would fail like a full disk; it is told apart before anything is written.
bool fitsFileSystem (const juce::String& name)
{
    const auto fileName = name + extension + "~400000-fffff";
   #if JUCE_WINDOWS
    return juce::CharPointer_UTF16::getBytesRequiredFor (fileName.getCharPointer()) <= 255 * 2;
   #else
    return fileName.getNumBytesAsUTF8() <= 255;
   #endif
}

void followInLists (const juce::String& oldName, const juce::String& newName)
{
    const auto oldKey = presetKey (true, oldName);
    const auto newKey = newName.isEmpty() ? juce::String() : presetKey (true, newName);

    replaceInList (orvu::settings::keys::favourites, oldKey, newKey);
    replaceInList (orvu::settings::keys::recentPresets, oldKey, newKey);
}

template <typename Function>
void forEachPresetParam (juce::AudioProcessorValueTreeState& tree, Function&& function)
{
    for (auto* parameter : tree.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (isPresetParam (*ranged))
                function (*ranged);
}

float normalisedTarget (const juce::RangedAudioParameter& parameter, const juce::NamedValueSet& values)
{
    return parameter.convertTo0to1 (presetValueFor (parameter, values)); // snaps to a legal value
}

bool differs (const juce::RangedAudioParameter& parameter, float target)
{
    return std::abs (target - parameter.getValue()) > 1.0e-6f;
}
} // namespace

juce::File userPresetFolder()
{
    return orvu::settings::defaultFolder().getChildFile ("Presets");
}

juce::File userPresetFile (const juce::String& name)
{
    // The name may come back from a host project or a typed text: keep it a plain file name.
    if (name.isEmpty() || name.containsAnyOf ("/\\") || name.containsOnly ("."))
        return {};

    // Built by hand: getChildFile would treat a leading "~" as a home folder.
    const auto folder = userPresetFolder();
    const juce::File file (folder.getFullPathName() + juce::File::getSeparatorString() + name + extension);

    if (file.getParentDirectory() != folder || file.getFileName() != name + extension)
        return {};

    return file;
}

bool isUserPresetFile (const juce::File& file)
{
    return file.getFileName().endsWithIgnoreCase (extension)
        && file.getParentDirectory() == userPresetFolder();
}

namespace
{
juce::Array<juce::File> listFolder (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*" + extension);

    // A preset is found again by its name: a file its name does not lead back to (an extension in
    // another case on a case-sensitive volume, a backslash in the name) could be listed but never loaded.
    files.removeIf ([] (const juce::File& file) { return userPresetFile (file.getFileNameWithoutExtension()) != file; });

    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        return a.getFileName().compareNatural (b.getFileName()) < 0;
    });

    return files;
}

/** What a folder's own entry says of it: a file added, removed or renamed inside it changes its
    modification time, and a folder put in its place has another inode. */
struct FolderStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified {}, changed {};

    bool operator== (const FolderStamp& o) const noexcept
    {
        return device == o.device && inode == o.inode && modified.tv_sec == o.modified.tv_sec
            && modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec
            && changed.tv_nsec == o.changed.tv_nsec;
    }

    /** Old enough that a change after it would show in the times: a change within the file
        system's granularity of a listing could leave them as they were. */
    bool settled() const noexcept
    {
        timespec now {};
        clock_gettime (CLOCK_REALTIME, &now);
        return now.tv_sec - std::max (modified.tv_sec, changed.tv_sec) >= 2;
    }
};

std::optional<FolderStamp> stampOf (const juce::File& folder)
{
    struct stat info {};
    if (::stat (folder.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return {};
    return FolderStamp { info.st_dev, info.st_ino, info.st_mtim, info.st_ctim };
}

/** The last listing, kept while the folder's stamp stays the same and is settled. */
struct KeptListing
{
    std::mutex lock;
    juce::String folder;
    FolderStamp stamp;
    bool valid = false;
    juce::Array<juce::File> files;
};

KeptListing& keptListing()
{
    static KeptListing kept;
    return kept;
}
} // namespace

juce::Array<juce::File> listUserPresetFiles()
{
    const auto folder = userPresetFolder();
    const auto path = folder.getFullPathName();
    const auto stamp = stampOf (folder); // before the listing: a change during it shows next time
    if (! stamp.has_value())
        return {}; // no folder, nothing to keep

    auto& kept = keptListing();
    {
        const std::lock_guard<std::mutex> l (kept.lock);
        if (kept.valid && kept.folder == path && kept.stamp == *stamp)
            return kept.files;
    }

    auto files = listFolder (folder);

    const std::lock_guard<std::mutex> l (kept.lock);
    kept.folder = path;
    kept.stamp = *stamp;
    kept.valid = stamp->settled();
    kept.files = files;
    return files;
}

SaveOutcome saveUserPreset (const Preset& preset, bool overwrite)
{
    const auto name = sanitisePresetName (preset.name);
    const auto target = userPresetFile (name);

    if (name.isEmpty() || target == juce::File())
        return { SaveResult::badName, {} };

    if (! fitsFileSystem (name))
        return { SaveResult::nameTooLong, {} };

    if (! userPresetFolder().createDirectory())
        return { SaveResult::writeFailed, {} };

    if (target.exists() && ! overwrite)
        return { SaveResult::exists, {} };

    auto named = preset;
    named.name = name;

    if (! writePresetFile (target, named))
        return { SaveResult::writeFailed, {} };

    return { SaveResult::saved, name };
}

SaveOutcome renameUserPreset (const juce::String& oldName, const juce::String& newName)
{
    const auto name = sanitisePresetName (newName);
    const auto oldFile = userPresetFile (oldName);
    const auto newFile = userPresetFile (name);

    if (name.isEmpty() || newFile == juce::File())
        return { SaveResult::badName, {} };

    if (! fitsFileSystem (name))
        return { SaveResult::nameTooLong, {} };

    if (! oldFile.existsAsFile())
        return { SaveResult::writeFailed, {} };

    // On a case-sensitive volume "Kick.trelm" beside "kick.trelm" is another preset: never replace it.
    if (newFile.exists() && ! isSameFile (oldFile, newFile))
        return { SaveResult::exists, {} };

    auto preset = readPresetFile (oldFile);

    if (! preset.has_value())
        return { SaveResult::writeFailed, {} };

    preset->name = name;

    if (! writePresetFile (oldFile, *preset))
        return { SaveResult::writeFailed, {} };

    if (oldFile.getFullPathName() != newFile.getFullPathName())
    {
        // A plain rename: the framework's move deletes an existing target first, which on a
        // case-insensitive volume is the preset itself.
        std::error_code error;
        std::filesystem::rename (fsPath (oldFile), fsPath (newFile), error);

        if (error)
            return { SaveResult::writeFailed, {} };
    }

    followInLists (oldName, name); // a name that sanitises to itself leaves the lists as they are

    return { SaveResult::saved, name };
}

bool deleteUserPreset (const juce::String& name)
{
    const auto file = userPresetFile (name);

    if (! file.existsAsFile())
        return false;

    if (! file.moveToTrash() && ! file.deleteFile())
        return false;

    followInLists (name, {});
    return true;
}

bool writePresetInfo (const juce::String& name, const PresetInfo& info)
{
    const auto file = userPresetFile (name);
    auto preset = readPresetFile (file);

    if (! preset.has_value())
        return false;

    preset->info = info;
    preset->info.tags = parseTags (info.tags.joinIntoString (","));
    return writePresetFile (file, *preset);
}

juce::NamedValueSet currentValues (juce::AudioProcessorValueTreeState& tree)
{
    juce::NamedValueSet values;

    forEachPresetParam (tree, [&values] (juce::RangedAudioParameter& parameter)
    {
        values.set (parameter.getParameterID(), (double) parameter.convertFrom0to1 (parameter.getValue()));
    });

    return values;
}

juce::NamedValueSet capturePresetValues (juce::AudioProcessorValueTreeState& tree, const juce::NamedValueSet& values)
{
    juce::NamedValueSet captured;

    forEachPresetParam (tree, [&] (juce::RangedAudioParameter& parameter)
    {
        captured.set (parameter.getParameterID(), (double) presetValueFor (parameter, values));
    });

    return captured;
}

float presetValueFor (const juce::RangedAudioParameter& parameter, const juce::NamedValueSet& values)
{
    const auto fallback = parameter.convertFrom0to1 (parameter.getDefaultValue());
    const auto* entry = values.getVarPointer (parameter.getParameterID());

    if (entry == nullptr
        || ! (entry->isInt() || entry->isInt64() || entry->isDouble() || entry->isBool() || entry->isString()))
        return fallback;

    const auto number = entry->isString() ? numberFromText (entry->toString()) : static_cast<double> (*entry);

    if (! std::isfinite (number))
        return fallback;

    const auto& range = parameter.getNormalisableRange();
    return (float) juce::jlimit ((double) range.start, (double) range.end, number);
}

int applyPresetValues (juce::AudioProcessorValueTreeState& tree, const juce::NamedValueSet& values)
{
    int changed = 0;

    forEachPresetParam (tree, [&] (juce::RangedAudioParameter& parameter)
    {
        const auto target = normalisedTarget (parameter, values);

        if (! differs (parameter, target))
            return;

        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (target);
        parameter.endChangeGesture();
        ++changed;
    });

    return changed;
}

int countDifferences (juce::AudioProcessorValueTreeState& tree, const juce::NamedValueSet& values)
{
    int count = 0;

    forEachPresetParam (tree, [&] (juce::RangedAudioParameter& parameter)
    {
        if (differs (parameter, normalisedTarget (parameter, values)))
            ++count;
    });

    return count;
}

juce::NamedValueSet factoryValues (const FactoryPreset& row)
{
    juce::NamedValueSet values;

    for (const auto& [id, value] : row.values)
        values.set (id, (double) value);

    return values;
}

} // namespace trelm::presets
