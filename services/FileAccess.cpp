/*
 * Low-level POSIX helpers for reading, replacing and tidying files. readRegularFile reads only
 * regular files, up to a byte cap. replaceChecked writes a temporary file named target~pid-serial,
 * syncs it and renames it over the target. parseTemporary recognises that name pattern and the
 * older ".writing-" pattern, so targetOfTemporary can map a name back and isLeftoverTemporary can
 * flag files whose writing process has gone. makeFolder retries folder creation, and
 * specialLocation avoids a user folder list that is not a regular file.
 */
#include "services/FileAccess.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvu::files
{
namespace
{
    // How the settings store's writer named its temporary files before this writer was shared.
    const juce::String legacyInfix (".writing-");

    // Loops over short writes and retries EINTR. Any other error, or a write of zero bytes (for
    // example on a full disk), returns false.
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

    // u8path reads JUCE's UTF-8 path as UTF-8 whatever the locale, so non-ASCII paths survive.
    std::filesystem::path fsPath (const juce::File& file)
    {
        return std::filesystem::u8path (file.getFullPathName().toRawUTF8());
    }
} // namespace

bool isRegularFile (const juce::File& file)
{
    std::error_code error;
    // File() has an empty path and is rejected first. The error_code overload turns failures into
    // false instead of throwing.
    return file.getFullPathName().isNotEmpty() && std::filesystem::is_regular_file (fsPath (file), error);
}

bool isAbsent (const juce::File& file)
{
    std::error_code error;
    // symlink_status does not follow links, so a broken link counts as present. Other errors give
    // file_type::none, which is also not absent.
    return std::filesystem::symlink_status (fsPath (file), error).type() == std::filesystem::file_type::not_found;
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxBytes, bool* cut)
{
    // Cleared first, so the caller sees false after every early return.
    if (cut != nullptr)
        *cut = false;

    const auto path = file.getFullPathName();
    if (path.isEmpty() || maxBytes < 0)
        return {};

    // Opened first and checked on the open handle: a check of the path before opening leaves a moment
    // in which the file can be swapped for a FIFO, whose open waits for a writer. Without blocking, a
    // FIFO opens at once and is then refused like any other file that is not regular.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};

    struct Closer
    {
        int fd;
        ~Closer() { ::close (fd); }
    } closer { fd };

    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        return {};

    // One byte past the cap, whatever size the file reports.
    juce::MemoryBlock data;
    // The buffer is sized one byte past the reported size, capped at maxBytes + 1. With maxBytes
    // 1000, a 200-byte file gets 201 bytes and a 5000-byte file gets 1001. A reported size of 0
    // still gets 1. That spare byte shows the end of the file or an overrun without growing the
    // buffer.
    const auto wanted = (size_t) std::min<juce::int64> (maxBytes + 1, std::max<juce::int64> (info.st_size + 1, 1));
    data.ensureSize (wanted);
    size_t total = 0;

    for (;;)
    {
        // When the buffer is full, the loop stops once it already holds more than maxBytes.
        // Otherwise it grows to total * 2 + 4096, capped at maxBytes + 1. For example, total 201
        // with maxBytes 1000 gives min(4498, 1001) = 1001.
        if (total == data.getSize())
        {
            if ((juce::int64) total > maxBytes)
                break;
            data.ensureSize ((size_t) std::min<juce::int64> ((juce::int64) total * 2 + 4096, maxBytes + 1));
        }

        const auto n = ::read (fd, static_cast<char*> (data.getData()) + total, data.getSize() - total);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return {};
        }
        if (n == 0)
            break;
        total += (size_t) n;
    }

    // More than maxBytes arrived. Without cut the read gives nothing; with cut the first maxBytes
    // are kept.
    if ((juce::int64) total > maxBytes)
    {
        if (cut == nullptr)
            return {};

        *cut = true;
        total = (size_t) maxBytes;
    }

    data.setSize (total);
    return data;
}

bool replaceChecked (const juce::File& target, const void* data, size_t numBytes, const std::function<bool()>& stillWanted)
{
    // Unique among the writers of this process and, through the id, of every other process.
    static std::atomic<juce::uint32> serial { 0 };
    // With a target of "a.xml", process id 500 and serial 3, the temporary file is "a.xml~1f4-3".
    // The serial is masked to 20 bits, at most 5 hex digits, which is the limit parseTemporary
    // accepts.
    const auto temp = target.getSiblingFile (target.getFileName() + "~" + juce::String::toHexString ((int) ::getpid()) + "-"
                                             + juce::String::toHexString ((int) (++serial & 0xfffff)));
    const auto tempPath = temp.getFullPathName();
    const auto targetPath = target.getFullPathName();

    struct stat old {};
    // An existing regular target keeps its permission bits. A missing target, a link (lstat does
    // not follow it) or anything else gets 0644, and open then applies the umask.
    const auto mode = ::lstat (targetPath.toRawUTF8(), &old) == 0 && S_ISREG (old.st_mode) ? (old.st_mode & 0777) : 0644;
    // O_EXCL and O_NOFOLLOW make the open fail rather than reuse or follow anything already at the
    // temporary name.
    const int fd = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);

    if (fd < 0)
        return false;

    // A full disk shows in the write or the sync, before anything replaces the old file.
    const bool written = writeAll (fd, static_cast<const char*> (data), numBytes) && ::fsync (fd) == 0;

    // The close is checked because some write errors are reported only there. stillWanted is asked
    // after the data has been synced but before the rename, so a refusal leaves the target
    // untouched. Every failure path removes the temporary file.
    if (::close (fd) != 0 || ! written || (stillWanted && ! stillWanted())
        || ::rename (tempPath.toRawUTF8(), targetPath.toRawUTF8()) != 0)
    {
        ::unlink (tempPath.toRawUTF8());
        return false;
    }

    // The rename itself reaches the disk only with the folder.
    if (const int folder = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folder >= 0)
    {
        ::fsync (folder);
        ::close (folder);
    }

    return true;
}

namespace
{
    struct TemporaryName
    {
        juce::String target;
        pid_t writer = 0;
    };

    std::optional<TemporaryName> parseTemporary (const juce::String& name)
    {
        const auto digits = [] (const juce::String& t, const char* allowed, int most)
        { return t.isNotEmpty() && t.length() <= most && t.containsOnly (allowed); };
        constexpr const char* hex = "0123456789abcdef";

        // The last '~' is used, so an earlier '~' in the target name does not matter, and at > 0
        // requires a non-empty target. For example, "a.xml~1f4-3" gives target "a.xml" and writer
        // 500.
        if (const auto at = name.lastIndexOfChar ('~'); at > 0)
        {
            const auto rest = name.substring (at + 1);
            const auto pid = rest.upToFirstOccurrenceOf ("-", false, false), number = rest.fromFirstOccurrenceOf ("-", false, false);

            if (digits (pid, hex, 6) && digits (number, hex, 5))
                return TemporaryName { name.substring (0, at), (pid_t) pid.getHexValue32() };
        }

        // In the older pattern, "a.xml.writing-500-ab12" gives target "a.xml" and writer 500, read
        // in decimal.
        if (const auto at = name.lastIndexOf (legacyInfix); at > 0)
        {
            const auto rest = name.substring (at + legacyInfix.length());
            const auto pid = rest.upToFirstOccurrenceOf ("-", false, false), number = rest.fromFirstOccurrenceOf ("-", false, false);

            if (digits (pid, "0123456789", 9) && digits (number, hex, 8))
                return TemporaryName { name.substring (0, at), (pid_t) pid.getIntValue() };
        }

        return {};
    }
} // namespace

std::optional<juce::String> targetOfTemporary (const juce::String& fileName)
{
    if (const auto parsed = parseTemporary (fileName))
        return parsed->target;

    return {};
}

bool isLeftoverTemporary (const juce::File& file)
{
    const auto parsed = parseTemporary (file.getFileName());
    struct stat st {};

    // lstat is used, so a link is never taken for a leftover. The entry must be a regular file
    // owned by the effective user.
    if (! parsed.has_value() || ::lstat (file.getFullPathName().toRawUTF8(), &st) != 0 || ! S_ISREG (st.st_mode)
        || st.st_uid != ::geteuid())
        return false;

    // Signal 0 only tests whether a process exists. Only ESRCH counts as gone; EPERM means a live
    // process of another user, which gives false. This process's own files are excluded, and so is
    // id 0, for which kill addresses the process group.
    return parsed->writer > 0 && parsed->writer != ::getpid() && ::kill (parsed->writer, 0) != 0 && errno == ESRCH;
}

bool makeFolder (const juce::File& folder)
{
    // Each try gets past the levels made meanwhile; a path that cannot be a folder fails every time.
    for (int tries = 0; tries < 8; ++tries)
        if (folder.createDirectory().wasOk() || folder.isDirectory())
            return true;

    return false;
}

juce::File specialLocation (juce::File::SpecialLocationType type)
{
   #if JUCE_LINUX || JUCE_BSD
    const juce::File folderList ("~/.config/user-dirs.dirs");

    // The defaults are used only when something that is not a regular file lies at the list's
    // path, such as a folder, FIFO or device. A missing or regular list goes through the
    // framework.
    if (! isAbsent (folderList) && ! isRegularFile (folderList))
    {
        struct Default { juce::File::SpecialLocationType type; const char* path; };

        static constexpr Default defaults[] = {
            { juce::File::userApplicationDataDirectory, "~/.config" }, { juce::File::userDocumentsDirectory, "~/Documents" },
            { juce::File::userMusicDirectory, "~/Music" },             { juce::File::userMoviesDirectory, "~/Videos" },
            { juce::File::userPicturesDirectory, "~/Pictures" },       { juce::File::userDesktopDirectory, "~/Desktop" },
        };

        // A type not in the table falls through to the framework even then.
        for (const auto& d : defaults)
            if (d.type == type)
                return juce::File (d.path);
    }
   #endif

    return juce::File::getSpecialLocation (type);
}
} // namespace orvu::files
