#include "presets/PresetStore.h"
#include "core/NumberText.h"

#include "presets/PresetLists.h"
#include "services/FileAccess.h"
#include "services/Settings.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#if JUCE_LINUX
 #include <sys/inotify.h>
#endif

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

namespace
{
// "<name>.trelm" directly inside the folder, or File() when the name is no plain file name there.
juce::File presetFileIn (const juce::File& folder, const juce::String& name)
{
    // The name may come back from a host project or a typed text: keep it a plain file name.
    if (name.isEmpty() || name.containsAnyOf ("/\\") || name.containsOnly ("."))
        return {};

    // Built by hand: getChildFile would treat a leading "~" as a home folder.
    const juce::File file (folder.getFullPathName() + juce::File::getSeparatorString() + name + extension);

    if (file.getParentDirectory() != folder || file.getFileName() != name + extension)
        return {};

    return file;
}
} // namespace

juce::File userPresetFile (const juce::String& name)
{
    return presetFileIn (userPresetFolder(), name);
}

bool isUserPresetFile (const juce::File& file)
{
    return file.getFileName().endsWithIgnoreCase (extension)
        && file.getParentDirectory() == userPresetFolder();
}

namespace
{
std::atomic<int> listings { 0 };

/** One preset file of the folder, with its file name, by which the listing is ordered. */
struct Listed
{
    juce::String fileName;
    juce::File file;
};

// Natural order ignoring case; names equal that way are put in one fixed order, so a listing kept up
// to date entry by entry is the same as one made afresh.
bool listedBefore (const Listed& a, const Listed& b)
{
    const int natural = a.fileName.compareNatural (b.fileName);
    return natural != 0 ? natural < 0 : a.fileName.compare (b.fileName) < 0;
}

// The preset file of an entry name in the folder, or File(). A preset is found again by its name: a
// file its name does not lead back to (an extension in another case, a backslash in the name) could
// be listed but never loaded.
juce::File listedFile (const juce::File& folder, const juce::String& fileName)
{
    if (! fileName.endsWith (extension))
        return {};
    return presetFileIn (folder, fileName.dropLastCharacters (extension.length()));
}

// What the framework's listing takes for a file: an entry that is no folder, links followed (a link
// that leads nowhere is a file too).
bool isFileEntry (const juce::File& file, unsigned char type = DT_UNKNOWN)
{
    if (type == DT_REG || type == DT_DIR)
        return type == DT_REG;

    struct stat info {};
    const auto* path = file.getFullPathName().toRawUTF8();
    if (::stat (path, &info) == 0)
        return ! S_ISDIR (info.st_mode);
    return ::lstat (path, &info) == 0;
}

std::vector<Listed> listFolder (const juce::File& folder)
{
    ++listings;
    std::vector<Listed> listed;

    if (auto* dir = ::opendir (folder.getFullPathName().toRawUTF8()))
    {
        while (const auto* entry = ::readdir (dir))
        {
            auto fileName = juce::String::fromUTF8 (entry->d_name);
            auto file = listedFile (folder, fileName);
            if (file != juce::File() && isFileEntry (file, entry->d_type))
                listed.push_back ({ std::move (fileName), std::move (file) });
        }
        ::closedir (dir);
    }

    std::sort (listed.begin(), listed.end(), listedBefore);
    return listed;
}

juce::Array<juce::File> filesOf (const std::vector<Listed>& listed)
{
    juce::Array<juce::File> files;
    files.ensureStorageAllocated ((int) listed.size());
    for (const auto& l : listed)
        files.add (l.file);
    return files;
}

/** Hears the entries of one folder come and go, without a thread: what happened is read when asked. */
class FolderWatch
{
public:
    FolderWatch() = default;
    FolderWatch (const FolderWatch&) = delete;
    FolderWatch& operator= (const FolderWatch&) = delete;

    ~FolderWatch()
    {
       #if JUCE_LINUX
        if (fd >= 0)
            ::close (fd);
       #endif
    }

    /** Watches this folder from now on, forgetting anything heard before; false when it cannot. */
    bool start (const juce::File& folder)
    {
        stop();
       #if JUCE_LINUX
        if (fd < 0)
            fd = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0)
            return false;
        wd = ::inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(),
                                  IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        drain (nullptr);
        return wd >= 0;
       #else
        juce::ignoreUnused (folder);
        return false;
       #endif
    }

    void stop()
    {
       #if JUCE_LINUX
        if (wd >= 0)
            ::inotify_rm_watch (fd, wd);
       #endif
        wd = -1;
    }

    /** The names of the entries made, removed or renamed since the last look; none when that cannot be
        told (no watch, events lost, the folder itself removed or moved). */
    std::optional<std::set<juce::String>> changedNames()
    {
        std::set<juce::String> names;
        if (wd < 0 || ! drain (&names))
            return {};
        return names;
    }

private:
    // Reads every event waiting; false when some change could not be told.
    bool drain (std::set<juce::String>* names)
    {
        bool told = true;
       #if JUCE_LINUX
        alignas (inotify_event) char buffer[16384];
        for (;;)
        {
            const auto got = ::read (fd, buffer, sizeof (buffer));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break; // none waiting

            for (ssize_t at = 0; at < got;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
                at += (ssize_t) (sizeof (inotify_event) + event->len);

                if ((event->mask & IN_Q_OVERFLOW) != 0)
                    told = false;
                else if (event->wd != wd)
                    continue; // a watch given up before
                else if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) != 0)
                    told = false;
                else if (event->len > 0 && names != nullptr)
                    names->insert (juce::String::fromUTF8 (event->name));
            }
        }
       #else
        juce::ignoreUnused (names);
       #endif
        return told;
    }

    int fd = -1, wd = -1;
};

/** What a folder's own entry says of it: a file added, removed or renamed inside it changes its
    modification time, and a folder put in its place has another inode. */
struct FolderStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified {}, changed {};

    bool sameFolder (const FolderStamp& o) const noexcept { return device == o.device && inode == o.inode; }

    bool operator== (const FolderStamp& o) const noexcept
    {
        return sameFolder (o) && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec
            && changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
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

/** The folder's last listing, brought up to date entry by entry from what its watch heard; where
    nothing can be watched, kept while the folder's own entry shows no change and is settled. */
class KeptListing
{
public:
    /** The lock is held while the folder is read, so it is only ever tried: a thread that finds it
        taken lists the folder itself rather than wait. */
    std::mutex lock;

    juce::Array<juce::File> filesIn (const juce::File& folderNow)
    {
        const auto path = folderNow.getFullPathName();
        const auto stampNow = stampOf (folderNow); // before the listing: a change during it shows next time
        if (! stampNow.has_value())
        {
            watch.stop();
            valid = false;
            listed.clear();
            return {}; // no folder, nothing to keep
        }

        if (valid && path == folder && stampNow->sameFolder (stamp))
        {
            if (watched)
            {
                // A folder that changed while nothing was heard is changed by what a watch cannot
                // hear (another machine on a network share): listed again.
                const auto names = watch.changedNames();
                if (names.has_value() && (! names->empty() || *stampNow == stamp))
                {
                    follow (folderNow, *names);
                    stamp = *stampNow;
                    return filesOf (listed);
                }
            }
            else if (*stampNow == stamp)
            {
                return filesOf (listed);
            }
        }

        // Listed whole, the watch started first so that no change made after it goes unheard.
        watched = watch.start (folderNow);
        listed = listFolder (folderNow);
        folder = path;
        stamp = *stampNow;
        valid = watched || stampNow->settled();
        return filesOf (listed);
    }

private:
    // Each named entry as it is now: listed when it is a preset file, left out otherwise.
    void follow (const juce::File& folderNow, const std::set<juce::String>& names)
    {
        if (names.empty())
            return;

        listed.erase (std::remove_if (listed.begin(), listed.end(),
                                      [&names] (const Listed& l) { return names.count (l.fileName) > 0; }),
                      listed.end());

        std::vector<Listed> added;
        for (const auto& name : names)
        {
            auto file = listedFile (folderNow, name);
            if (file != juce::File() && isFileEntry (file))
                added.push_back ({ name, std::move (file) });
        }

        if (added.size() > 16)
        {
            listed.insert (listed.end(), added.begin(), added.end());
            std::sort (listed.begin(), listed.end(), listedBefore);
            return;
        }
        for (auto& a : added)
            listed.insert (std::upper_bound (listed.begin(), listed.end(), a, listedBefore), std::move (a));
    }

    juce::String folder;
    FolderStamp stamp;
    bool valid = false, watched = false;
    std::vector<Listed> listed;
    FolderWatch watch;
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
    auto& kept = keptListing();

    const std::unique_lock<std::mutex> held (kept.lock, std::try_to_lock);
    if (! held.owns_lock())
        return filesOf (listFolder (folder)); // another thread is reading the folder: never wait for it

    return kept.filesIn (folder);
}

int userFolderListings()
{
    return listings.load();
}

SaveOutcome saveUserPreset (const Preset& preset, bool overwrite)
{
    const auto name = sanitisePresetName (preset.name);
    const auto target = userPresetFile (name);

    if (name.isEmpty() || target == juce::File())
        return { SaveResult::badName, {} };

    if (! fitsFileSystem (name))
        return { SaveResult::nameTooLong, {} };

    if (! orvu::files::makeFolder (userPresetFolder()))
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

int applyPresetValues (juce::AudioProcessorValueTreeState& tree, const juce::NamedValueSet& values,
                       const std::function<bool (juce::RangedAudioParameter&, float)>& write)
{
    int changed = 0;
    bool stopped = false;

    forEachPresetParam (tree, [&] (juce::RangedAudioParameter& parameter)
    {
        const auto target = normalisedTarget (parameter, values);

        if (stopped || ! differs (parameter, target))
            return;

        if (write)
        {
            stopped = ! write (parameter, target);
            changed += stopped ? 0 : 1;
            return;
        }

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
