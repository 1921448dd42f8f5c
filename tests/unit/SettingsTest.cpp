#include "presets/PresetLists.h"
#include "services/Log.h"
#include "services/Settings.h"
#include "tests/unit/AllocationCount.h"
#include "tests/unit/DiskFaults.h"
#include "tests/unit/SettingsPeer.h"
#include "tests/unit/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace trelm::test
{
// The second process: runs each step in order, as another plug-in process would (see SettingsPeer.h).
int settingsPeerMain (int argc, char** argv)
{
    for (int i = 2; i < argc; ++i)
    {
        const juce::String step (argv[i]);

        if (step.startsWith ("go:"))
        {
            const juce::File go (step.fromFirstOccurrenceOf (":", false, false));
            eventually ([&] { return go.exists(); });
        }
        else if (step.startsWith ("hold-lock:"))
        {
            const juce::File folder (step.fromFirstOccurrenceOf (":", false, false));
            const auto settingsFile = orvu::settings::options().getDefaultFile();
            settingsFile.getParentDirectory().createDirectory();
            orvu::settings::FileLock lock (settingsFile.getSiblingFile (settingsFile.getFileName() + ".lock"));

            if (! lock.enter (60000))
                return 2;

            folder.getChildFile ("locked").create();
            eventually ([&] { return folder.getChildFile ("release").exists(); });
        }
        else if (step.startsWith ("star:"))
        {
            presets::setFavourite (step.fromFirstOccurrenceOf (":", false, false), true);
        }
        else
        {
            orvu::settings::store (step.upToFirstOccurrenceOf ("=", false, false), step.fromFirstOccurrenceOf ("=", false, false));
        }
    }

    return orvu::settings::flush (60000) ? 0 : 1;
}
} // namespace trelm::test

namespace
{
using namespace orvu::settings;
using trelm::test::eventually;
using trelm::test::TempHome;

constexpr int patienceMs = 60000;

// What another process would read: the file on disk, parsed without our store.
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

int linesInLog (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (orvu::log::file().loadFileAsString());
    int n = 0;
    for (const auto& line : lines)
        n += line.contains (text) ? 1 : 0;
    return n;
}

class SettingsTest : public ::testing::Test
{
protected:
    TempHome home;
    juce::File settingsFile = home.settingsFolder().getChildFile ("settings.xml");
    juce::File lockFile = home.settingsFolder().getChildFile ("settings.xml.lock");
};

//==================================================================================================
// The merge of recorded changes: pure, so a change applies to whatever the file holds when written.
TEST (SettingsMerge, ListChangesTable)
{
    using C = Change;
    const juce::StringArray ten { "A", "B", "C", "D", "E", "F", "G", "H", "I", "J" };

    struct Case
    {
        const char* what;
        std::optional<juce::String> before;
        Change change;
        std::optional<juce::String> after; // nothing: the key stays absent
    };

    const Case cases[] = {
        { "add to an absent list", {}, C::addToList ("k", "A"), juce::String ("A") },
        { "add at the end", juce::String ("A\nB"), C::addToList ("k", "C"), juce::String ("A\nB\nC") },
        { "add a listed entry: text untouched", juce::String ("A\r\nB"), C::addToList ("k", "B"), juce::String ("A\r\nB") },
        { "add a blank entry", juce::String ("A"), C::addToList ("k", "  "), juce::String ("A") },
        { "add drops blank lines", juce::String ("A\r\n\r\n  \rB"), C::addToList ("k", "C"), juce::String ("A\nB\nC") },
        { "remove every copy", juce::String ("A\nB\nA"), C::removeFromList ("k", "A"), juce::String ("B") },
        { "remove the last entry: empty list", juce::String ("A"), C::removeFromList ("k", "A"), juce::String() },
        { "remove from an absent list", {}, C::removeFromList ("k", "A"), {} },
        { "remove an unlisted entry: text untouched", juce::String ("A\r\nB"), C::removeFromList ("k", "C"), juce::String ("A\r\nB") },
        { "entries are not trimmed", juce::String (" A\nA"), C::removeFromList ("k", "A"), juce::String (" A") },
        { "push moves to the front", juce::String ("A\nB\nC"), C::pushToFront ("k", "C", 10), juce::String ("C\nA\nB") },
        { "push onto an absent list", {}, C::pushToFront ("k", "C", 10), juce::String ("C") },
        { "push drops the oldest", ten.joinIntoString ("\n"), C::pushToFront ("k", "K", 10), juce::String ("K\nA\nB\nC\nD\nE\nF\nG\nH\nI") },
        { "push the first: untouched", juce::String ("A\nB"), C::pushToFront ("k", "A", 10), juce::String ("A\nB") },
        { "replace in place", juce::String ("A\nB\nC"), C::replaceInList ("k", "B", "Z"), juce::String ("A\nZ\nC") },
        { "replace by a listed entry removes", juce::String ("A\nB"), C::replaceInList ("k", "A", "B"), juce::String ("B") },
        { "replace by nothing removes", juce::String ("A\nB"), C::replaceInList ("k", "A", ""), juce::String ("B") },
        { "replace only the first copy", juce::String ("A\nB\nA"), C::replaceInList ("k", "A", "Z"), juce::String ("Z\nB\nA") },
        { "replace an unlisted entry: untouched", juce::String ("A\r\nB"), C::replaceInList ("k", "C", "Z"), juce::String ("A\r\nB") },
        { "set", juce::String ("A"), C::set ("k", "x"), juce::String ("x") },
        { "remove the key", juce::String ("A"), C::remove ("k"), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Values values;
        values.set ("before", "1");
        if (c.before.has_value())
            values.set ("k", *c.before);
        values.set ("after", "2");

        applyChange (values, c.change);

        const auto* now = values.find ("k");
        ASSERT_EQ (now != nullptr, c.after.has_value());
        if (now != nullptr)
            EXPECT_EQ (*now, *c.after);
        EXPECT_EQ (*values.find ("before"), "1");
        EXPECT_EQ (*values.find ("after"), "2");
    }
}

// Changes recorded in two processes, applied to the file in either order, keep both.
TEST (SettingsMerge, ChangesOfTwoWritersKeepBothInEitherOrder)
{
    const std::vector<Change> mine { Change::addToList ("favourites", "U:Mine"), Change::pushToFront ("recentPresets", "U:Mine", 10),
                                     Change::set ("tooltips", "0") };
    const std::vector<Change> theirs { Change::addToList ("favourites", "F:Theirs"), Change::removeFromList ("favourites", "F:Old"),
                                       Change::pushToFront ("recentPresets", "F:Theirs", 10) };
    Values start;
    start.set ("favourites", "F:Old");

    for (const bool mineFirst : { true, false })
    {
        SCOPED_TRACE (mineFirst);
        auto values = start;
        applyChanges (values, mineFirst ? mine : theirs);
        applyChanges (values, mineFirst ? theirs : mine);

        auto favourites = juce::StringArray::fromLines (*values.find ("favourites"));
        favourites.sort (false);
        EXPECT_EQ (favourites, (juce::StringArray { "F:Theirs", "U:Mine" }));
        EXPECT_EQ (juce::StringArray::fromLines (*values.find ("recentPresets")).size(), 2);
        EXPECT_EQ (*values.find ("tooltips"), "0");
    }
}

TEST (SettingsMerge, KeysKeepTheOrderTheyWereFirstSetIn)
{
    Values values;
    values.set ("a", "1");
    values.set ("b", "2");
    values.set ("c", "3");
    values.set ("a", "4");
    values.remove ("b");
    values.set ("b", "5");

    std::vector<std::pair<juce::String, juce::String>> expected { { "a", "4" }, { "c", "3" }, { "b", "5" } };
    EXPECT_EQ (values.all(), expected);
    EXPECT_EQ (*values.find ("c"), "3");
    EXPECT_EQ (values.find ("B"), nullptr) << "keys are case-sensitive";
}

// Our text reads back the same, and the framework's own properties file reads it as we do.
TEST_F (SettingsTest, TheFileTextIsTheFrameworksPropertiesFormat)
{
    Values values;
    values.set ("plain", "1");
    values.set ("marks", "a & b < c > d \"e\" 'f' ]]>");
    values.set ("lines", "U:One\nU:Two\r\nU:Three\tTab");
    values.set (juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9")), juce::String (juce::CharPointer_UTF8 ("\xe2\x98\x85 \xf0\x9f\x8e\xb9")));
    values.set ("empty", "");

    const auto text = textOf (values);
    EXPECT_EQ (valuesFromText (juce::String::fromUTF8 (text.data(), (int) text.size())), values);

    settingsFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (settingsFile.replaceWithData (text.data(), text.size()));
    auto o = options();
    juce::PropertiesFile framework (o);
    for (const auto& [key, value] : values.all())
        EXPECT_EQ (framework.getValue (key, "<absent>"), value) << key;
}

//==================================================================================================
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
        releaseForTesting();
        fifo.getParentDirectory().createDirectory();
        fifo.deleteFile();
        ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

        bool tooltips = false;
        ASSERT_TRUE (endsWithoutAWriter (fifo, [&] { tooltips = file().getBoolValue ("tooltips", true); }));
        EXPECT_TRUE (tooltips);
        ASSERT_TRUE (endsWithoutAWriter (fifo, [] { orvu::log::write ("line"); }));
        EXPECT_EQ (defaultFolder(), home.settingsFolder());

        store ("presetKeepOpen", true);
        ASSERT_TRUE (endsWithoutAWriter (fifo, [] { EXPECT_TRUE (flush (patienceMs)); }));
        EXPECT_EQ (valueOnDisk (settingsFile, "presetKeepOpen"), "1");
        fifo.deleteFile();
    }
}

TEST_F (SettingsTest, AShortWriteKeepsTheOldFileAndTheChangeIsWrittenNextTime)
{
    juce::StringArray favourites;
    for (int i = 0; i < 150; ++i)
        favourites.add ("U:Favourite preset number " + juce::String (i) + " (bright)");

    store ("favourites", favourites.joinIntoString ("\n"));
    ASSERT_TRUE (flush (patienceMs));
    const auto before = settingsFile.loadFileAsString();
    ASSERT_GT (settingsFile.getSize(), 6000);

    {
        const trelm::test::FullDisk limit (4096);
        store ("tooltips", false);
        EXPECT_FALSE (flush (patienceMs));
    }

    EXPECT_EQ (settingsFile.loadFileAsString(), before);
    EXPECT_EQ (home.settingsFolder().findChildFiles (juce::File::findFiles, false, "settings.xml*").size(), 2)
        << "the file and its lock, no temporary file left";
    EXPECT_TRUE (orvu::log::file().loadFileAsString().contains ("Settings not saved")) << "the failure is logged";
    EXPECT_FALSE (file().getBoolValue ("tooltips", true)) << "the change stays in memory";

    store ("presetKeepOpen", true);
    ASSERT_TRUE (flush (patienceMs));
    EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), "0");
    EXPECT_EQ (valueOnDisk (settingsFile, "presetKeepOpen"), "1");
    EXPECT_EQ (valueOnDisk (settingsFile, "favourites"), favourites.joinIntoString ("\n"));
}

TEST_F (SettingsTest, LivesInThePerUserConfigurationFolder)
{
    EXPECT_EQ (defaultFolder(), home.settingsFolder());
    EXPECT_EQ (folder(), home.settingsFolder());
    store ("tooltips", false);
    ASSERT_TRUE (flush (patienceMs));
    EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), "0");
}

TEST_F (SettingsTest, AChangeIsSeenAtOnceByEveryUserInTheProcessAndReachesTheDisk)
{
    auto& first = file();
    auto& second = file();
    ASSERT_EQ (&first, &second);

    first.setValue ("tooltips", false);

    EXPECT_FALSE (second.getBoolValue ("tooltips", true));
    ASSERT_TRUE (flush (patienceMs));
    EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), "0");
}

TEST_F (SettingsTest, ValuesSurviveARecreatedStore)
{
    file().setValue ("presetKeepOpen", true);
    file().setValue ("lastUpdateCheck", "1700000000123");

    releaseForTesting(); // no flush: the end of the store writes what is left

    auto& again = file();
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

    auto& settings = file();
    EXPECT_FALSE (settings.getBoolValue ("tooltips", true)) << "\"true\" has no leading integer";
    EXPECT_TRUE (settings.getBoolValue ("checkForUpdates", false));
    EXPECT_FALSE (settings.getBoolValue ("presetKeepOpen", false)) << "absent key gives its default";

    settings.setValue ("presetKeepOpen", true);
    ASSERT_TRUE (flush (patienceMs));
    EXPECT_EQ (valueOnDisk (settingsFile, "someoneElsesKey"), "keep me");
    EXPECT_EQ (valueOnDisk (settingsFile, "Tooltips"), "1");
}

TEST_F (SettingsTest, BrokenFileReadsAsEmptyAndIsReplacedByTheNextWrite)
{
    settingsFile.getParentDirectory().createDirectory();
    settingsFile.replaceWithText ("<PROPERTIES><VALUE name=\"tooltips\" val=\"0\"");

    auto& settings = file();
    EXPECT_TRUE (settings.getBoolValue ("tooltips", true));

    settings.setValue ("showHiddenPresets", true);
    ASSERT_TRUE (flush (patienceMs));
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
        releaseForTesting();
        settingsFile.getParentDirectory().createDirectory();
        ASSERT_TRUE (settingsFile.replaceWithText (text));

        EXPECT_TRUE (file().getBoolValue ("tooltips", true));
        store ("presetKeepOpen", true);
        ASSERT_TRUE (flush (patienceMs));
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

int valuesOnDisk (const juce::File& settingsFile)
{
    const auto xml = juce::parseXML (settingsFile);
    return xml != nullptr ? xml->getNumChildElements() : -1;
}

// A hostile file with tens of thousands of keys: the store keeps what a real file could hold.
TEST_F (SettingsTest, WhatIsKeptFromAHugeFileIsCapped)
{
    const Caps caps;
    juce::String text ("<PROPERTIES>");
    for (int i = 0; i < caps.maxKeys + 2000; ++i)
        text << "<VALUE name=\"key" << i << "\" val=\"" << i << "\"/>";
    text << "<VALUE name=\"long\" val=\"" << juce::String::repeatedString ("x", caps.maxValueChars + 1) << "\"/></PROPERTIES>";

    settingsFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (settingsFile.replaceWithText (text));

    EXPECT_EQ (file().getValue ("key0"), "0");
    EXPECT_EQ (file().getValue ("key" + juce::String (caps.maxKeys - 1)), juce::String (caps.maxKeys - 1));
    EXPECT_FALSE (file().containsKey ("key" + juce::String (caps.maxKeys)));
    EXPECT_FALSE (file().containsKey ("long"));

    store ("tooltips", false);
    ASSERT_TRUE (flush (patienceMs));
    EXPECT_EQ (valuesOnDisk (settingsFile), caps.maxKeys + 1);
    EXPECT_EQ (valueOnDisk (settingsFile, "key0"), "0");
}

TEST_F (SettingsTest, ConcurrentFirstUseCreatesOneStoreAndLosesNoChange)
{
    constexpr int numThreads = 8;
    std::atomic<int> ready { 0 };
    std::atomic<bool> go { false };
    std::vector<Store*> seen (numThreads, nullptr);
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back ([&, t]
        {
            ++ready;

            while (! go)
                std::this_thread::yield();

            auto& settings = file();
            seen[(size_t) t] = &settings;
            settings.setValue ("thread" + juce::String (t), t);
        });
    }

    while (ready < numThreads)
        std::this_thread::yield();

    go = true;

    for (auto& th : threads)
        th.join();

    ASSERT_TRUE (flush (patienceMs));

    for (int t = 0; t < numThreads; ++t)
    {
        SCOPED_TRACE (t);
        EXPECT_EQ (seen[(size_t) t], &file());
        EXPECT_EQ (valueOnDisk (settingsFile, "thread" + juce::String (t)), juce::String (t));
    }
}

//==================================================================================================
// The lock between writers belongs to each open file, not to the process: the VST3 and the CLAP in
// one host exclude each other, and closing one never lets another in.
TEST_F (SettingsTest, TwoLocksInOneProcessExcludeEachOther)
{
    home.settingsFolder().createDirectory();
    FileLock first (lockFile), second (lockFile);

    ASSERT_EQ (first.tryEnter(), FileLock::Attempt::locked);
    EXPECT_EQ (second.tryEnter(), FileLock::Attempt::busy);

    {
        FileLock third (lockFile);
        EXPECT_EQ (third.tryEnter(), FileLock::Attempt::busy);
    } // closing a third handle of the same file releases nothing

    EXPECT_EQ (second.tryEnter(), FileLock::Attempt::busy);
    first.exit();
    EXPECT_EQ (second.tryEnter(), FileLock::Attempt::locked);
}

// A lock file that is a folder or a link (somebody else's file) is never taken for locked.
TEST_F (SettingsTest, ALockPathThatIsNoFileOfOursFailsToLock)
{
    home.settingsFolder().createDirectory();
    const auto elsewhere = home.path().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.create());
    ASSERT_TRUE (lockFile.createDirectory());
    EXPECT_EQ (FileLock (lockFile).tryEnter(), FileLock::Attempt::failed);

    lockFile.deleteRecursively();
    ASSERT_TRUE (elsewhere.createSymbolicLink (lockFile, true));
    FileLock linked (lockFile);
    EXPECT_EQ (linked.tryEnter(), FileLock::Attempt::failed);
    EXPECT_TRUE (linked.failure().isNotEmpty());
}

// A lock path that cannot be locked (a folder, a link somebody put there) stops the write: nothing is
// written unlocked, the change waits in memory and is written once the lock works again.
TEST_F (SettingsTest, AWriteNeverHappensWithoutTheLock)
{
    const auto elsewhere = home.path().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.create());

    const std::pair<const char*, std::function<void()>> cases[] = {
        { "a folder", [&] { lockFile.createDirectory(); } },
        { "a link", [&] { ASSERT_TRUE (elsewhere.createSymbolicLink (lockFile, true)); } },
    };

    for (const auto& [what, make] : cases)
    {
        SCOPED_TRACE (what);
        home.settingsFolder().createDirectory();
        lockFile.deleteRecursively();
        make();

        store ("tooltips", juce::String (what));
        EXPECT_FALSE (flush (patienceMs));
        EXPECT_NE (valueOnDisk (settingsFile, "tooltips"), what);
        EXPECT_EQ (file().getValue ("tooltips"), what);

        lockFile.deleteRecursively();
        ASSERT_TRUE (flush (patienceMs));
        EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), what);
    }

    EXPECT_EQ (elsewhere.getSize(), 0) << "the link's target was not touched";
}

// A lock held in this process (the other plug-in format) delays the write; the change is in memory
// at once, and nothing waits on the lock but the store's own writer.
TEST_F (SettingsTest, AChangeAppliesAtOnceWhileTheLockIsHeld)
{
    home.settingsFolder().createDirectory();
    FileLock other (lockFile);
    ASSERT_EQ (other.tryEnter(), FileLock::Attempt::locked);

    store ("tooltips", false);
    trelm::presets::setFavourite ("U:Kick", true);
    EXPECT_FALSE (file().getBoolValue ("tooltips", true));
    EXPECT_EQ (trelm::presets::favourites(), juce::StringArray ("U:Kick"));
    EXPECT_FALSE (flush (200));
    EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), "<unreadable>") << "nothing written yet";

    other.exit();
    ASSERT_TRUE (flush (patienceMs));
    EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), "0");
    EXPECT_EQ (valueOnDisk (settingsFile, "favourites"), "U:Kick");
}

// The host unloads the plug-in right after a change: the end of the store writes it; when the lock
// stays held past the bounded wait, the loss is logged.
TEST_F (SettingsTest, TheEndOfTheStoreWritesWhatIsLeftOrLogsIt)
{
    store ("tooltips", false);
    trelm::presets::addRecent (true, "Kick");
    releaseForTesting();
    EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), "0");
    EXPECT_EQ (valueOnDisk (settingsFile, "recentPresets"), "U:Kick");

    FileLock other (lockFile);
    ASSERT_EQ (other.tryEnter(), FileLock::Attempt::locked);
    store ("tooltips", true);
    releaseForTesting();
    EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), "0");
    EXPECT_EQ (linesInLog ("change(s) lost"), 1);
}

// A settings file kept in a dotfiles repository stays a link; its target gets the values.
TEST_F (SettingsTest, ALinkedSettingsFileIsWrittenThroughToItsTarget)
{
    const auto target = home.path().getChildFile ("dotfiles/trelm/settings.xml");
    target.getParentDirectory().createDirectory();
    ASSERT_TRUE (target.replaceWithText ("<PROPERTIES><VALUE name=\"tooltips\" val=\"0\"/></PROPERTIES>"));
    home.settingsFolder().createDirectory();
    ASSERT_TRUE (target.createSymbolicLink (settingsFile, true));

    EXPECT_FALSE (file().getBoolValue ("tooltips", true));
    store ("presetKeepOpen", true);
    ASSERT_TRUE (flush (patienceMs));

    EXPECT_TRUE (settingsFile.isSymbolicLink());
    EXPECT_EQ (valueOnDisk (target, "presetKeepOpen"), "1");
    EXPECT_EQ (valueOnDisk (target, "tooltips"), "0");
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file left";
}

// Temporary files of a writer killed mid-write, ours and the framework's of earlier versions, go at
// the next write; a fresh one of the framework's may belong to a running older version and stays.
TEST_F (SettingsTest, TemporaryFilesLeftByAKilledWriterAreRemoved)
{
    home.settingsFolder().createDirectory();
    const auto ours = home.settingsFolder().getChildFile ("settings.xml.writing-4242-1f");
    const auto old = home.settingsFolder().getChildFile ("settings_temp1a2b3c4d.xml");
    const auto fresh = home.settingsFolder().getChildFile ("settings_temp99.xml");

    for (const auto& f : { ours, old, fresh })
        ASSERT_TRUE (f.replaceWithText ("<PROPERTIES><VALUE name=\"half"));
    ASSERT_TRUE (old.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));

    store ("tooltips", false);
    ASSERT_TRUE (flush (patienceMs));
    EXPECT_FALSE (ours.exists());
    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (fresh.exists());
}

// settings.xml as a folder with files in it: every write fails at once, and the log says so once.
TEST_F (SettingsTest, ASettingsFileThatIsAFolderFailsFastAndLogsOnce)
{
    ASSERT_TRUE (settingsFile.getChildFile ("inside.txt").create());

    for (int i = 0; i < 3; ++i)
    {
        store ("tooltips", i);
        EXPECT_FALSE (flush (patienceMs));
        EXPECT_EQ (file().getValue ("tooltips"), juce::String (i));
    }

    EXPECT_EQ (linesInLog ("Settings not saved"), 1);
    EXPECT_TRUE (settingsFile.getChildFile ("inside.txt").existsAsFile());
}

//==================================================================================================
// Another plug-in process (the other format, or another host) shares the file.
using trelm::test::finishSettingsPeer;
using trelm::test::startSettingsPeer;
using SettingsPeers = SettingsTest;

TEST_F (SettingsPeers, AChangeKeepsWhatAnotherProcessChangedAndSeesIt)
{
    store ("tooltips", false); // this process has read and written the file
    ASSERT_TRUE (flush (patienceMs));

    finishSettingsPeer (*startSettingsPeer ({ "favourites=U:Kick" }));
    store ("presetKeepOpen", true);
    ASSERT_TRUE (flush (patienceMs));

    EXPECT_EQ (valueOnDisk (settingsFile, "favourites"), "U:Kick");
    EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), "0");
    EXPECT_EQ (valueOnDisk (settingsFile, "presetKeepOpen"), "1");

    finishSettingsPeer (*startSettingsPeer ({ "showHiddenPresets=1" }));
    EXPECT_TRUE (eventually ([] { return file().getBoolValue ("showHiddenPresets", false); })) << "read again once the file changed";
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
        peers.push_back (startSettingsPeer (pairs));
    }

    for (int i = 0; i < keysEach; ++i)
        store ("self_" + juce::String (i), i);

    for (auto& peer : peers)
        finishSettingsPeer (*peer);

    ASSERT_TRUE (flush (patienceMs));

    for (int i = 0; i < keysEach; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (valueOnDisk (settingsFile, "self_" + juce::String (i)), juce::String (i));
        for (int p = 0; p < numPeers; ++p)
            EXPECT_EQ (valueOnDisk (settingsFile, "peer" + juce::String (p) + "_" + juce::String (i)), juce::String (i));
    }
}

// Eight processes each star twenty presets at the same moment, and this one stars one: every star
// reaches the disk, because each is merged into the list as the file holds it when written.
TEST_F (SettingsPeers, EightProcessesStarringAtOnceLoseNoFavourite)
{
    constexpr int numPeers = 8, starsEach = 20;
    const auto go = home.path().getChildFile ("go");
    std::vector<std::unique_ptr<juce::ChildProcess>> peers;
    juce::StringArray expected;

    for (int p = 0; p < numPeers; ++p)
    {
        juce::StringArray steps { "go:" + go.getFullPathName() };
        for (int i = 0; i < starsEach; ++i)
        {
            const auto key = "U:Peer " + juce::String (p) + " preset " + juce::String (i);
            steps.add ("star:" + key);
            expected.add (key);
        }
        peers.push_back (startSettingsPeer (steps));
    }

    ASSERT_TRUE (go.create());
    trelm::presets::setFavourite ("F:Mine", true);
    expected.add ("F:Mine");

    for (auto& peer : peers)
        finishSettingsPeer (*peer);

    ASSERT_TRUE (flush (patienceMs));
    auto onDisk = juce::StringArray::fromLines (valueOnDisk (settingsFile, "favourites"));
    onDisk.sort (false);
    expected.sort (false);
    EXPECT_EQ (onDisk.size(), numPeers * starsEach + 1);
    EXPECT_EQ (onDisk, expected);
}

// A lock held by another process delays this process's write and loses nothing of it.
TEST_F (SettingsPeers, ALockHeldByAnotherProcessDelaysTheWriteAndLosesNothing)
{
    const auto handshake = home.path().getChildFile ("handshake");
    ASSERT_TRUE (handshake.createDirectory());
    auto holder = startSettingsPeer ({ "hold-lock:" + handshake.getFullPathName() });
    ASSERT_TRUE (eventually ([&] { return handshake.getChildFile ("locked").exists(); }));

    store ("tooltips", false);
    trelm::presets::setFavourite ("U:Kick", true);
    trelm::presets::addRecent (true, "Kick");
    EXPECT_EQ (trelm::presets::recentPresets(), juce::StringArray ("U:Kick"));
    EXPECT_FALSE (flush (300));
    EXPECT_FALSE (settingsFile.exists()) << "not written while the lock is held";

    ASSERT_TRUE (handshake.getChildFile ("release").create());
    finishSettingsPeer (*holder);
    ASSERT_TRUE (flush (patienceMs));
    EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), "0");
    EXPECT_EQ (valueOnDisk (settingsFile, "favourites"), "U:Kick");
    EXPECT_EQ (valueOnDisk (settingsFile, "recentPresets"), "U:Kick");
}
} // namespace
