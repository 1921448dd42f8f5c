#pragma once

#include <juce_core/juce_core.h>

#include <functional>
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
    but a regular file, a larger file or a failed read. With `cut`, a larger file gives its first
    maxBytes and sets *cut.
*/
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxBytes, bool* cut = nullptr);

/** Writes the bytes to a temporary file beside the target (the target's name + "~" + this process's
    id and a number, both in hex: at most 13 more characters), syncs it, asks `stillWanted` (when
    given) and moves it over the target path, then syncs the folder. The move replaces whatever lies at
    the path (a link itself, not what it leads to). On any failure, or when `stillWanted` says no, the
    target is left as it was, the temporary file removed and false returned.
*/
bool replaceChecked (const juce::File& target, const void* data, size_t numBytes,
                     const std::function<bool()>& stillWanted = {});

/** The name of the file a temporary file of replaceChecked stands for, or nothing for any other name.
    Earlier writers of the settings named theirs target + ".writing-" + decimal id + "-" + hex number. */
std::optional<juce::String> targetOfTemporary (const juce::String& fileName);

/** True for a temporary file of replaceChecked left by a writer that is gone: exactly its name
    pattern, a regular file (not a link) of this user, and no process of that id alive. Nothing else
    is ever taken for one.
*/
bool isLeftoverTemporary (const juce::File& file);

/** Makes the folder and any level of its path still missing; true when it is a folder. Another thread
    or process making a level of the path at the same moment is no failure: the framework's own
    make then fails for a level that came between its look and its make, and is tried again.
*/
bool makeFolder (const juce::File& folder);

/** The framework's special folder, except that on Linux the user's folder list
    (~/.config/user-dirs.dirs), which the framework opens for the user's folders, is read only when it
    is a regular file; otherwise those folders are the framework's defaults ("~/.config", "~/Documents"...).
*/
juce::File specialLocation (juce::File::SpecialLocationType type);
} // namespace orvu::files
