#include "services/Settings.h"
#include "tests/unit/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

TEST_F (SettingsTest, LivesInThePerUserConfigurationFolder)
{
    EXPECT_EQ (orvu::settings::defaultFolder(), home.settingsFolder());
    EXPECT_EQ (orvu::settings::folder(), home.settingsFolder());
    EXPECT_EQ (orvu::settings::file().getFile(), settingsFile);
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
