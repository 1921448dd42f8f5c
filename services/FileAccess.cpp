#include "services/FileAccess.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvu::files
{
namespace
{
    std::filesystem::path fsPath (const juce::File& file)
    {
        return std::filesystem::u8path (file.getFullPathName().toRawUTF8());
    }
} // namespace

bool isRegularFile (const juce::File& file)
{
    std::error_code error;
    return file.getFullPathName().isNotEmpty() && std::filesystem::is_regular_file (fsPath (file), error);
}

bool isAbsent (const juce::File& file)
{
    std::error_code error;
    return std::filesystem::symlink_status (fsPath (file), error).type() == std::filesystem::file_type::not_found;
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxBytes)
{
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
    const auto wanted = (size_t) std::min<juce::int64> (maxBytes + 1, std::max<juce::int64> (info.st_size + 1, 1));
    data.ensureSize (wanted);
    size_t total = 0;

    for (;;)
    {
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

    if ((juce::int64) total > maxBytes)
        return {};

    data.setSize (total);
    return data;
}

bool replaceChecked (const juce::File& target, const void* data, size_t numBytes)
{
    juce::TemporaryFile temporary (target);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! out.write (data, numBytes))
            return false;

        out.flush(); // also syncs, so a full disk shows here rather than after the move

        if (out.getStatus().failed())
            return false;
    }

    return temporary.getFile().getSize() == (juce::int64) numBytes
        && temporary.overwriteTargetFileWithTemporary();
}

juce::File specialLocation (juce::File::SpecialLocationType type)
{
   #if JUCE_LINUX || JUCE_BSD
    const juce::File folderList ("~/.config/user-dirs.dirs");

    if (! isAbsent (folderList) && ! isRegularFile (folderList))
    {
        struct Default { juce::File::SpecialLocationType type; const char* path; };

        static constexpr Default defaults[] = {
            { juce::File::userApplicationDataDirectory, "~/.config" }, { juce::File::userDocumentsDirectory, "~/Documents" },
            { juce::File::userMusicDirectory, "~/Music" },             { juce::File::userMoviesDirectory, "~/Videos" },
            { juce::File::userPicturesDirectory, "~/Pictures" },       { juce::File::userDesktopDirectory, "~/Desktop" },
        };

        for (const auto& d : defaults)
            if (d.type == type)
                return juce::File (d.path);
    }
   #endif

    return juce::File::getSpecialLocation (type);
}
} // namespace orvu::files
