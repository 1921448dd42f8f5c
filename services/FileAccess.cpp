#include "services/FileAccess.h"

#include <filesystem>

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
    if (! isRegularFile (file))
        return {};

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    // One byte past the cap, whatever size the file reports.
    juce::MemoryBlock data;
    in.readIntoMemoryBlock (data, (juce::pointer_sized_int) maxBytes + 1);

    if ((juce::int64) data.getSize() > maxBytes || in.getStatus().failed())
        return {};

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
