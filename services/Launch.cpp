#include "services/Launch.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace orvu::launch
{
namespace
{
    struct Started
    {
        std::mutex lock;
        std::vector<std::unique_ptr<juce::ChildProcess>> children;
        Launcher replacement;
    };

    Started& started()
    {
        static Started s;
        return s;
    }

    // The framework's own openers hand the link to /bin/sh inside double quotes, so a quote, a backtick
    // or "$(" in a link from outside would run a command. An argument list never meets a shell.
    bool startProgram (const juce::StringArray& arguments)
    {
        auto& s = started();
        Launcher replacement;

        {
            const std::lock_guard<std::mutex> sl (s.lock);
            replacement = s.replacement;

            // Reap openers that have ended, so they do not linger as zombies.
            s.children.erase (std::remove_if (s.children.begin(), s.children.end(),
                                              [] (const auto& c) { return ! c->isRunning(); }),
                              s.children.end());
        }

        if (replacement != nullptr)
            return replacement (arguments);

        auto child = std::make_unique<juce::ChildProcess>();

        // No output streams: the opener writes to /dev/null instead of a pipe nobody reads,
        // which would otherwise end it with SIGPIPE.
        if (! child->start (arguments, 0))
            return false;

        const std::lock_guard<std::mutex> sl (s.lock);
        s.children.push_back (std::move (child));
        return true;
    }
} // namespace

bool isSafeLink (const juce::String& link)
{
    if (! link.startsWith ("https://") || link.length() < 9)
        return false;

    for (auto p = link.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c <= 0x20 || c == 0x7f || (c >= 0x80 && c <= 0xa0) || juce::CharacterFunctions::isWhitespace (c))
            return false;

        // Unicode blanks and line separators that the C library does not call white space.
        if (c == 0x1680 || (c >= 0x2000 && c <= 0x200b) || c == 0x2028 || c == 0x2029 || c == 0x202f
            || c == 0x205f || c == 0x3000 || c == 0xfeff)
            return false;

        if (juce::String ("\"'`\\<>").containsChar (c))
            return false;
    }

    return true;
}

bool openLink (const juce::String& link)
{
    return isSafeLink (link) && startProgram ({ "xdg-open", link });
}

bool openFile (const juce::File& fileOrFolder)
{
    return fileOrFolder.exists() && startProgram ({ "xdg-open", fileOrFolder.getFullPathName() });
}

bool revealFile (const juce::File& fileOrFolder)
{
    return fileOrFolder.exists() && openFile (fileOrFolder.getParentDirectory());
}

Launcher setLauncherForTesting (Launcher launcher)
{
    auto& s = started();
    const std::lock_guard<std::mutex> sl (s.lock);
    std::swap (s.replacement, launcher);
    return launcher;
}
} // namespace orvu::launch
