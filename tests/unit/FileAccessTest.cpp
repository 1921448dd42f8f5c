// Reading files on a disk that others change under us.
#include "services/FileAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct Folder
{
    juce::File path = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("trelm-files-" + juce::Uuid().toString());
    Folder() { path.createDirectory(); }
    ~Folder() { path.deleteRecursively(); }
};

// A regular file and a FIFO take turns at one path, swapped atomically, while it is read again and
// again. A check of the path before the open can pass for the file and the open then meet the FIFO;
// such an open waits for a writer (this test lends one, so it always ends) and reads an empty "file".
TEST (FileAccess, AFileSwappedForAFifoIsNeverReadAsOne)
{
    Folder folder;
    const auto at = [&] (const char* name) { return folder.path.getChildFile (name).getFullPathName().toStdString(); };
    const auto path = at ("preset.trelm"), regular = at ("regular"), fifo = at ("fifo"), spare = at ("spare");
    ASSERT_TRUE (juce::File (regular).replaceWithText ("abc"));
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    ASSERT_EQ (::link (regular.c_str(), path.c_str()), 0);

    std::atomic<bool> reading { true };
    std::thread swapper ([&]
    {
        for (int turn = 0; reading; ++turn)
        {
            ::unlink (spare.c_str());
            if (::link ((turn % 2 == 0 ? fifo : regular).c_str(), spare.c_str()) == 0)
                ::rename (spare.c_str(), path.c_str());
        }
    });

    int wrongReads = 0, fileReads = 0;
    std::thread reader ([&]
    {
        for (int i = 0; i < 20000; ++i)
            if (const auto data = orvu::files::readRegularFile (juce::File (path), 1024))
                (data->toString() == "abc" ? fileReads : wrongReads) += 1;
        reading = false;
    });

    // A reader waiting in the FIFO's open is let go by a writer's open.
    while (reading)
    {
        const int fd = ::open (fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close (fd);
        std::this_thread::yield();
    }
    reader.join();
    swapper.join();

    EXPECT_EQ (wrongReads, 0) << "reads of the FIFO as an empty file";
    EXPECT_GT (fileReads, 0);
}

TEST (FileAccess, OnlyRegularFilesWithinTheCapAreRead)
{
    Folder folder;
    const auto file = folder.path.getChildFile ("a.txt");
    ASSERT_TRUE (file.replaceWithText ("12345"));
    const auto fifo = folder.path.getChildFile ("fifo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = folder.path.getChildFile ("link");
    ASSERT_TRUE (file.createSymbolicLink (link, true));

    ASSERT_TRUE (orvu::files::readRegularFile (file, 5).has_value());
    EXPECT_EQ (orvu::files::readRegularFile (file, 5)->toString(), "12345");
    EXPECT_EQ (orvu::files::readRegularFile (link, 5)->toString(), "12345") << "a link to a file is read";
    EXPECT_FALSE (orvu::files::readRegularFile (file, 4).has_value()) << "over the cap";
    EXPECT_FALSE (orvu::files::readRegularFile (fifo, 5).has_value());
    EXPECT_FALSE (orvu::files::readRegularFile (folder.path, 5).has_value());
    EXPECT_FALSE (orvu::files::readRegularFile (folder.path.getChildFile ("missing"), 5).has_value());
    EXPECT_FALSE (orvu::files::readRegularFile (juce::File ("/dev/zero"), 5).has_value());
    EXPECT_FALSE (orvu::files::readRegularFile (juce::File(), 5).has_value());
    EXPECT_EQ (orvu::files::readRegularFile (folder.path.getChildFile ("empty").withFileExtension ("txt"), 5), std::nullopt);
    ASSERT_TRUE (folder.path.getChildFile ("empty.txt").create().wasOk());
    EXPECT_EQ (orvu::files::readRegularFile (folder.path.getChildFile ("empty.txt"), 5)->getSize(), 0u);
}

// The settings' writer makes the settings folder on its own thread while the user's first preset is
// saved (and the log written) on another: both make the same levels of one path at the same moment.
// The framework's make looks whether a level is there and then makes it, and fails for a level
// another thread made in between.
TEST (FileAccess, TwoThreadsMakingFoldersOnOnePathAtOnceBothSucceed)
{
    Folder folder;
    int failed = 0, missing = 0;
    constexpr int rounds = 300;
    for (int round = 0; round < rounds; ++round)
    {
        const auto base = folder.path.getChildFile (juce::String (round));
        const auto deep = base.getChildFile (".config/Orvu DSP/TRELM LIMITER");
        std::atomic<int> ready { 0 };
        std::atomic<int> failures { 0 };
        const auto make = [&] (const juce::File& target)
        {
            ++ready;
            while (ready.load() < 2) {}
            if (! orvu::files::makeFolder (target))
                ++failures;
        };
        std::thread settingsWriter (make, deep);
        std::thread presetSave (make, deep.getChildFile ("Presets"));
        settingsWriter.join();
        presetSave.join();
        failed += failures.load();
        missing += deep.getChildFile ("Presets").isDirectory() ? 0 : 1;
    }
    EXPECT_EQ (failed, 0) << "of " << rounds * 2 << " makes";
    EXPECT_EQ (missing, 0) << "of " << rounds << " folders";

    // A path that cannot be a folder still fails.
    const auto file = folder.path.getChildFile ("file");
    ASSERT_TRUE (file.replaceWithText ("not a folder"));
    EXPECT_FALSE (orvu::files::makeFolder (file));
    EXPECT_FALSE (orvu::files::makeFolder (file.getChildFile ("below")));
}
} // namespace
