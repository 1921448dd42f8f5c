#include "services/Log.h"

#include "services/FileAccess.h"
#include "services/Settings.h"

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

    if (! dir.createDirectory())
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

juce::String shortenPath (const juce::String& fullPath)
{
    struct Token
    {
        juce::File::SpecialLocationType folder;
        const char* token;
    };

    static constexpr Token tokens[] = {
        { juce::File::userApplicationDataDirectory, "$XDG_CONFIG_HOME" },
        { juce::File::userDocumentsDirectory, "$XDG_DOCUMENTS_DIR" },
        { juce::File::userHomeDirectory, "$HOME" },
    };

    for (const auto& t : tokens)
    {
        const auto prefix = orvu::files::specialLocation (t.folder).getFullPathName();

        if (prefix.isNotEmpty() && fullPath.startsWithIgnoreCase (prefix))
            return t.token + fullPath.substring (prefix.length());
    }

    return fullPath.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);
}
} // namespace orvu::log
