// The built .vst3 against a settings file that is not a regular file.
#include <gtest/gtest.h>

#include "tests/host/HostTestKit.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// A FIFO where the settings file lies: loading the plug-in and opening its editor never wait for a
// writer. If they do, the FIFO is opened for writing until they go on, so a failing test ends.
TEST (Vst3SettingsFile, AFifoThereStallsNeitherLoadingNorTheEditor)
{
    const juce::TemporaryFile home ("home");
    const auto settings = home.getFile().getChildFile (".config/Orvu DSP/TRELM LIMITER/settings.xml");
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    ASSERT_EQ (::mkfifo (settings.getFullPathName().toRawUTF8(), 0600), 0);
    const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    ::setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);

    std::atomic<bool> done { false }, neededAWriter { false };
    std::thread unblocker ([&]
    {
        for (int i = 0; i < 3000 && ! done; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        while (! done)
        {
            neededAWriter = true;
            if (const auto fd = ::open (settings.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                ::close (fd);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    });

    {
        auto plugin = trelm::test::loadTestVst3 (512);

        if (plugin != nullptr)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
            EXPECT_NE (editor, nullptr);
        }
    }

    done = true;
    unblocker.join();
    ::setenv ("HOME", previousHome.toRawUTF8(), 1);

    EXPECT_FALSE (neededAWriter);
    settings.deleteFile();
}
} // namespace
