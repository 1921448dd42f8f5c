#include "services/Launch.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvu::launch
{
namespace
{
    Launcher& replacement()
    {
        static Launcher r;
        return r;
    }

    std::mutex& replacementLock()
    {
        static std::mutex m;
        return m;
    }

    // The program's file: a name with a slash as it is, else the first executable file of that name
    // in the absolute folders of PATH (never the host's working folder). Empty when there is none,
    // which is told before anything is started.
    std::string findProgram (const juce::String& name)
    {
        const auto usable = [] (const std::string& path)
        {
            struct stat info {};
            return ::stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode) && ::access (path.c_str(), X_OK) == 0;
        };

        if (name.isEmpty())
            return {};

        if (name.containsChar ('/'))
            return usable (name.toStdString()) ? name.toStdString() : std::string();

        const auto* pathVariable = std::getenv ("PATH");
        const auto folders = juce::StringArray::fromTokens (pathVariable != nullptr ? pathVariable : "/usr/local/bin:/usr/bin:/bin",
                                                            ":", "");

        for (const auto& folder : folders)
        {
            if (! folder.startsWithChar ('/'))
                continue;

            const auto candidate = folder + "/" + name;

            if (usable (candidate.toStdString()))
                return candidate.toStdString();
        }

        return {};
    }

    // The framework's own openers hand the link to /bin/sh inside double quotes, so a quote, a backtick
    // or "$(" in a link from outside would run a command. An argument list never meets a shell.
    //
    // The opener must never stay a child of the host: one that ends is a zombie until someone waits
    // for it, and nobody would once the plug-in is unloaded. So a middle process starts it and ends
    // at once; the middle one is waited for here, and the opener belongs to the system from then on.
    // A close-on-exec pipe tells whether the opener's program really started.
    bool startDetached (const juce::StringArray& arguments)
    {
        const auto program = findProgram (arguments[0]);

        if (program.empty())
            return false;

        // Everything the children use is made now: between fork and exec only async-signal-safe
        // calls are allowed, since the host has other threads.
        std::vector<std::string> words;
        for (const auto& a : arguments)
            words.push_back (a.toStdString());

        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back (w.data());
        argv.push_back (nullptr);

        int report[2];

        if (::pipe2 (report, O_CLOEXEC) != 0)
            return false;

        const pid_t middle = ::fork();

        if (middle == 0)
        {
            ::close (report[0]);
            const pid_t opener = ::fork();

            if (opener == 0)
            {
                // No pipe from the host: the opener reads nothing and writes to /dev/null.
                if (const int null = ::open ("/dev/null", O_RDWR); null >= 0)
                {
                    ::dup2 (null, STDIN_FILENO);
                    ::dup2 (null, STDOUT_FILENO);
                    ::dup2 (null, STDERR_FILENO);
                }

                ::execve (program.c_str(), argv.data(), environ);
                const int error = errno;
                [[maybe_unused]] const auto written = ::write (report[1], &error, sizeof error);
                ::_exit (127);
            }

            if (opener < 0)
            {
                const int error = errno;
                [[maybe_unused]] const auto written = ::write (report[1], &error, sizeof error);
            }

            ::_exit (0);
        }

        ::close (report[1]);

        if (middle < 0)
        {
            ::close (report[0]);
            return false;
        }

        while (::waitpid (middle, nullptr, 0) < 0 && errno == EINTR)
        {
        }

        // The write end closes when the opener's program starts (close-on-exec) or when the opener
        // ends after failing: an empty read is a start.
        int error = 0;
        ssize_t got = 0;

        while ((got = ::read (report[0], &error, sizeof error)) < 0 && errno == EINTR)
        {
        }

        ::close (report[0]);
        return got == 0;
    }

    bool startProgram (const juce::StringArray& arguments)
    {
        Launcher r;
        {
            const std::lock_guard<std::mutex> sl (replacementLock());
            r = replacement();
        }

        return r != nullptr ? r (arguments) : startDetached (arguments);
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
    const std::lock_guard<std::mutex> sl (replacementLock());
    std::swap (replacement(), launcher);
    return launcher;
}
} // namespace orvu::launch
