#pragma once

#include "services/Launch.h"

#include <vector>

namespace trelm::test
{
/** Records every program the launcher would start, for as long as it lives; starts nothing. */
struct LaunchRecorder
{
    LaunchRecorder()
    {
        previous = orvu::launch::setLauncherForTesting ([this] (const juce::StringArray& args)
        {
            launches.push_back (args);
            return true;
        });
    }

    ~LaunchRecorder() { orvu::launch::setLauncherForTesting (previous); }

    std::vector<juce::StringArray> launches;
    orvu::launch::Launcher previous;
};
} // namespace trelm::test
