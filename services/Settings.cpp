#include "services/Settings.h"

#include "services/FileAccess.h"
#include "services/Log.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvu::settings
{
namespace
{
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;

    // Far above any real settings file (a few kilobytes); a larger one is not read.
    constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;

    // How long the end of the store waits for the lock and the disk before it gives up on a change.
    constexpr auto finalWait = 2000ms;
    // How often reads let the writer look whether another process changed the file.
    constexpr auto refreshInterval = 500ms;
    // Waits between tries after a failed write, growing up to the last.
    constexpr auto firstRetry = 100ms, lastRetry = 5000ms;

    // Temporary files of this store: the target's name + this + the writer's process id and a number.
    const juce::String tempInfix (".writing-");

    // What tells one version of the file from the next: every write makes a new file, and the time
    // has nanoseconds. Links are followed. A missing file gives zeros.
    struct Stamp
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec time {};

        bool operator== (const Stamp& o) const
        {
            return device == o.device && inode == o.inode && size == o.size && time.tv_sec == o.time.tv_sec
                && time.tv_nsec == o.time.tv_nsec;
        }
    };

    Stamp stampOf (const juce::File& file)
    {
        struct stat st {};

        if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
            return {};

        return { st.st_dev, st.st_ino, st.st_size, st.st_mtim };
    }

    // The file a write replaces: the settings file, or the file its links lead to (a settings file
    // kept in a dotfiles repository stays a link).
    juce::File writeTarget (const juce::File& file)
    {
        auto f = file;

        for (int hops = 0; hops < 40 && f.isSymbolicLink(); ++hops)
            f = f.getLinkedTarget();

        return f;
    }

    struct Disk
    {
        enum class State { read, folder, unreadable } state = State::read;
        Values values;
        Stamp stamp;
    };

    // The values on disk: none for a missing file and for anything that is not a regular file or not
    // a properties file (the next write replaces it), a failure for a folder or a file that cannot be read.
    Disk readDisk (const juce::File& target)
    {
        Disk disk;
        disk.stamp = stampOf (target);

        if (target.isDirectory())
        {
            disk.state = Disk::State::folder;
            return disk;
        }

        if (! files::isRegularFile (target))
            return disk;

        if (const auto data = files::readRegularFile (target, maxFileBytes))
            disk.values = valuesFromText (juce::String::createStringFromData (data->getData(), (int) data->getSize()));
        else if (target.getSize() <= maxFileBytes)
            disk.state = Disk::State::unreadable;

        return disk;
    }

    bool writeAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto n = ::write (fd, data, size);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return false;

            data += n;
            size -= (size_t) n;
        }

        return true;
    }

    // Writes the text to a new file beside the target, syncs it and moves it over the target.
    bool replaceFile (const juce::File& target, const std::string& text)
    {
        // Unique among the writers of this process (each store has one) and of other processes.
        static std::atomic<juce::uint32> serial { 0 };
        const auto temp = target.getSiblingFile (target.getFileName() + tempInfix + juce::String ((int) ::getpid()) + "-"
                                                 + juce::String::toHexString ((juce::int64) ++serial));
        const auto tempPath = temp.getFullPathName();

        struct stat old {};
        const auto mode = ::stat (target.getFullPathName().toRawUTF8(), &old) == 0 ? (old.st_mode & 07777) : 0644;
        const int fd = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);

        if (fd < 0)
            return false;

        // A full disk shows in the write or the sync, before anything replaces the old file.
        const bool written = writeAll (fd, text.data(), text.size()) && ::fsync (fd) == 0;

        if (::close (fd) != 0 || ! written || ::rename (tempPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        {
            ::unlink (tempPath.toRawUTF8());
            return false;
        }

        if (const int folder = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0)
        {
            ::fsync (folder);
            ::close (folder);
        }

        return true;
    }

    // Under the lock no other writer is busy, so every temporary file of ours is left from a writer
    // that was killed. The framework's own (from earlier versions) go once they are a minute old.
    void removeStaleTemporaries (const juce::File& target)
    {
        const auto folder = target.getParentDirectory();
        const auto oldPattern = target.getFileNameWithoutExtension() + "_temp*" + target.getFileExtension();
        const auto minuteAgo = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (1);

        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, target.getFileName() + tempInfix + "*"))
            f.deleteFile();

        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, oldPattern))
            if (f.getLastModificationTime() < minuteAgo)
                f.deleteFile();
    }
} // namespace

//==================================================================================================
// The values in memory and the changes not yet on disk, behind one mutex that nobody holds across
// disk work; and the writer thread, the only one that touches the file and its lock.
class Store::Core
{
public:
    explicit Core (const juce::File& settingsFile)
        : file (settingsFile), lock (settingsFile.getSiblingFile (settingsFile.getFileName() + ".lock"))
    {
        auto disk = readDisk (writeTarget (file));
        memory = std::move (disk.values);
        seen = disk.stamp;
        lastRefresh = Clock::now();
        thread = std::thread ([this] { run(); });
    }

    ~Core()
    {
        {
            const std::lock_guard g (m);
            stopping = true;
            stopAt = Clock::now() + finalWait;
            retryAt = Clock::now();
        }

        wake.notify_all();
        thread.join();
    }

    const juce::File file;

    //==============================================================================================
    std::optional<juce::String> find (const juce::String& key) const
    {
        const std::lock_guard g (m);
        askForRefresh();

        if (const auto* v = memory.find (key))
            return *v;

        return {};
    }

    void change (Change c)
    {
        {
            const std::lock_guard g (m);
            applyChange (memory, c);
            pending.push_back (std::move (c));
            ++changeCount;
        }

        wake.notify_one();
    }

    bool saveIfNeeded()
    {
        {
            const std::lock_guard g (m);

            if (pending.empty())
                return true;

            flushWanted = true;
        }

        wake.notify_one();
        return false;
    }

    bool flush (int timeoutMs)
    {
        std::unique_lock lk (m);
        const auto target = changeCount;

        if (written >= target)
            return true;

        // A try that began before this call may have failed before the cause went: wait for a new one.
        const auto after = attemptsBegun;
        flushWanted = true;
        wake.notify_one();
        attempted.wait_for (lk, std::chrono::milliseconds (timeoutMs),
                            [&] { return written >= target || stopped || (attemptsDone > after && lastAttempt >= target); });
        return written >= target;
    }

private:
    // Under m. Reads let the writer look at the file now and then; they never do it themselves.
    void askForRefresh() const
    {
        if (! refreshWanted && Clock::now() - lastRefresh >= refreshInterval)
        {
            refreshWanted = true;
            wake.notify_one();
        }
    }

    void run()
    {
        std::unique_lock lk (m);

        for (;;)
        {
            if (! pending.empty() && (flushWanted || Clock::now() >= retryAt))
            {
                if (! writeOnce (lk))
                    break;
            }
            else if (stopping && pending.empty())
            {
                break;
            }
            else if (refreshWanted)
            {
                refresh (lk);
            }
            else if (pending.empty())
            {
                wake.wait (lk);
            }
            else
            {
                wake.wait_until (lk, retryAt);
            }
        }

        stopped = true;
        attempted.notify_all();
    }

    // Reads the file again when another process has changed it; the changes not yet written stay.
    void refresh (std::unique_lock<std::mutex>& lk)
    {
        refreshWanted = false;
        lk.unlock();

        const auto target = writeTarget (file);
        std::optional<Disk> disk;

        if (! (stampOf (target) == seen))
            disk = readDisk (target);

        lk.lock();
        lastRefresh = Clock::now();

        if (disk.has_value() && disk->state == Disk::State::read)
        {
            seen = disk->stamp;
            install (lk, disk->values);
            lk.unlock();
            disk.reset(); // the values readers saw until now
            lk.lock();
        }
    }

    // Makes the values (the file as just read or written) with every change still pending what
    // readers see. The changes are applied with m left, the values swapped in and the old ones freed
    // after it, so a read never waits for work that grows with the file.
    void install (std::unique_lock<std::mutex>& lk, Values& values)
    {
        for (size_t done = 0; done < pending.size();)
        {
            const std::vector<Change> more (pending.begin() + (std::ptrdiff_t) done, pending.end());
            done = pending.size(); // changes only ever join the end while the writer works
            lk.unlock();
            applyChanges (values, more);
            lk.lock();
        }

        std::swap (memory, values);
    }

    // One try to write what is pending; false when the store is ending and gave up.
    bool writeOnce (std::unique_lock<std::mutex>& lk)
    {
        auto batch = std::move (pending);
        pending.clear();
        const auto covered = changeCount;
        const auto number = ++attemptsBegun;
        const bool atTheEnd = stopping;
        flushWanted = false;
        lk.unlock();

        juce::String failure;
        auto disk = writeBatch (batch, failure);
        juce::String message;

        lk.lock();

        if (disk.has_value())
        {
            install (lk, disk->values);
            seen = disk->stamp;
            lastRefresh = Clock::now();
            written = covered;
            retryDelay = firstRetry;
            logged.clear();
        }
        else
        {
            pending.insert (pending.begin(), std::make_move_iterator (batch.begin()), std::make_move_iterator (batch.end()));
            retryAt = Clock::now() + (stopping ? 20ms : retryDelay);
            retryDelay = std::min<Clock::duration> (retryDelay * 2, lastRetry);

            // Logged once until a write succeeds: a change a second must not fill the log.
            if (! logged.contains (failure))
            {
                logged.add (failure);
                message = "Settings not saved yet: " + failure + "; the change is kept and written later";
            }
        }

        // At the end a try waits for the lock until the bounded wait is over; a failure then is final.
        const bool givingUp = ! disk.has_value() && atTheEnd;

        if (givingUp)
            message = "Settings not saved: " + juce::String ((int) pending.size()) + " change(s) lost at the end (" + failure + ")";

        lk.unlock();
        disk.reset(); // on success, the values readers saw until now

        if (message.isNotEmpty())
            log::write (message);

        lk.lock();
        lastAttempt = covered;
        attemptsDone = number;
        attempted.notify_all();
        return ! givingUp;
    }

    // The file as it is now with the batch merged in, under the lock; nothing on failure.
    std::optional<Disk> writeBatch (const std::vector<Change>& batch, juce::String& failure)
    {
        const auto target = writeTarget (file);

        if (target.isDirectory())
        {
            failure = "the settings file is a folder";
            return {};
        }

        if (! file.getParentDirectory().createDirectory())
        {
            failure = "the settings folder cannot be made";
            return {};
        }

        if (! enterLock (failure))
            return {};

        struct Exit
        {
            FileLock& l;
            ~Exit() { l.exit(); }
        } exitLock { lock };

        removeStaleTemporaries (target);
        auto disk = readDisk (target);

        if (disk.state != Disk::State::read)
        {
            failure = disk.state == Disk::State::folder ? "the settings file is a folder" : "the settings file cannot be read";
            return {};
        }

        applyChanges (disk.values, batch);

        if (! replaceFile (target, textOf (disk.values)))
        {
            failure = "writing the settings file failed; the previous file is kept";
            return {};
        }

        disk.stamp = stampOf (target);
        return disk;
    }

    // Waits for another writer as long as it takes, except at the end of the store.
    bool enterLock (juce::String& failure)
    {
        Clock::duration pause = 2ms;

        for (;;)
        {
            const auto attempt = lock.tryEnter();

            if (attempt == FileLock::Attempt::locked)
                return true;

            if (attempt == FileLock::Attempt::failed)
            {
                failure = lock.failure();
                return false;
            }

            {
                const std::lock_guard g (m);

                if (stopping && Clock::now() >= stopAt)
                {
                    failure = "the settings file stayed locked by another process";
                    return false;
                }
            }

            std::this_thread::sleep_for (pause);
            pause = std::min<Clock::duration> (pause * 2, 100ms);
        }
    }

    mutable std::mutex m;
    mutable std::condition_variable wake;
    std::condition_variable attempted;

    // Under m.
    Values memory;                       // what readers see: the file as last read, with the pending changes
    std::vector<Change> pending;         // not yet on disk, oldest first
    juce::uint64 changeCount = 0, written = 0, lastAttempt = 0, attemptsBegun = 0, attemptsDone = 0;
    bool flushWanted = false, stopping = false, stopped = false;
    mutable bool refreshWanted = false;
    Clock::time_point lastRefresh, retryAt, stopAt;
    Clock::duration retryDelay = firstRetry;
    juce::StringArray logged;

    // The writer thread's own.
    FileLock lock;
    Stamp seen;

    std::thread thread;
};

//==================================================================================================
Store::Store (const juce::File& settingsFile) : core (std::make_unique<Core> (settingsFile)) {}

Store::~Store() = default;

juce::String Store::getValue (juce::StringRef key, const juce::String& defaultValue) const
{
    return core->find (juce::String (key)).value_or (defaultValue);
}

bool Store::getBoolValue (juce::StringRef key, bool defaultValue) const
{
    const auto v = core->find (juce::String (key));
    return v.has_value() ? v->getIntValue() != 0 : defaultValue;
}

bool Store::containsKey (juce::StringRef key) const
{
    return core->find (juce::String (key)).has_value();
}

void Store::setValue (const juce::String& key, const juce::var& value)
{
    change (Change::set (key, value.toString()));
}

void Store::removeValue (const juce::String& key)
{
    change (Change::remove (key));
}

void Store::change (Change c)
{
    if (c.key.isNotEmpty())
        core->change (std::move (c));
}

bool Store::saveIfNeeded()
{
    return core->saveIfNeeded();
}

bool Store::flush (int timeoutMs)
{
    return core->flush (timeoutMs);
}

const juce::File& Store::getFile() const
{
    return core->file;
}

//==================================================================================================
namespace
{
    class Releaser;

    // One record so that, at library unload, the store goes before the lock that guards it.
    struct State
    {
        juce::CriticalSection lock;
        std::unique_ptr<Store> object;
        Releaser* releaser = nullptr;
    };

    State& state()
    {
        static State s;
        return s;
    }

    // Hands the store back when the framework's GUI shuts down, i.e. when the last plug-in object of
    // the process goes; a later file() makes a new one from disk.
    class Releaser final : public juce::DeletedAtShutdown
    {
    public:
        ~Releaser() override
        {
            auto& s = state();
            const juce::ScopedLock sl (s.lock);
            s.object.reset(); // writes what is left, within a bounded wait
            s.releaser = nullptr;
        }
    };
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

Store& file()
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);

    if (s.object == nullptr)
        s.object = std::make_unique<Store> (options().getDefaultFile());

    // Without a message manager there is no shutdown to hook into yet; a later call registers.
    if (s.releaser == nullptr && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        s.releaser = new Releaser();

    return *s.object;
}

juce::File folder()
{
    return file().getFile().getParentDirectory();
}

void store (const juce::StringRef key, const juce::var& value)
{
    file().setValue (juce::String (key), value);
}

bool flush (int timeoutMs)
{
    return file().flush (timeoutMs);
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
