#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** File reads and writes that hold on hostile or failing disks: only regular files are read (a FIFO
    or a device would block or never end), and a replacement is checked on disk before it replaces
    the old file (the framework's streams take a short write on a full disk for success).
*/
namespace orvu::files
{
/** True when the path names a regular file (after following links). */
bool isRegularFile (const juce::File& file);

/** True when nothing at all lies at the path (not even a broken link). */
bool isAbsent (const juce::File& file);

/** The whole content of a regular file of at most maxBytes; nothing for a missing path, anything
    but a regular file, a larger file or a failed read.
*/
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxBytes);

/** Writes the bytes to a temporary file beside the target, checks that all of them are on disk and
    then moves it over the target. On any failure the target is left as it was and false returned.
*/
bool replaceChecked (const juce::File& target, const void* data, size_t numBytes);
/** The framework's special folder, except that on Linux the user's folder list
    (~/.config/user-dirs.dirs), which the framework opens for the user's folders, is read only when it
    is a regular file; otherwise those folders are the framework's defaults ("~/.config", "~/Documents"...).
*/
juce::File specialLocation (juce::File::SpecialLocationType type);
} // namespace orvu::files
