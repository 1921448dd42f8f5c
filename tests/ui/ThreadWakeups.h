#pragma once

#include <juce_core/juce_core.h>

#include <fstream>
#include <string>

namespace trelm::test
{
/** Voluntary context switches (its wakeups) of the framework's timer thread of this process, or -1
    when it is not running. */
inline long timerThreadWakeups()
{
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        std::ifstream comm (task.getChildFile ("comm").getFullPathName().toStdString());
        std::string name;
        if (! std::getline (comm, name) || name != "JUCE Timer")
            continue;
        std::ifstream status (task.getChildFile ("status").getFullPathName().toStdString());
        std::string line;
        while (std::getline (status, line))
            if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                return std::stol (line.substr (line.find (':') + 1));
    }
    return -1;
}
} // namespace trelm::test
