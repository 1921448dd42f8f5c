/*
 * Turns settings text into ordered values and back, applies recorded changes to those values,
 * writes and reads the file of changes, and guards the settings file with an exclusive lock.
 * Values keeps entries in insertion order with a name-to-position index beside them. applyChange
 * handles set and remove itself and hands the four list kinds to changedList. Text is read through
 * markup::parseXml with size and depth limits; when the whole document is refused, salvage keeps
 * each VALUE element that parses on its own. FileLock takes a lock on a regular file of this user,
 * and reclaim first replaces anything else found at the lock path.
 */
#include "services/SettingsStore.h"

#include "core/SafeMarkup.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvu::settings
{
namespace
{
    // Tag and attribute names of the settings file; textOf writes them literally, and the reader
    // matches them.
    const juce::String fileTag ("PROPERTIES"), valueTag ("VALUE"), nameAttribute ("name"), valueAttribute ("val");

    // The file, its values, and room for a value the framework stored as XML.
    constexpr int maxFileDepth = 16;
    // Far above any real settings file (a few kilobytes).
    constexpr size_t maxTextBytes = 16 * 1024 * 1024;

    // Lists are stored joined by a line feed; listLines splits them again, dropping blank lines.
    juce::String joined (const juce::StringArray& lines)
    {
        return lines.joinIntoString ("\n");
    }

    // Escapes for a double-quoted attribute, one UTF-8 byte at a time: bytes of 0x80 and above are
    // copied unchanged, so multi-byte characters pass through whole; a control byte becomes a
    // numeric reference, e.g. a line feed (10) becomes "&#10;".
    void appendEscaped (std::string& out, const juce::String& text)
    {
        for (auto* p = text.toRawUTF8(); *p != 0; ++p)
        {
            const auto c = (unsigned char) *p;

            switch (c)
            {
                case '&': out += "&amp;"; break;
                case '"': out += "&quot;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                default:
                    if (c < 0x20)
                        out += "&#" + std::to_string ((int) c) + ";"; // line breaks and tabs survive in an attribute
                    else
                        out += (char) c;
            }
        }
    }
} // namespace

//==================================================================================================
const juce::String* Values::find (const juce::String& key) const
{
    const auto i = index.find (key);
    return i != index.end() ? &entries[i->second].second : nullptr;
}

void Values::set (const juce::String& key, const juce::String& value)
{
    // try_emplace records the position the new entry would take, and only an added key grows
    // entries, so index and entries stay parallel; an existing key keeps its place and only its
    // value is replaced.
    const auto [i, added] = index.try_emplace (key, entries.size());

    if (added)
        entries.emplace_back (key, value);
    else
        entries[i->second].second = value;
}

// Erasing shifts every later entry down by one, so each stored position above the removed one is
// decremented: with a, b, c at 0, 1, 2, removing b leaves c at 1.
void Values::remove (const juce::String& key)
{
    const auto i = index.find (key);

    if (i == index.end())
        return;

    const auto position = i->second;
    entries.erase (entries.begin() + (std::ptrdiff_t) position);
    index.erase (i);

    for (auto& [name, place] : index)
        if (place > position)
            --place;
}

//==================================================================================================
juce::StringArray listLines (const juce::String& value)
{
    // addLines splits on line breaks; lines that are empty or only whitespace are dropped, others
    // are kept untrimmed, so "a\n\n b" gives "a" and " b".
    juce::StringArray lines;
    lines.addLines (value);

    juce::StringArray kept;
    kept.ensureStorageAllocated (lines.size());

    for (auto& line : lines)
        if (line.trim().isNotEmpty())
            kept.add (std::move (line));

    return kept;
}

// Returns the list's new text, or an empty optional when the change alters nothing, so the caller
// leaves the value as it is and an absent key stays absent.
std::optional<juce::String> changedList (const juce::String* value, const Change& change)
{
    const auto& line = change.text;
    auto lines = value != nullptr ? listLines (*value) : juce::StringArray();

    switch (change.kind)
    {
        case Change::Kind::addToList:
            // Adding a blank line or one already present changes nothing; adding to an absent key
            // creates a one-line list.
            if (line.trim().isEmpty() || (value != nullptr && lines.contains (line)))
                return {};
            lines.add (line);
            return joined (lines);

        case Change::Kind::removeFromList:
            // Removing a line that is not there changes nothing; removeString drops every copy of
            // it.
            if (! lines.contains (line))
                return {};
            lines.removeString (line);
            return joined (lines);

        // Every copy of the line is removed before it goes to the front, then the list is cut to
        // limit (0 or less means no cap): "b\na\nc" with "c" and limit 2 gives "c\nb".
        case Change::Kind::pushToFront:
        {
            if (line.trim().isEmpty())
                return {};

            lines.removeString (line);
            lines.insert (0, line);

            if (change.limit > 0 && lines.size() > change.limit)
                lines.removeRange (change.limit, lines.size() - change.limit);

            const auto text = joined (lines);
            return value != nullptr && *value == text ? std::optional<juce::String>() : text;
        }

        case Change::Kind::replaceInList:
        {
            // Only the first copy is replaced. A blank replacement, or one already in the list,
            // removes the old line instead, so renaming onto an existing entry leaves a single
            // copy of it.
            const auto at = lines.indexOf (line);

            if (at < 0 || line == change.other)
                return {};

            if (change.other.trim().isNotEmpty() && ! lines.contains (change.other))
                lines.set (at, change.other);
            else
                lines.remove (at);

            return joined (lines);
        }

        // These kinds never reach changedList through applyChange, which handles them directly.
        case Change::Kind::set:
        case Change::Kind::remove:
            break;
    }

    return {};
}

void applyChange (Values& values, const Change& change)
{
    switch (change.kind)
    {
        case Change::Kind::set: values.set (change.key, change.text); return;
        case Change::Kind::remove: values.remove (change.key); return;
        case Change::Kind::addToList:
        case Change::Kind::removeFromList:
        case Change::Kind::pushToFront:
        case Change::Kind::replaceInList:
            if (auto text = changedList (values.find (change.key), change))
                values.set (change.key, *text);
            return;
    }
}

// Changes apply in the order recorded, so a later change sees the result of every earlier one.
void applyChanges (Values& values, const std::vector<Change>& changes)
{
    for (const auto& c : changes)
        applyChange (values, c);
}

//==================================================================================================
namespace
{
    // Unnamed values are skipped; once maxKeys is reached, new names are refused but known names
    // may still be updated. A value longer than maxValueChars is dropped and leaves any earlier
    // value for that name; with duplicate names the last one wins.
    void takeValue (Values& values, const juce::XmlElement& e, const Caps& caps)
    {
        const auto name = e.getStringAttribute (nameAttribute);

        if (name.isEmpty() || (values.size() >= caps.maxKeys && ! values.contains (name)))
            return;

        // As the framework reads it: a value that looked like XML was stored as a child element.
        const auto value = e.getFirstChildElement() != nullptr
                               ? e.getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                               : e.getStringAttribute (valueAttribute);

        if (value.length() <= caps.maxValueChars)
            values.set (name, value);
    }

    // Where the element that opens at `start` ends (one past its last character), or -1. Quotes are
    // followed, since an attribute may hold '>'.
    int elementEnd (const juce::String& text, int start)
    {
        // Scans from the element's '<'; a '>' inside single or double quotes does not end it.
        auto p = text.getCharPointer() + start;
        int i = start;
        juce::juce_wchar quote = 0, previous = 0;

        for (; ! p.isEmpty(); ++i)
        {
            const auto c = p.getAndAdvance();

            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                // A '/' right before the first unquoted '>' marks a self-closing element:
                // "<VALUE/>" at 0 ends at 8.
                if (previous == '/')
                    return i + 1;

                // Otherwise the element runs to the first closing tag after its start tag; the 3
                // counts "</" and ">".
                const auto close = text.indexOf (i, "</" + valueTag + ">");
                return close < 0 ? -1 : close + valueTag.length() + 3;
            }

            previous = c;
        }

        return -1;
    }

    // Every VALUE element that the gate takes on its own: what can be kept of a refused file.
    Values salvage (const juce::String& text, const Caps& caps)
    {
        // Matches "<VALUE" only when followed by whitespace, '/' or '>', so a tag such as
        // "<VALUES" is skipped. Each candidate is parsed alone through the same limits; after a
        // success the search resumes at its end, after a failure one character later.
        Values values;
        const auto opening = "<" + valueTag;

        for (int at = text.indexOf (opening); at >= 0; at = text.indexOf (at + 1, opening))
        {
            const auto after = text[at + opening.length()];

            if (after != ' ' && after != '\t' && after != '\n' && after != '\r' && after != '/' && after != '>')
                continue;

            const auto end = elementEnd (text, at);

            // An element with no end stops the scan, keeping what was taken so far.
            if (end < 0)
                break;

            if (const auto e = markup::parseXml (text.substring (at, end), { maxTextBytes, maxFileDepth }); e != nullptr && e->hasTagName (valueTag))
            {
                takeValue (values, *e, caps);
                at = end - 1;
            }
        }

        return values;
    }
} // namespace

// whole is set to false only when the document is refused and salvage is used; blank text counts
// as whole and gives no values.
Values valuesFromText (const juce::String& text, const Caps& caps, bool* whole)
{
    if (whole != nullptr)
        *whole = true;

    if (text.trim().isEmpty())
        return {};

    // Through the gate: a hand-edited or damaged file may nest without end or carry entities.
    const auto doc = markup::parseXml (text, { maxTextBytes, maxFileDepth });

    if (doc == nullptr || ! doc->hasTagName (fileTag))
    {
        if (whole != nullptr)
            *whole = false;

        return salvage (text, caps);
    }

    Values values;

    // Only direct VALUE children of the root are read; other elements are ignored.
    for (auto* e : doc->getChildWithTagNameIterator (valueTag))
        takeValue (values, *e, caps);

    return values;
}

// Writes entries in insertion order, each as a val attribute, so a value that was read from a
// child element is written back as escaped text.
std::string textOf (const Values& values)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";

    for (const auto& [name, value] : values.all())
    {
        out += "  <VALUE name=\"";
        appendEscaped (out, name);
        out += "\" val=\"";
        appendEscaped (out, value);
        out += "\"/>\n";
    }

    out += "</PROPERTIES>\n";
    return out;
}

//==================================================================================================
namespace
{
    const juce::String changesTag ("CHANGES"), changeTag ("CHANGE");

    struct KindName
    {
        Change::Kind kind;
        const char* name;
    };

    // The one table of kind names used by both textOfChanges and changesFromText; a file whose
    // names are not in it is not read back.
    constexpr KindName kindNames[] = { { Change::Kind::set, "set" },
                                       { Change::Kind::remove, "remove" },
                                       { Change::Kind::addToList, "addToList" },
                                       { Change::Kind::removeFromList, "removeFromList" },
                                       { Change::Kind::pushToFront, "pushToFront" },
                                       { Change::Kind::replaceInList, "replaceInList" } };
} // namespace

// limit is written as decimal text; key, text and other are escaped like values.
std::string textOfChanges (const std::vector<Change>& changes)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<CHANGES>\n";

    for (const auto& c : changes)
    {
        for (const auto& k : kindNames)
            if (k.kind == c.kind)
                out += std::string ("  <CHANGE kind=\"") + k.name + "\" limit=\"" + std::to_string (c.limit) + "\" key=\"";

        appendEscaped (out, c.key);
        out += "\" text=\"";
        appendEscaped (out, c.text);
        out += "\" other=\"";
        appendEscaped (out, c.other);
        out += "\"/>\n";
    }

    out += "</CHANGES>\n";
    return out;
}

// An empty optional means the text is not a CHANGES document; an empty vector is a valid result. A
// CHANGE with an unknown kind or an empty key is skipped, and a missing limit reads as 0, meaning
// no cap.
std::optional<std::vector<Change>> changesFromText (const juce::String& text)
{
    const auto doc = markup::parseXml (text, { maxTextBytes, maxFileDepth });

    if (doc == nullptr || ! doc->hasTagName (changesTag))
        return {};

    std::vector<Change> changes;

    for (auto* e : doc->getChildWithTagNameIterator (changeTag))
    {
        const auto kind = e->getStringAttribute ("kind");

        for (const auto& k : kindNames)
            if (kind == k.name && e->getStringAttribute ("key").isNotEmpty())
                changes.push_back ({ k.kind, e->getStringAttribute ("key"), e->getStringAttribute ("text"),
                                     e->getStringAttribute ("other"), e->getIntAttribute ("limit") });
    }

    return changes;
}

//==================================================================================================
FileLock::FileLock (juce::File lockFile) : path (std::move (lockFile)) {}

FileLock::~FileLock()
{
    exit();
}

// Locked when this object holds the lock (already or now), busy when another holder has it and a
// retry may succeed, failed with reason set otherwise.
FileLock::Attempt FileLock::tryEnter()
{
    if (fd >= 0)
        return Attempt::locked;

    // Not through a link: nobody can point the lock at a file of theirs.
    const int f = ::open (path.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);

    if (f < 0)
    {
        reason = "the lock file cannot be opened (" + juce::String (std::strerror (errno)) + ")";
        return Attempt::failed;
    }

    struct stat st {};

    // Only a regular file owned by this effective user is accepted as the lock.
    if (::fstat (f, &st) != 0 || ! S_ISREG (st.st_mode) || st.st_uid != ::geteuid())
    {
        ::close (f);
        reason = "the lock file is not a file of this user";
        return Attempt::failed;
    }

    // Locks of the open file, not of the process: the other plug-in format in this process excludes us too.
    struct flock region {};
    // With l_start and l_len left at zero, the lock covers the whole file.
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;

    int result = ::fcntl (f, F_OFD_SETLK, &region);
    bool busy = result != 0 && (errno == EAGAIN || errno == EACCES);

    // A kernel without locks of open files (EINVAL), or a file system that keeps none of its own,
    // such as NFS without a lock daemon (ENOLCK): whole-file locks also belong to the open file.
    if (result != 0 && (errno == EINVAL || errno == ENOLCK))
    {
        result = ::flock (f, LOCK_EX | LOCK_NB);
        busy = result != 0 && errno == EWOULDBLOCK;
    }

    if (result == 0)
    {
        fd = f;

        // Someone put another file at the path between our open and the lock (see reclaim): this
        // lock excludes nobody, so try again with the file now there.
        if (! stillHeld())
        {
            exit();
            return Attempt::busy;
        }

        return Attempt::locked;
    }

    // errno is saved because close may change it.
    const auto error = errno;
    ::close (f);

    if (busy)
        return Attempt::busy;

    reason = "the lock file cannot be locked (" + juce::String (std::strerror (error)) + ")";
    return Attempt::failed;
}

// Compares the device and inode of the open file with what the path names now, without following a
// link; false when nothing is held, the path is gone or it names another file.
bool FileLock::stillHeld() const
{
    struct stat held {}, named {};

    return fd >= 0 && ::fstat (fd, &held) == 0 && ::lstat (path.getFullPathName().toRawUTF8(), &named) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// True when the path is free or is a regular file of this user; otherwise the thing there is
// replaced by a fresh empty file and described in what. The folder itself must be a directory of
// this user.
bool FileLock::reclaim (juce::String& what)
{
    const auto lockPath = path.getFullPathName();
    struct stat folder {}, st {};

    if (::stat (path.getParentDirectory().getFullPathName().toRawUTF8(), &folder) != 0 || ! S_ISDIR (folder.st_mode)
        || folder.st_uid != ::geteuid())
    {
        reason = "the settings folder is not this user's";
        return false;
    }

    // Nothing at the path is fine: tryEnter creates the file.
    if (::lstat (lockPath.toRawUTF8(), &st) != 0)
        return errno == ENOENT;

    if (S_ISREG (st.st_mode) && st.st_uid == ::geteuid())
        return true;

    // The process id and a counter shared by all locks keep the temporary names apart between
    // processes and calls.
    static std::atomic<juce::uint32> serial { 0 };
    const auto unique = [&] (const char* infix)
    { return lockPath + infix + juce::String ((int) ::getpid()) + "-" + juce::String::toHexString ((int) ++serial); };

    if (S_ISDIR (st.st_mode))
    {
        // A folder may hold anything: it is moved aside whole, never emptied.
        const auto aside = unique (".aside-");

        // RENAME_NOREPLACE fails rather than overwrite something already at the aside name.
        if (::renameat2 (AT_FDCWD, lockPath.toRawUTF8(), AT_FDCWD, aside.toRawUTF8(), RENAME_NOREPLACE) != 0)
        {
            reason = "the lock path is a folder that cannot be moved aside (" + juce::String (std::strerror (errno)) + ")";
            return false;
        }

        what = "a folder, moved aside to " + juce::File (aside).getFileName();
    }
    else
    {
        what = S_ISLNK (st.st_mode) ? "a link" : S_ISFIFO (st.st_mode) ? "a FIFO" : S_ISREG (st.st_mode) ? "another user's file" : "no file";
    }

    const auto fresh = unique (".new-");
    // O_EXCL and O_NOFOLLOW make the open fail rather than reuse anything already at the new name.
    const int f = ::open (fresh.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (f < 0)
    {
        reason = "a new lock file cannot be made (" + juce::String (std::strerror (errno)) + ")";
        return false;
    }

    ::close (f);

    // Over a link this replaces the link, not what it leads to.
    if (::rename (fresh.toRawUTF8(), lockPath.toRawUTF8()) != 0)
    {
        reason = "the lock path cannot be replaced (" + juce::String (std::strerror (errno)) + ")";
        ::unlink (fresh.toRawUTF8());
        return false;
    }

    return true;
}

// Busy attempts are retried every 5 ms until timeoutMs has passed; a failed attempt returns at
// once. At least one attempt is made, even with a timeout of 0.
bool FileLock::enter (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    for (;;)
    {
        const auto attempt = tryEnter();

        if (attempt != Attempt::busy)
            return attempt == Attempt::locked;

        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

// Can be called any number of times; fd is reset so a later tryEnter opens the file afresh.
void FileLock::exit()
{
    if (fd >= 0)
        ::close (fd); // releases the lock of this open file only
    fd = -1;
}
} // namespace orvu::settings
