#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace trelm::test
{
/** Another plug-in process sharing the settings file: this test program started again with
    "--settings-peer" and a list of steps (see settingsPeerMain in SettingsTest.cpp):
    "key=value" stores a value, "star:KEY" stars a preset, "go:FILE" waits until the file exists,
    "hold-lock:FOLDER" holds the settings lock until FOLDER/release exists (FOLDER/locked tells it
    is held). At the end the peer waits for its changes to reach the disk and exits with 0.
*/
inline std::unique_ptr<juce::ChildProcess> startSettingsPeer (const juce::StringArray& steps)
{
    juce::StringArray args { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                             "--settings-peer" };
    args.addArray (steps);
    auto peer = std::make_unique<juce::ChildProcess>();
    EXPECT_TRUE (peer->start (args, 0));
    return peer;
}

inline void finishSettingsPeer (juce::ChildProcess& peer)
{
    ASSERT_TRUE (peer.waitForProcessToFinish (120000));
    EXPECT_EQ (peer.getExitCode(), 0u);
}

/** Waits (at most a minute) until the condition holds; its last answer. */
inline bool eventually (const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes (1);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return condition();

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return true;
}
} // namespace trelm::test
