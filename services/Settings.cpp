#include "services/Settings.h"

#include "services/FileAccess.h"
#include "services/Log.h"
#include "services/SafeMarkup.h"

#include <juce_events/juce_events.h>

#include <filesystem>
#include <tuple>

namespace orvu::settings
{
namespace
{
    // Far above any real settings file (a few kilobytes); a larger one is not read.
    constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;
    // The file, its values, and room for a value the framework stored as XML.
    constexpr int maxFileDepth = 16;

    // How long a change waits for another process's change of the file.
    constexpr int processLockWaitMs = 3000;

    const juce::String fileTag ("PROPERTIES"), valueTag ("VALUE"), nameAttribute ("name"), valueAttribute ("val");

    // Keys are case-sensitive.
    juce::StringPairArray emptyValues() { return juce::StringPairArray (false); }

    enum class Disk { read, unreadable };

    // The values in the file: none for a missing file, anything that is not a regular file or not a
    // properties file (the next change replaces it). Unreadable: a regular file that could not be read.
    std::pair<Disk, juce::StringPairArray> readValues (const juce::File& file)
    {
        auto values = emptyValues();

        if (! files::isRegularFile (file))
            return { Disk::read, values };

        const auto data = files::readRegularFile (file, maxFileBytes);

        if (! data.has_value())
            return { file.getSize() > maxFileBytes ? Disk::read : Disk::unreadable, values };

        // Through the gate: a hand-edited or damaged file may nest without end or carry entities.
        const auto doc = markup::parseXml (juce::String::createStringFromData (data->getData(), (int) data->getSize()),
                                           { (size_t) maxFileBytes, maxFileDepth });

        if (doc != nullptr && doc->hasTagName (fileTag))
        {
            // As the framework reads it: a value that looked like XML was stored as a child element.
            for (auto* e : doc->getChildWithTagNameIterator (valueTag))
            {
                const auto name = e->getStringAttribute (nameAttribute);

                if (name.isNotEmpty())
                    values.set (name, e->getFirstChildElement() != nullptr
                                          ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                          : e->getStringAttribute (valueAttribute));
            }
        }

        return { Disk::read, values };
    }

    std::string toXml (const juce::StringPairArray& values)
    {
        juce::XmlElement doc (fileTag);

        for (int i = 0; i < values.size(); ++i)
        {
            auto* e = doc.createNewChildElement (valueTag);
            e->setAttribute (nameAttribute, values.getAllKeys()[i]);
            e->setAttribute (valueAttribute, values.getAllValues()[i]);
        }

        return doc.toString().toStdString();
    }

    // What tells one version of the file from the next: every write makes a new file (a new inode),
    // and the time has nanoseconds. A missing file gives zeros.
    using Stamp = std::tuple<std::uintmax_t, std::uintmax_t, std::filesystem::file_time_type>;

    Stamp stampOf (const juce::File& file)
    {
        std::error_code sizeError, timeError;
        const auto path = std::filesystem::u8path (file.getFullPathName().toRawUTF8());
        const auto size = std::filesystem::file_size (path, sizeError);
        const auto time = std::filesystem::last_write_time (path, timeError);
        return { (std::uintmax_t) file.getFileIdentifier(), sizeError ? 0 : size, timeError ? decltype (time)() : time };
    }

    // The changes of `now` against `base`: keys set or changed, then keys removed.
    struct Changes
    {
        juce::StringPairArray set = emptyValues();
        juce::StringArray removed;

        bool isEmpty() const { return set.size() == 0 && removed.isEmpty(); }
    };

    Changes changesBetween (const juce::StringPairArray& base, const juce::StringPairArray& now)
    {
        Changes c;

        for (int i = 0; i < now.size(); ++i)
        {
            const auto& key = now.getAllKeys()[i];
            const auto& value = now.getAllValues()[i];

            if (! base.containsKey (key) || base[key] != value)
                c.set.set (key, value);
        }

        for (const auto& key : base.getAllKeys())
            if (! now.containsKey (key))
                c.removed.add (key);

        return c;
    }

    juce::StringPairArray withChanges (juce::StringPairArray values, const Changes& c)
    {
        for (int i = 0; i < c.set.size(); ++i)
            values.set (c.set.getAllKeys()[i], c.set.getAllValues()[i]);

        for (const auto& key : c.removed)
            values.remove (juce::StringRef (key));

        return values;
    }

    // The framework's properties object, with its own reading and saving replaced. Another process
    // (a host running the other plug-in format, or a second host) shares the file, so a change is
    // read-modify-write of the keys it changes, under a lock between processes, and the values are
    // read again whenever the file has changed since. A write is checked on disk before it replaces
    // the file; a failed one leaves the change pending in memory for the next try.
    class SharedFile final : public juce::PropertiesFile
    {
    public:
        explicit SharedFile (const juce::File& settingsFile)
            : juce::PropertiesFile (juce::File(), frameworkOptions()),
              path (settingsFile),
              processLock ("Orvu-TRELM-settings-" + juce::String::toHexString (settingsFile.getFullPathName().hashCode64()))
        {
            // The framework's object is given no file: it would read it at once and unchecked (a FIFO
            // blocks for good, deep nesting overflows its parser). Reads and writes are ours.
            refreshIfChanged();
        }

        ~SharedFile() override
        {
            const juce::ScopedLock sl (getLock());
            writeChanges();
        }

        const juce::File& settingsFile() const { return path; }

        /** Reads the file again if another process changed it; changes not yet written stay. */
        void refreshIfChanged()
        {
            const juce::ScopedLock sl (getLock());
            const auto stamp = stampOf (path);

            if (stamp == seen && hasRead)
                return;

            auto [outcome, disk] = readValues (path);

            if (outcome == Disk::unreadable)
                return;

            const auto pending = changesBetween (known, getAllProperties());
            known = disk;
            seen = stamp;
            hasRead = true;
            getAllProperties() = withChanges (disk, pending);
        }

    protected:
        // Every set and remove ends here, with the property lock held.
        void propertyChanged() override
        {
            sendChangeMessage();
            writeChanges();
        }

    private:
        static juce::PropertiesFile::Options frameworkOptions()
        {
            auto o = orvu::settings::options();
            o.doNotSave = true; // every write goes through writeChanges
            return o;
        }

        bool writeChanges()
        {
            const auto changes = changesBetween (known, getAllProperties());

            if (changes.isEmpty())
                return true;

            if (! processLock.enter (processLockWaitMs))
            {
                orvu::log::write ("Settings not saved: the settings file stayed locked by another process");
                return false;
            }

            const auto written = writeUnderProcessLock (changes);
            processLock.exit();
            return written;
        }

        bool writeUnderProcessLock (const Changes& changes)
        {
            const auto [outcome, disk] = readValues (path);

            if (outcome == Disk::unreadable)
            {
                orvu::log::write ("Settings not saved: the settings file could not be read");
                return false;
            }

            const auto merged = withChanges (disk, changes);
            const auto text = toXml (merged);

            if (! path.getParentDirectory().createDirectory() || ! files::replaceChecked (path, text.data(), text.size()))
            {
                orvu::log::write ("Settings not saved: writing the settings file failed; the previous file is kept");
                return false;
            }

            known = merged;
            seen = stampOf (path);
            getAllProperties() = merged; // with what other processes changed since the last read
            return true;
        }

        const juce::File path;
        juce::StringPairArray known = emptyValues(); // the file's values as last read or written
        Stamp seen;
        bool hasRead = false;
        juce::InterProcessLock processLock;
    };

    class Releaser;

    // One record so that, at library unload, the file object goes before the lock that guards it.
    struct State
    {
        juce::CriticalSection lock;
        std::unique_ptr<SharedFile> object;
        Releaser* releaser = nullptr;
    };

    State& state()
    {
        static State s;
        return s;
    }

    // Hands the file object back when the framework's GUI shuts down, i.e. when the last plug-in
    // object of the process goes; a later file() makes a new one from disk.
    class Releaser final : public juce::DeletedAtShutdown
    {
    public:
        ~Releaser() override
        {
            auto& s = state();
            const juce::ScopedLock sl (s.lock);
            s.object.reset(); // its destructor tries once more to write a change that failed
            s.releaser = nullptr;
        }
    };

    SharedFile& sharedFile()
    {
        auto& s = state();
        const juce::ScopedLock sl (s.lock);

        if (s.object == nullptr)
            s.object = std::make_unique<SharedFile> (options().getDefaultFile());
        else
            s.object->refreshIfChanged();

        // Without a message manager there is no shutdown to hook into yet; a later call registers.
        if (s.releaser == nullptr && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            s.releaser = new Releaser();

        return *s.object;
    }
} // namespace

juce::PropertiesFile::Options options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "settings";
    o.filenameSuffix = ".xml";
    o.folderName = "Orvu DSP/TRELM LIMITER";
   #if JUCE_LINUX || JUCE_BSD
    // The framework would put the folder straight into the home folder; use the XDG configuration folder.
    o.folderName = files::specialLocation (juce::File::userApplicationDataDirectory)
                       .getChildFile (o.folderName)
                       .getFullPathName();
   #endif
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 0;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

juce::PropertiesFile& file()
{
    return sharedFile();
}

juce::File folder()
{
    return sharedFile().settingsFile().getParentDirectory();
}

void store (const juce::StringRef key, const juce::var& value)
{
    file().setValue (key, value); // written at once
}

juce::File defaultFolder()
{
    return options().getDefaultFile().getParentDirectory();
}

void releaseForTesting()
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);

    if (s.releaser != nullptr)
        delete s.releaser; // clears the slot and the pointer
    else
        s.object.reset();
}
} // namespace orvu::settings
