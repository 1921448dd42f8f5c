#pragma once

#include <juce_core/juce_core.h>

/** A line-oriented log "trelm.log" in the "logs" folder beside the settings file, rotated at 1 MiB
    into "trelm.1.log" and "trelm.2.log". Safe from any thread except the audio thread (it does file IO).
*/
namespace orvu::log
{
/** Rotation happens before a line that would make the current log larger than this. */
inline constexpr juce::int64 rotationLimit = 0x100000;

/** The logs folder: the settings folder plus "logs". */
juce::File folder();

/** The current log file, "trelm.log". */
juce::File file();

/** Name of an older log: 1 gives "trelm.1.log" (the previous one), 2 gives "trelm.2.log". */
juce::String rotatedName (int n);

/** Appends "YYYY-MM-DD hh:mm:ss message\n" with line breaks in the message turned into blanks.
    A line that cannot be written is lost silently.
*/
void write (const juce::String& message);

/** Replaces a leading user folder by a short token for support texts:
    the configuration folder -> "$XDG_CONFIG_HOME", the documents folder -> "$XDG_DOCUMENTS_DIR",
    the home folder -> "$HOME" (first match wins, prefix compared ignoring case). A token is used only
    when its variable is unset or names that very folder, so the text says where the files are.
    Any other path gives its last component only.
*/
juce::String shortenPath (const juce::String& fullPath);
} // namespace orvu::log
