#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Opens web links, files and folders with the desktop's default application, never through a shell:
    the program runs "xdg-open" with the link or path as its own argument. Message thread.
*/
namespace orvu::launch
{
/** An https link (exact "https://" and something after it) with no blank, control character,
    quote, backtick, backslash or angle bracket in it.
*/
bool isSafeLink (const juce::String& link);

/** Opens the link in the default browser when isSafeLink accepts it; false otherwise or when the
    opener could not be started.
*/
bool openLink (const juce::String& link);

/** Opens an existing file or folder with its default application; false when it does not exist. */
bool openFile (const juce::File& fileOrFolder);

/** Shows the folder that holds an existing file or folder. */
bool revealFile (const juce::File& fileOrFolder);

/** Starts a program: its argument list, the program first. Returns whether it started. */
using Launcher = std::function<bool (const juce::StringArray&)>;

/** Replaces how programs are started (tests record the argument list); an empty launcher restores
    the real one. Returns the launcher in use before.
*/
Launcher setLauncherForTesting (Launcher launcher);
} // namespace orvu::launch
