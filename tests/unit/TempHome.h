#pragma once

#include "services/Settings.h"

#include <cstdlib>
#include <string>

namespace trelm::test
{
/** Points HOME at a fresh empty folder for one test and drops the process's settings object, so that
    settings, presets and logs neither leak between tests nor touch a real home. Restores both on exit.
*/
class TempHome
{
public:
    TempHome()
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;

        // Made by the system, so unique across test processes started in the same instant (a random
        // name seeded from the clock was not).
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("trelm-home-XXXXXX").getFullPathName().toStdString();
        if (::mkdtemp (pattern.data()) != nullptr)
            folder = juce::File (juce::String (pattern));
        else
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("trelm-home-" + juce::Uuid().toString());
        folder.createDirectory();
        setHome (folder.getFullPathName());
    }

    ~TempHome()
    {
        setHome (previous);
        folder.deleteRecursively();
    }

    const juce::File& path() const { return folder; }

    /** The settings folder this home implies. */
    juce::File settingsFolder() const { return folder.getChildFile (".config/Orvu DSP/TRELM LIMITER"); }

    TempHome (const TempHome&) = delete;
    TempHome& operator= (const TempHome&) = delete;

private:
    static void setHome (const juce::String& home)
    {
        orvu::settings::releaseForTesting();

        if (home.isEmpty())
            ::unsetenv ("HOME");
        else
            ::setenv ("HOME", home.toRawUTF8(), 1);
    }

    juce::String previous;
    juce::File folder;
};
} // namespace trelm::test
