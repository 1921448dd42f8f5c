#include "services/Log.h"

#include "services/FileAccess.h"
#include "services/Settings.h"

#include <cstdlib>
#include <mutex>

namespace orvu::log
{
juce::File folder()
{
    return orvu::settings::defaultFolder().getChildFile ("logs");
}

juce::File file()
{
    return folder().getChildFile ("trelm.log");
}

juce::String rotatedName (int n)
{
    const auto current = file();
    return current.getFileNameWithoutExtension() + "." + juce::String (n) + current.getFileExtension();
}

void write (const juce::String& message)
{
    const auto text = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S ")
                    + message.replaceCharacter ('\r', ' ').replaceCharacter ('\n', ' ')
                    + "\n";
    const auto utf8 = text.toStdString();

    static std::mutex logLock;
    const std::lock_guard<std::mutex> guard (logLock);

    const auto dir = folder();

    if (! orvu::files::makeFolder (dir))
        return;

    const auto current = file();
    const auto existing = current.existsAsFile() ? current.getSize() : juce::int64 { 0 };

    if ((juce::int64) utf8.size() + existing > rotationLimit)
    {
        // Each step is tried on its own: a failed one must not keep the log from moving on.
        const auto older = dir.getChildFile (rotatedName (2));
        const auto previous = dir.getChildFile (rotatedName (1));
        older.deleteFile();

        if (previous.existsAsFile())
            previous.moveFileTo (older);

        if (current.existsAsFile())
            current.moveFileTo (previous);
    }

    juce::FileOutputStream out (current, 16384);

    if (! out.openedOk())
        return;

    out.write (utf8.data(), utf8.size());
}

namespace
{
// The framework finds the user's folders without the environment (the configuration folder is
// always ~/.config), so a token stands for a folder only where the variable, as the user's shell
// has it, means that folder: unset (its default) or set to it. Otherwise a reader would look in
// the wrong place.
bool variableMeans (const char* variable, const juce::File& folder)
{
    const auto* value = std::getenv (variable);

    if (value == nullptr || *value == 0)
        return true;

    const auto path = juce::String::fromUTF8 (value);
    return ! juce::File::isAbsolutePath (path) || juce::File (path) == folder; // a relative value counts as unset
}
} // namespace

juce::String shortenPath (const juce::String& fullPath)
{
    struct Token
    {
        juce::File::SpecialLocationType folder;
        const char* variable;
    };

    static constexpr Token tokens[] = {
        { juce::File::userApplicationDataDirectory, "XDG_CONFIG_HOME" },
        { juce::File::userDocumentsDirectory, "XDG_DOCUMENTS_DIR" },
        { juce::File::userHomeDirectory, "HOME" },
    };

    for (const auto& t : tokens)
    {
        const auto folder = orvu::files::specialLocation (t.folder);
        const auto prefix = folder.getFullPathName();

        if (prefix.isNotEmpty() && fullPath.startsWithIgnoreCase (prefix) && variableMeans (t.variable, folder))
            return "$" + juce::String (t.variable) + fullPath.substring (prefix.length());
    }

    return fullPath.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);
}
} // namespace orvu::log
