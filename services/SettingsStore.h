#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

/** The parts of the settings store that need no thread: the values, the changes a user makes and
    their merge into the file's content, the file's text, and the lock between writers. The merge
    functions are pure: a change is what the user did (set a key, add a favourite, push a recent
    preset), so it can be applied again to whatever the file holds when it is written.
*/
namespace orvu::settings
{
/** What is kept from a file: a real one has a few dozen keys and lists of a few hundred entries.
    Keys past maxKeys and values longer than maxValueChars are dropped when the file is read. */
struct Caps
{
    int maxKeys = 4096;
    int maxValueChars = 1 << 20;
};

/** Values by key (case-sensitive), in the order the keys were first set; lookups are hashed. */
class Values
{
public:
    const juce::String* find (const juce::String& key) const;
    bool contains (const juce::String& key) const { return find (key) != nullptr; }
    void set (const juce::String& key, const juce::String& value);
    void remove (const juce::String& key);

    int size() const { return (int) entries.size(); }
    const std::vector<std::pair<juce::String, juce::String>>& all() const { return entries; }

    bool operator== (const Values& other) const { return entries == other.entries; }
    bool operator!= (const Values& other) const { return ! operator== (other); }

private:
    struct Hash
    {
        size_t operator() (const juce::String& s) const noexcept { return s.hash(); }
    };

    std::vector<std::pair<juce::String, juce::String>> entries;
    std::unordered_map<juce::String, size_t, Hash> index;
};

/** One thing a user did to the settings. List changes work on the lines of a list value (entries
    in their stored form) and leave the value's text untouched when they change nothing. */
struct Change
{
    enum class Kind
    {
        set,            // the key's value becomes `text`
        remove,         // the key goes
        addToList,      // `text` is appended unless listed already
        removeFromList, // every line equal to `text` goes
        pushToFront,    // `text` moves (or comes) first; at most `limit` lines stay
        replaceInList   // the first line equal to `text` becomes `other`, or goes when `other` is empty or listed
    };

    Kind kind = Kind::set;
    juce::String key, text, other;
    int limit = 0;

    static Change set (const juce::String& key, const juce::String& value) { return { Kind::set, key, value, {}, 0 }; }
    static Change remove (const juce::String& key) { return { Kind::remove, key, {}, {}, 0 }; }
    static Change addToList (const juce::String& key, const juce::String& line) { return { Kind::addToList, key, line, {}, 0 }; }
    static Change removeFromList (const juce::String& key, const juce::String& line) { return { Kind::removeFromList, key, line, {}, 0 }; }
    static Change pushToFront (const juce::String& key, const juce::String& line, int limit) { return { Kind::pushToFront, key, line, {}, limit }; }
    static Change replaceInList (const juce::String& key, const juce::String& line, const juce::String& with) { return { Kind::replaceInList, key, line, with, 0 }; }
};

/** The lines of a list value: split at LF, CRLF or CR, blank lines dropped. */
juce::StringArray listLines (const juce::String& value);

/** A list change applied to a list value (absent: nullptr). Nothing when the value stays as it is,
    including a removal from an absent key. */
std::optional<juce::String> changedList (const juce::String* value, const Change& change);

/** The change applied to the values. */
void applyChange (Values& values, const Change& change);
void applyChanges (Values& values, const std::vector<Change>& changes);

/** The values of a settings file's text (the framework's properties format), kept within the caps.
    Read through the markup gate. A text the gate refuses as a whole (a document type, an attribute
    named twice, nesting past the limit, a cut end) gives the values of those elements that it takes
    one by one, and `whole`, when given, is set to false; so is it for text that is no such file.
    Empty or blank text is a whole empty file. */
Values valuesFromText (const juce::String& text, const Caps& caps = {}, bool* whole = nullptr);

/** The file's text for the values, in the framework's properties format. */
std::string textOf (const Values& values);

/** Changes as the text of a file of their own, and back; nothing for text that is not such a file. */
std::string textOfChanges (const std::vector<Change>& changes);
std::optional<std::vector<Change>> changesFromText (const juce::String& text);

/** An exclusive lock between writers of the settings file, held on a file in the user's own
    settings folder. It is opened without following links, must be a regular file of this user, and
    is locked per open file (not per process): two locks in one process exclude each other, and
    closing one never releases another. Where the file system has no locks of open files, whole-file
    locks of the open file stand in. A lock whose path was given to another file meanwhile is not
    taken for held. Not thread-safe itself; one owner at a time.
*/
class FileLock
{
public:
    explicit FileLock (juce::File lockFile);
    ~FileLock();

    enum class Attempt
    {
        locked,
        busy,   // someone else holds it
        failed  // it cannot be locked at all (see failure())
    };

    /** One try, without waiting. */
    Attempt tryEnter();

    /** Tries until locked or the time is up; false on failure or time-out. */
    bool enter (int timeoutMs);

    void exit();
    bool isLocked() const { return fd >= 0; }

    /** Puts a fresh lock file of this user at the path when something else lies there (a folder,
        a link, a FIFO, another user's file), in a folder of this user only: a folder is moved aside
        under a new name, anything else is replaced (a link itself, never what it leads to). True
        when the path now holds a lock file of this user; `what` says what was there. */
    bool reclaim (juce::String& what);

    /** True while the lock is held and the path still names the locked file. */
    bool stillHeld() const;

    /** Why the last try failed, for the log. */
    const juce::String& failure() const { return reason; }

    FileLock (const FileLock&) = delete;
    FileLock& operator= (const FileLock&) = delete;

private:
    juce::File path;
    int fd = -1;
    juce::String reason;
};
} // namespace orvu::settings
