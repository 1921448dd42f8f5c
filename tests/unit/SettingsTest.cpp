#include "services/Log.h"
#include "services/Settings.h"
#include "tests/unit/AllocationCount.h"
#include "tests/unit/DiskFaults.h"
#include "tests/unit/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace trelm::test
{
// The second process: stores each "key=value" argument in order, as another plug-in process would.
int settingsPeerMain (int argc, char** argv)
{
    for (int i = 2; i < argc; ++i)
    {
        const juce::String pair (argv[i]);
        orvu::settings::store (pair.upToFirstOccurrenceOf ("=", false, false), pair.fromFirstOccurrenceOf ("=", false, false));
    }

    return 0;
}
} // namespace trelm::test

namespace
{
using trelm::test::TempHome;

// What another process would read: the file on disk, parsed without our settings object.
juce::String valueOnDisk (const juce::File& settingsFile, const juce::String& key)
{
    const auto xml = juce::parseXML (settingsFile);

    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
        return "<unreadable>";

    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        if (e->getStringAttribute ("name") == key)
            return e->getStringAttribute ("val");

    return "<absent>";
}

class SettingsTest : public ::testing::Test
{
protected:
    TempHome home;
    juce::File settingsFile = home.settingsFolder().getChildFile ("settings.xml");
};

// Runs the work on a thread while a FIFO lies at the path. True when it ended without anybody opening
// the FIFO's other end; if it waits for that (a reader blocks in open), the FIFO is opened for writing
// until the work ends, so a failing test still finishes.
bool endsWithoutAWriter (const juce::File& fifo, const std::function<void()>& work)
{
    std::atomic<bool> done { false };
    std::thread worker ([&] { work(); done = true; });

    for (int i = 0; i < 2000 && ! done; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    const bool endedAlone = done;

    while (! done)
    {
        const auto fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close (fd);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    worker.join();
    return endedAlone;
}

// A FIFO where the settings file, the desktop's folder list or the log lies is never opened: the
// editor would wait for a writer for good. The next change replaces a FIFO settings file by a real one.
TEST_F (SettingsTest, FifosAreNeverOpened)
{
    const auto folderList = home.path().getChildFile (".config/user-dirs.dirs");

    for (const auto& fifo : { settingsFile, folderList, orvu::log::file() })
    {
        SCOPED_TRACE (fifo.getFullPathName());
        orvu::settings::releaseForTesting();
        fifo.getParentDirectory().createDirectory();
        fifo.deleteFile();
        ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

        bool tooltips = false;
        ASSERT_TRUE (endsWithoutAWriter (fifo, [&] { tooltips = orvu::settings::file().getBoolValue ("tooltips", true); }));
        EXPECT_TRUE (tooltips);
        ASSERT_TRUE (endsWithoutAWriter (fifo, [] { orvu::log::write ("line"); }));
        EXPECT_EQ (orvu::settings::defaultFolder(), home.settingsFolder());

        orvu::settings::store ("presetKeepOpen", true);
        EXPECT_EQ (valueOnDisk (settingsFile, "presetKeepOpen"), "1");
        fifo.deleteFile();
    }
}

TEST_F (SettingsTest, AShortWriteKeepsTheOldFileAndTheChangeIsWrittenNextTime)
{
    juce::StringArray favourites;
    for (int i = 0; i < 150; ++i)
        favourites.add ("U:Favourite preset number " + juce::String (i) + " (bright)");

    orvu::settings::store ("favourites", favourites.joinIntoString ("\n"));
    const auto before = settingsFile.loadFileAsString();
    ASSERT_GT (settingsFile.getSize(), 6000);

    {
        const trelm::test::FullDisk limit (4096);
        orvu::settings::store ("tooltips", false);
    }

    EXPECT_EQ (settingsFile.loadFileAsString(), before);
    EXPECT_EQ (home.settingsFolder().getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file left";
    EXPECT_TRUE (orvu::log::file().loadFileAsString().contains ("Settings not saved")) << "the failure is logged";
    EXPECT_FALSE (orvu::settings::file().getBoolValue ("tooltips", true)) << "the change stays in memory";

    orvu::settings::store ("presetKeepOpen", true);
    EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), "0");
    EXPECT_EQ (valueOnDisk (settingsFile, "presetKeepOpen"), "1");
    EXPECT_EQ (valueOnDisk (settingsFile, "favourites"), favourites.joinIntoString ("\n"));
}

// Another plug-in process (the other format, or another host) shares the file.
class SettingsPeers : public SettingsTest
{
protected:
    std::unique_ptr<juce::ChildProcess> startPeer (const juce::StringArray& pairs)
    {
        juce::StringArray args { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                 "--settings-peer" };
        args.addArray (pairs);
        auto peer = std::make_unique<juce::ChildProcess>();
        EXPECT_TRUE (peer->start (args, 0));
        return peer;
    }

    static void finish (juce::ChildProcess& peer)
    {
        ASSERT_TRUE (peer.waitForProcessToFinish (120000));
        EXPECT_EQ (peer.getExitCode(), 0u);
    }
};

TEST_F (SettingsPeers, AChangeKeepsWhatAnotherProcessChangedAndSeesIt)
{
    orvu::settings::store ("tooltips", false); // this process has read and written the file

    finish (*startPeer ({ "favourites=U:Kick" }));
    orvu::settings::store ("presetKeepOpen", true);

    EXPECT_EQ (valueOnDisk (settingsFile, "favourites"), "U:Kick");
    EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), "0");
    EXPECT_EQ (valueOnDisk (settingsFile, "presetKeepOpen"), "1");

    finish (*startPeer ({ "showHiddenPresets=1" }));
    EXPECT_TRUE (orvu::settings::file().getBoolValue ("showHiddenPresets", false)) << "read again once the file changed";
}

TEST_F (SettingsPeers, ProcessesChangingAtOnceLoseNothing)
{
    constexpr int numPeers = 3, keysEach = 40;
    std::vector<std::unique_ptr<juce::ChildProcess>> peers;

    for (int p = 0; p < numPeers; ++p)
    {
        juce::StringArray pairs;
        for (int i = 0; i < keysEach; ++i)
            pairs.add ("peer" + juce::String (p) + "_" + juce::String (i) + "=" + juce::String (i));
        peers.push_back (startPeer (pairs));
    }

    for (int i = 0; i < keysEach; ++i)
        orvu::settings::store ("self_" + juce::String (i), i);

    for (auto& peer : peers)
        finish (*peer);

    for (int i = 0; i < keysEach; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (valueOnDisk (settingsFile, "self_" + juce::String (i)), juce::String (i));
        for (int p = 0; p < numPeers; ++p)
            EXPECT_EQ (valueOnDisk (settingsFile, "peer" + juce::String (p) + "_" + juce::String (i)), juce::String (i));
    }
}

TEST_F (SettingsTest, LivesInThePerUserConfigurationFolder)
{
    EXPECT_EQ (orvu::settings::defaultFolder(), home.settingsFolder());
    EXPECT_EQ (orvu::settings::folder(), home.settingsFolder());
    orvu::settings::store ("tooltips", false);
    EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), "0");
}

TEST_F (SettingsTest, AWriteIsOnDiskAtOnceAndSharedByEveryUserInTheProcess)
{
    auto& first = orvu::settings::file();
    auto& second = orvu::settings::file();
    ASSERT_EQ (&first, &second);

    first.setValue ("tooltips", false);

    EXPECT_FALSE (second.getBoolValue ("tooltips", true));
    EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), "0");
}

TEST_F (SettingsTest, ValuesSurviveARecreatedSettingsObject)
{
    orvu::settings::file().setValue ("presetKeepOpen", true);
    orvu::settings::file().setValue ("lastUpdateCheck", "1700000000123");

    orvu::settings::releaseForTesting();

    auto& again = orvu::settings::file();
    EXPECT_TRUE (again.getBoolValue ("presetKeepOpen", false));
    EXPECT_EQ (again.getValue ("lastUpdateCheck", "0"), "1700000000123");
}

TEST_F (SettingsTest, HandEditedFileIsReadWithCaseSensitiveKeysAndIntegerBooleans)
{
    settingsFile.getParentDirectory().createDirectory();
    settingsFile.replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="tooltips" val="true"/>
  <VALUE name="checkForUpdates" val="2"/>
  <VALUE name="Tooltips" val="1"/>
  <VALUE name="someoneElsesKey" val="keep me"/>
</PROPERTIES>
)");

    auto& settings = orvu::settings::file();
    EXPECT_FALSE (settings.getBoolValue ("tooltips", true)) << "\"true\" has no leading integer";
    EXPECT_TRUE (settings.getBoolValue ("checkForUpdates", false));
    EXPECT_FALSE (settings.getBoolValue ("presetKeepOpen", false)) << "absent key gives its default";

    settings.setValue ("presetKeepOpen", true);
    EXPECT_EQ (valueOnDisk (settingsFile, "someoneElsesKey"), "keep me");
    EXPECT_EQ (valueOnDisk (settingsFile, "Tooltips"), "1");
}

TEST_F (SettingsTest, BrokenFileReadsAsEmptyAndIsReplacedByTheNextWrite)
{
    settingsFile.getParentDirectory().createDirectory();
    settingsFile.replaceWithText ("<PROPERTIES><VALUE name=\"tooltips\" val=\"0\"");

    auto& settings = orvu::settings::file();
    EXPECT_TRUE (settings.getBoolValue ("tooltips", true));

    settings.setValue ("showHiddenPresets", true);
    EXPECT_EQ (valueOnDisk (settingsFile, "showHiddenPresets"), "1");
    EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), "<absent>");
}

TEST_F (SettingsTest, HostileFilesReadAsEmptyWithoutReachingTheParser)
{
    // The framework's parser recurses once per level and expands document-type entities.
    const std::pair<const char*, juce::String> cases[] = {
        { "deep nesting", "<PROPERTIES><VALUE name=\"tooltips\" val=\"0\"/>" + juce::String::repeatedString ("<a>", 50000) + "</PROPERTIES>" },
        { "recursive entity", "<!DOCTYPE PROPERTIES [<!ENTITY a \"&xa;\">]><PROPERTIES><VALUE name=\"tooltips\" val=\"&a;\"/></PROPERTIES>" },
    };

    for (const auto& [name, text] : cases)
    {
        SCOPED_TRACE (name);
        orvu::settings::releaseForTesting();
        settingsFile.getParentDirectory().createDirectory();
        ASSERT_TRUE (settingsFile.replaceWithText (text));

        EXPECT_TRUE (orvu::settings::file().getBoolValue ("tooltips", true));
        orvu::settings::store ("presetKeepOpen", true);
        EXPECT_EQ (valueOnDisk (settingsFile, "presetKeepOpen"), "1");
    }
}

// A value dense with references is read in one pass: the framework's parser grew the value by a new
// allocation of its whole length for each one.
TEST_F (SettingsTest, AValueDenseWithReferencesIsReadInOnePass)
{
    settingsFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (settingsFile.replaceWithText ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"hiddenPresets\" val=\""
                                               + juce::String::repeatedString ("&amp;", 200000) + "\"/></PROPERTIES>"));
    orvu::settings::releaseForTesting();

    juce::String value;
    const auto allocations = trelm::test::allocationsOnThisThreadDuring ([&] { value = orvu::settings::file().getValue ("hiddenPresets"); });
    EXPECT_EQ (value, juce::String::repeatedString ("&", 200000));
    EXPECT_LT (allocations, 5000) << "for 200 000 references";
}

TEST_F (SettingsTest, ConcurrentFirstUseCreatesOneObjectAndLosesNoWrite)
{
    constexpr int numThreads = 8;
    std::atomic<int> ready { 0 };
    std::atomic<bool> go { false };
    std::vector<juce::PropertiesFile*> seen (numThreads, nullptr);
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back ([&, t]
        {
            ++ready;

            while (! go)
                std::this_thread::yield();

            auto& settings = orvu::settings::file();
            seen[(size_t) t] = &settings;
            settings.setValue ("thread" + juce::String (t), t);
        });
    }

    while (ready < numThreads)
        std::this_thread::yield();

    go = true;

    for (auto& th : threads)
        th.join();

    for (int t = 0; t < numThreads; ++t)
    {
        SCOPED_TRACE (t);
        EXPECT_EQ (seen[(size_t) t], &orvu::settings::file());
        EXPECT_EQ (valueOnDisk (settingsFile, "thread" + juce::String (t)), juce::String (t));
    }
}
} // namespace
