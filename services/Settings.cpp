#include "services/Settings.h"

#include "services/FileAccess.h"
#include "services/Log.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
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

    // Far above any real settings file (a few kilobytes); a larger one is read only this far.
    constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;
    // A file up to this size is read on the caller's thread when the store is made (a few ms at
    // most); a larger one on the store's own thread.
    constexpr juce::int64 readAtOnceBytes = 64 * 1024;
    // The longest a caller waits for the store's first read of a large file, counted from the
    // store's start; after it, reads answer from what is known (defaults) until the read is in. Half
    // of what the host may be kept waiting: a busy machine wakes the caller late.
    constexpr auto firstReadWait = 10ms;
    // The longest the release of the store waits for its writer on the caller's (the host's) thread,
    // with the same room to spare.
    constexpr auto releaseWait = 60ms;
    // How long the end of the store tries for the lock before its changes go to a file of their own.
    constexpr auto finalLockWait = 50ms;
    // How often reads let the writer look whether another process changed the file.
    constexpr auto refreshInterval = 500ms;
    // Waits between tries after a failed write, growing up to the last.
    constexpr auto firstRetry = 100ms, lastRetry = 5000ms;
    // Merges again when another program replaces the file while we write, at most this often.
    constexpr int maxMerges = 8;

    // Changes a store could not write at its end: the settings file's name + this + the writer's
    // process id and a hex number, in the settings folder. The next write (of any process) merges
    // them into the file first and then removes them.
    const juce::String pendingInfix (".pending-");

    // What tells one version of the file from the next: every write makes a new file, and the time
    // has nanoseconds. Links are followed. A missing file gives zeros.
    struct FileVersion
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec time {};

        bool operator== (const FileVersion& o) const
        {
            return device == o.device && inode == o.inode && size == o.size && time.tv_sec == o.time.tv_sec
                && time.tv_nsec == o.time.tv_nsec;
        }
        bool operator!= (const FileVersion& o) const { return ! operator== (o); }
    };

    FileVersion versionOf (const juce::File& file)
    {
        struct stat st {};

        if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
            return {};

        return { st.st_dev, st.st_ino, st.st_size, st.st_mtim };
    }

    // Where a write goes: the settings file, or the file its links lead to (a settings file kept in a
    // dotfiles folder stays a link), but through a link only to a regular file of this user. A
    // refusal says why nothing is written.
    struct WriteTarget
    {
        juce::File file;
        juce::String refusal;
    };

    WriteTarget writeTarget (const juce::File& settingsFile)
    {
        const auto path = settingsFile.getFullPathName();
        struct stat st {};

        if (::lstat (path.toRawUTF8(), &st) != 0)
            return { settingsFile, {} };

        if (S_ISDIR (st.st_mode))
            return { settingsFile, "the settings file is a folder" };

        if (S_ISCHR (st.st_mode) || S_ISBLK (st.st_mode))
            return { settingsFile, "the settings file is a device" };

        if (! S_ISLNK (st.st_mode))
            return { settingsFile, {} };

        char resolved[PATH_MAX] {};

        if (::realpath (path.toRawUTF8(), resolved) == nullptr)
            return { settingsFile, "the settings file is a link that leads nowhere" };

        const juce::File target { juce::String (juce::CharPointer_UTF8 (resolved)) };

        if (::lstat (resolved, &st) != 0 || ! S_ISREG (st.st_mode) || st.st_uid != ::geteuid())
            return { target, "the settings file is a link to " + target.getFullPathName() + ", which is not a file of this user" };

        return { target, {} };
    }

    // The file as read: `read` for a file read whole (a missing file, or one that is not a regular
    // file, reads as empty); `refused` for a file the reader refuses as a whole or that is larger
    // than it reads: its values are what could be read of it, and a write keeps the file aside
    // first; `folder` and `unreadable` for what cannot be read at all.
    struct FileContent
    {
        enum class State { read, refused, folder, unreadable } state = State::read;
        Values values;
        FileVersion version;
    };

    FileContent readContent (const juce::File& target)
    {
        FileContent content;
        content.version = versionOf (target);

        if (target.isDirectory())
        {
            content.state = FileContent::State::folder;
            return content;
        }

        if (! files::isRegularFile (target))
            return content;

        bool cut = false;
        const auto data = files::readRegularFile (target, maxFileBytes, &cut);

        if (! data.has_value())
        {
            content.state = FileContent::State::unreadable;
            return content;
        }

        bool whole = true;
        content.values = valuesFromText (juce::String::createStringFromData (data->getData(), (int) data->getSize()), {}, &whole);

        if (cut || ! whole)
            content.state = FileContent::State::refused;

        return content;
    }

    // The files of changes left in the settings folder, oldest first: exactly their name pattern,
    // regular files (not links) of this user.
    std::vector<juce::File> pendingFiles (const juce::File& settingsFile)
    {
        std::vector<juce::File> found;
        const auto prefix = settingsFile.getFileName() + pendingInfix;

        for (const auto& f : settingsFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, prefix + "*"))
        {
            const auto rest = f.getFileName().substring (prefix.length());
            const auto pid = rest.upToFirstOccurrenceOf ("-", false, false), number = rest.fromFirstOccurrenceOf ("-", false, false);
            struct stat st {};

            if (! pid.isEmpty() && pid.containsOnly ("0123456789") && ! number.isEmpty() && number.containsOnly ("0123456789abcdef")
                && ::lstat (f.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode) && st.st_uid == ::geteuid())
                found.push_back (f);
        }

        std::sort (found.begin(), found.end(), [] (const juce::File& a, const juce::File& b)
        {
            const auto ta = a.getLastModificationTime(), tb = b.getLastModificationTime();
            return ta != tb ? ta < tb : a.getFileName() < b.getFileName();
        });

        return found;
    }

    // The changes in those files; a file that cannot be read is left where it is, unmerged.
    std::vector<Change> pendingChanges (const std::vector<juce::File>& pending, std::vector<juce::File>* merged = nullptr)
    {
        std::vector<Change> all;

        for (const auto& f : pending)
        {
            if (const auto data = files::readRegularFile (f, maxFileBytes))
            {
                if (auto changes = changesFromText (juce::String::createStringFromData (data->getData(), (int) data->getSize())))
                {
                    all.insert (all.end(), changes->begin(), changes->end());

                    if (merged != nullptr)
                        merged->push_back (f);
                }
            }
        }

        return all;
    }

    // Temporary files of a writer that was killed, only in the folder we write in and only ours
    // beyond doubt (see files::isLeftoverTemporary): those of `targetName` and, with `pending`, of
    // the files of changes beside it.
    void removeLeftoverTemporaries (const juce::File& folder, const juce::String& targetName, bool pending)
    {
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, targetName + "*"))
        {
            const auto target = files::targetOfTemporary (f.getFileName());

            if (target.has_value() && (*target == targetName || (pending && target->startsWith (targetName + pendingInfix)))
                && files::isLeftoverTemporary (f))
                f.deleteFile();
        }
    }

    // A refused file keeps its content under a new name beside it (a second name of the same file,
    // so the settings file never goes missing meanwhile). The kept file's name, or nothing.
    std::optional<juce::File> keepAside (const juce::File& target)
    {
        const auto stem = target.getFileName() + ".unreadable-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");

        for (int n = 0; n < 100; ++n)
        {
            const auto kept = target.getSiblingFile (n == 0 ? stem : stem + "-" + juce::String (n));

            if (::link (target.getFullPathName().toRawUTF8(), kept.getFullPathName().toRawUTF8()) == 0)
                return kept;

            if (errno == EEXIST)
                continue;

            // A file system without second names: the file itself moves, never over another.
            if (::renameat2 (AT_FDCWD, target.getFullPathName().toRawUTF8(), AT_FDCWD, kept.getFullPathName().toRawUTF8(), RENAME_NOREPLACE) == 0)
                return kept;

            if (errno != EEXIST)
                return {};
        }

        return {};
    }
} // namespace

//==================================================================================================
// One settings file in memory, and the thread that writes it.
//
// States, in order: loading (only for a large file: the writer thread reads it first; readers wait
// for it at most firstReadWait after the start), running (changes apply in memory at once and are
// queued; the writer merges them into the file), ending (after retire(): the writer writes what is
// queued, or puts it in a file of changes of its own when the lock stays busy) and ended (the writer
// thread has returned; whoever started it joins it).
//
// Who touches what: the fields under `m` any thread, briefly and never across disk work; the writer
// thread leaves `m` for every disk access and takes it back to publish the result. The file, its
// lock and `seen` belong to the writer thread alone (and to the constructor, before it starts).
class Store::Replica
{
public:
    // Reads a small file at once; a large one is left to the writer thread. A replica of the same
    // file that is still ending hands over what it shows, so nothing it holds seems lost meanwhile.
    Replica (const juce::File& settingsFile, std::shared_ptr<Replica> ending)
        : file (settingsFile), lock (settingsFile.getSiblingFile (settingsFile.getFileName() + ".lock")), startedAt (Clock::now())
    {
        if (ending != nullptr && ending->file == file)
        {
            {
                const std::lock_guard g (ending->m);
                memory = ending->memory;
            }
            predecessor = std::move (ending);
            loaded = true;
            refreshWanted = true;
        }
        else if (const auto target = writeTarget (file).file; files::isRegularFile (target) && target.getSize() > readAtOnceBytes)
        {
            loaded = false;
        }
        else
        {
            load();
        }

        lastRefresh = Clock::now();
    }

    const juce::File file;

    // The writer's loop; returns once the replica has ended.
    void run()
    {
        if (predecessor != nullptr)
        {
            predecessor->waitUntilEnded ({});
            predecessor.reset();
        }

        if (! isLoaded())
        {
            load();
            const std::lock_guard g (m);
            lastRefresh = Clock::now();
        }

        std::unique_lock lk (m);

        for (;;)
        {
            if (! pending.empty() && (flushWanted || ending || Clock::now() >= retryAt))
                writeOnce (lk);
            else if (ending)
                break;
            else if (refreshWanted)
                refresh (lk);
            else if (pending.empty())
                wake.wait (lk);
            else
                wake.wait_until (lk, retryAt);
        }

        ended = true;
        attempted.notify_all();
    }

    //==============================================================================================
    std::optional<juce::String> find (const juce::String& key) const
    {
        std::unique_lock lk (m);

        if (! loaded)
            attempted.wait_until (lk, startedAt + firstReadWait, [this] { return loaded; });

        askForRefresh();

        if (const auto* v = memory.find (key))
            return *v;

        return {};
    }

    // False once the writer has ended: the change belongs to the replica that follows.
    bool change (Change c)
    {
        {
            const std::lock_guard g (m);

            if (ended)
                return false;

            applyChange (memory, c);
            pending.push_back (std::move (c));
            ++changeCount;
        }

        wake.notify_one();
        return true;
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

        // A try that began before this call may have failed before the cause went: wait for a new one.
        const auto after = attemptsBegun;
        flushWanted = true;
        wake.notify_one();
        attempted.wait_for (lk, std::chrono::milliseconds (timeoutMs),
                            [&] { return (loaded && written >= target) || ended || (attemptsDone > after && lastAttempt >= target); });
        return loaded && written >= target;
    }

    // Asks the writer to end: what is queued is written, or kept in a file of changes.
    void retire()
    {
        {
            const std::lock_guard g (m);
            ending = true;
            endBy = Clock::now() + finalLockWait;
        }

        wake.notify_all();
    }

    bool waitUntilEnded (std::optional<Clock::time_point> until)
    {
        std::unique_lock lk (m);

        if (! until.has_value())
        {
            attempted.wait (lk, [this] { return ended; });
            return true;
        }

        return attempted.wait_until (lk, *until, [this] { return ended; });
    }

    bool hasEnded() const
    {
        const std::lock_guard g (m);
        return ended;
    }

private:
    bool isLoaded() const
    {
        const std::lock_guard g (m);
        return loaded;
    }

    // The file with the changes other stores left: the values readers see, with the queue on top.
    void load()
    {
        auto content = readContent (writeTarget (file).file);
        applyChanges (content.values, pendingChanges (pendingFiles (file)));
        seen = content.version;

        std::unique_lock lk (m);
        adoptFileValues (lk, content.values);
        loaded = true;
        lk.unlock();
        attempted.notify_all();
    }

    // Under m. Reads let the writer look at the file now and then; they never do it themselves.
    void askForRefresh() const
    {
        if (! refreshWanted && Clock::now() - lastRefresh >= refreshInterval)
        {
            refreshWanted = true;
            wake.notify_one();
        }
    }

    // Reads the file again when another process has changed it; the changes not yet written stay.
    void refresh (std::unique_lock<std::mutex>& lk)
    {
        refreshWanted = false;
        lk.unlock();

        const auto target = writeTarget (file).file;
        std::optional<FileContent> content;

        if (versionOf (target) != seen)
        {
            content = readContent (target);
            applyChanges (content->values, pendingChanges (pendingFiles (file)));
        }

        lk.lock();
        lastRefresh = Clock::now();

        if (content.has_value() && (content->state == FileContent::State::read || content->state == FileContent::State::refused))
        {
            seen = content->version;
            adoptFileValues (lk, content->values);
            lk.unlock();
            content.reset(); // the values readers saw until now
            lk.lock();
        }
    }

    // Under m (left and taken back inside): makes the values (the file as just read or written) with
    // every queued change what readers see. The changes are applied with m left, the values swapped
    // in and the old ones freed after it, so a read never waits for work that grows with the file.
    void adoptFileValues (std::unique_lock<std::mutex>& lk, Values& values)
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

    // Under m (left and taken back inside): one try to write what is queued.
    void writeOnce (std::unique_lock<std::mutex>& lk)
    {
        auto batch = std::move (pending);
        pending.clear();
        const auto covered = changeCount;
        const auto number = ++attemptsBegun;
        const bool atTheEnd = ending;
        flushWanted = false;
        lk.unlock();

        juce::StringArray notes;
        juce::String failure;
        auto content = writeBatch (batch, failure, notes);

        // At the end nothing is left for a later try: what could not be written goes to a file of
        // changes that the next write (of any process) merges first.
        if (! content.has_value() && atTheEnd)
        {
            if (const auto kept = keepChanges (batch))
                notes.add ("Settings not saved yet (" + failure + "); " + juce::String ((int) batch.size())
                           + " change(s) kept in " + kept->getFileName() + " for the next write");
            else
                notes.add ("Settings not saved: " + juce::String ((int) batch.size()) + " change(s) lost at the end (" + failure + ")");

            batch.clear();
        }

        lk.lock();

        if (content.has_value())
        {
            adoptFileValues (lk, content->values);
            seen = content->version;
            lastRefresh = Clock::now();
            written = covered;
            retryDelay = firstRetry;
            logged.clear();
        }
        else if (! atTheEnd)
        {
            pending.insert (pending.begin(), std::make_move_iterator (batch.begin()), std::make_move_iterator (batch.end()));
            retryAt = Clock::now() + retryDelay;
            retryDelay = std::min<Clock::duration> (retryDelay * 2, lastRetry);

            // Logged once until a write succeeds: a change a second must not fill the log.
            if (! logged.contains (failure))
            {
                logged.add (failure);
                notes.add ("Settings not saved yet: " + failure + "; changes are kept and tried again");
            }
        }

        lk.unlock();
        content.reset(); // on success, the values readers saw until now

        for (const auto& note : notes)
            log::write (note);

        lk.lock();
        lastAttempt = covered;
        attemptsDone = number;
        attempted.notify_all();
    }

    // The file as it is now with the changes other stores left and the batch merged in, written
    // under the lock; nothing on failure. Writer thread only.
    std::optional<FileContent> writeBatch (const std::vector<Change>& batch, juce::String& failure, juce::StringArray& notes)
    {
        const auto target = writeTarget (file);

        if (target.refusal.isNotEmpty())
        {
            failure = target.refusal;
            return {};
        }

        if (! files::makeFolder (file.getParentDirectory()))
        {
            failure = "the settings folder cannot be made";
            return {};
        }

        if (! enterLock (failure, notes))
            return {};

        struct Exit
        {
            FileLock& l;
            ~Exit() { l.exit(); }
        } exitLock { lock };

        removeLeftoverTemporaries (target.file.getParentDirectory(), target.file.getFileName(), false);
        removeLeftoverTemporaries (file.getParentDirectory(), file.getFileName(), true);

        for (int merge = 0; merge < maxMerges; ++merge)
        {
            auto content = readContent (target.file);

            if (content.state == FileContent::State::folder || content.state == FileContent::State::unreadable)
            {
                failure = content.state == FileContent::State::folder ? "the settings file is a folder" : "the settings file cannot be read";
                return {};
            }

            if (content.state == FileContent::State::refused)
            {
                const auto kept = keepAside (target.file);

                if (! kept.has_value())
                {
                    failure = "the settings file cannot be read and cannot be kept aside";
                    return {};
                }

                notes.add ("Settings file could not be read whole; kept as " + kept->getFullPathName()
                           + ", what could be read of it is carried over");
            }

            std::vector<juce::File> merged;
            applyChanges (content.values, pendingChanges (pendingFiles (file), &merged));
            applyChanges (content.values, batch);
            const auto text = textOf (content.values);

            // Under the lock, right before the move: the file is still the one merged into (another
            // program may have replaced it without the lock), and the lock still ours.
            bool replacedMeanwhile = false;
            const auto stillWanted = [&]
            {
                if (beforeReplaceForTesting != nullptr)
                    beforeReplaceForTesting (target.file);

                replacedMeanwhile = versionOf (target.file) != content.version || ! lock.stillHeld();
                return ! replacedMeanwhile;
            };

            if (files::replaceChecked (target.file, text.data(), text.size(), stillWanted))
            {
                for (const auto& f : merged)
                    f.deleteFile();

                content.version = versionOf (target.file);
                return content;
            }

            if (! replacedMeanwhile)
            {
                failure = "writing the settings file failed; the previous file is kept";
                return {};
            }
        }

        failure = "the settings file kept changing while it was written";
        return {};
    }

    // Waits for another writer as long as it takes, except at the end of the store. A lock path that
    // holds something else is given a lock file of ours first.
    bool enterLock (juce::String& failure, juce::StringArray& notes)
    {
        Clock::duration pause = 2ms;
        bool reclaimed = false;

        for (;;)
        {
            const auto attempt = lock.tryEnter();

            if (attempt == FileLock::Attempt::locked)
                return true;

            if (attempt == FileLock::Attempt::failed)
            {
                juce::String what;

                if (reclaimed || ! lock.reclaim (what))
                {
                    failure = lock.failure();
                    return false;
                }

                reclaimed = true;

                if (what.isNotEmpty())
                    notes.add ("Settings lock file replaced by a new one; it was " + what);

                continue;
            }

            {
                const std::lock_guard g (m);

                if (ending && Clock::now() >= endBy)
                {
                    failure = "the settings file stayed locked by another process";
                    return false;
                }
            }

            std::this_thread::sleep_for (pause);
            pause = std::min<Clock::duration> (pause * 2, 100ms);
        }
    }

    // The changes as a file of their own in the settings folder; its name, or nothing.
    std::optional<juce::File> keepChanges (const std::vector<Change>& changes) const
    {
        static std::atomic<juce::uint32> serial { 0 };
        const auto kept = file.getSiblingFile (file.getFileName() + pendingInfix + juce::String ((int) ::getpid()) + "-"
                                               + juce::String::toHexString ((int) ++serial));
        const auto text = textOfChanges (changes);

        if (! files::makeFolder (file.getParentDirectory()) || ! files::replaceChecked (kept, text.data(), text.size()))
            return {};

        return kept;
    }

    mutable std::mutex m;
    mutable std::condition_variable wake;         // the writer waits here for work
    mutable std::condition_variable attempted;    // callers wait here for the first read, a write, the end

    // Under m.
    Values memory;                                // what readers see: the file as last read, with the queue on top
    std::vector<Change> pending;                  // not yet on disk, oldest first
    juce::uint64 changeCount = 0, written = 0;    // changes made so far, and how many of them are on disk
    juce::uint64 lastAttempt = 0, attemptsBegun = 0, attemptsDone = 0; // for flush: the latest try and what it covered
    bool loaded = true, flushWanted = false, ending = false, ended = false;
    mutable bool refreshWanted = false;
    Clock::time_point lastRefresh, retryAt, endBy;
    Clock::duration retryDelay = firstRetry;
    juce::StringArray logged;                     // failures logged since the last write that worked

    // The writer thread's own.
    FileLock lock;
    FileVersion seen;                             // the version of the file that memory reflects
    std::shared_ptr<Replica> predecessor;         // an ending replica of the same file, until it has ended

    const Clock::time_point startedAt;
};

//==================================================================================================
namespace
{
    class Releaser;

    // The process's replica of the file and every writer thread still to be joined. A replica is
    // shared by whoever is using it, so a release never frees one in use; its writer thread is joined
    // once it has ended, at the latest when the library unloads.
    struct State
    {
        std::mutex lock;
        std::shared_ptr<Store::Replica> current;
        std::vector<std::pair<std::shared_ptr<Store::Replica>, std::thread>> writers;
        Releaser* releaser = nullptr;

        ~State()
        {
            if (current != nullptr)
                current->retire();

            for (auto& [replica, thread] : writers)
                thread.join();
        }

        // Under lock.
        void joinEnded()
        {
            for (auto i = writers.begin(); i != writers.end();)
            {
                if (i->first->hasEnded())
                {
                    i->second.join();
                    i = writers.erase (i);
                }
                else
                {
                    ++i;
                }
            }
        }

        // Under lock.
        void release (bool waitForWriter)
        {
            if (current == nullptr)
                return;

            const auto replica = std::move (current);
            current.reset();
            replica->retire();
            replica->waitUntilEnded (waitForWriter ? Clock::now() + 60s : Clock::now() + releaseWait);
            joinEnded();
        }
    };

    State& state()
    {
        static State s;
        return s;
    }

    // Hands the store back when the framework's GUI shuts down, i.e. when the last plug-in object of
    // the process goes; the next use makes a new one from disk.
    class Releaser final : public juce::DeletedAtShutdown
    {
    public:
        ~Releaser() override
        {
            auto& s = state();
            const std::lock_guard g (s.lock);
            s.release (waitForWriter);
            s.releaser = nullptr;
        }

        bool waitForWriter = false;
    };
} // namespace

std::function<void (const juce::File&)> beforeReplaceForTesting;

//==================================================================================================
Store::Store() = default;
Store::~Store() = default;

std::shared_ptr<Store::Replica> Store::replica() const
{
    auto& s = state();
    const std::lock_guard g (s.lock);

    if (s.current == nullptr)
    {
        std::shared_ptr<Replica> ending;

        for (auto& [replica, thread] : s.writers)
            if (! replica->hasEnded())
                ending = replica;

        s.joinEnded();
        s.current = std::make_shared<Replica> (options().getDefaultFile(), std::move (ending));
        s.writers.emplace_back (s.current, std::thread ([r = s.current.get()] { r->run(); }));
    }

    // Without a message manager there is no shutdown to hook into yet; a later call registers.
    if (s.releaser == nullptr && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        s.releaser = new Releaser();

    return s.current;
}

juce::String Store::getValue (juce::StringRef key, const juce::String& defaultValue) const
{
    return replica()->find (juce::String (key)).value_or (defaultValue);
}

bool Store::getBoolValue (juce::StringRef key, bool defaultValue) const
{
    const auto v = replica()->find (juce::String (key));
    return v.has_value() ? v->getIntValue() != 0 : defaultValue;
}

bool Store::containsKey (juce::StringRef key) const
{
    return replica()->find (juce::String (key)).has_value();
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
    if (c.key.isEmpty())
        return;

    while (! replica()->change (c))
        std::this_thread::yield(); // released meanwhile: the next replica takes it
}

bool Store::saveIfNeeded()
{
    return replica()->saveIfNeeded();
}

bool Store::flush (int timeoutMs)
{
    return replica()->flush (timeoutMs);
}

juce::File Store::getFile() const
{
    return replica()->file;
}

//==================================================================================================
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
    // Never freed while the library is loaded: what it hands out cannot dangle. Its replica of the
    // file comes and goes with the plug-in objects.
    static Store store;
    (void) store.replica();
    return store;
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

void releaseForTesting (bool waitForWriter)
{
    auto& s = state();
    std::unique_lock lk (s.lock);

    if (auto* r = s.releaser)
    {
        r->waitForWriter = waitForWriter;
        lk.unlock();
        delete r; // takes the lock itself
        return;
    }

    s.release (waitForWriter);
}
} // namespace orvu::settings
