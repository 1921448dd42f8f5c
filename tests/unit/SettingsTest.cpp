#include "presets/PresetLists.h"
#include "services/Log.h"
#include "services/Settings.h"
#include "tests/unit/AllocationCount.h"
#include "tests/unit/DiskFaults.h"
#include "tests/unit/SettingsPeer.h"
#include "tests/unit/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// A file system without locks of open files (NFS without a lock daemon answers ENOLCK): while the
// flag is set, this program's fcntl refuses them as such a file system would. Otherwise it is the
// C library's.
namespace trelm::test
{
std::atomic<bool> noOpenFileLocks { false };

int forwardFcntl (const char* name, int fd, int cmd, void* arg)
{
    if (noOpenFileLocks && (cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW || cmd == F_OFD_GETLK))
    {
        errno = ENOLCK;
        return -1;
    }

    using Fcntl = int (*) (int, int, ...);
    static const auto real = (Fcntl) ::dlsym (RTLD_NEXT, name);
    return real (fd, cmd, arg);
}
} // namespace trelm::test

extern "C" int fcntl (int fd, int cmd, ...)
{
    va_list args;
    va_start (args, cmd);
    auto* arg = va_arg (args, void*);
    va_end (args);
    return trelm::test::forwardFcntl ("fcntl", fd, cmd, arg);
}

extern "C" int fcntl64 (int fd, int cmd, ...)
{
    va_list args;
    va_start (args, cmd);
    auto* arg = va_arg (args, void*);
    va_end (args);
    return trelm::test::forwardFcntl ("fcntl64", fd, cmd, arg);
}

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
        else if (step == "read")
        {
            // Tells the test that this process has read the file.
            (void) orvu::settings::file().getValue ("tooltips");
            juce::File ("~").getChildFile ("read-" + juce::String ((int) ::getpid())).create();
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

// A process id that no process has now.
int goneProcess()
{
    const auto child = ::fork();
    if (child == 0)
        ::_exit (0);
    ::waitpid (child, nullptr, 0);
    return (int) child;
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

// A file whose reader gives up: kept aside, never wiped.
juce::Array<juce::File> keptFiles (const juce::File& settingsFile)
{
    return settingsFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, settingsFile.getFileName() + ".unreadable-*");
}

TEST_F (SettingsTest, BrokenFileReadsAsEmptyAndIsKeptAsideByTheNextWrite)
{
    settingsFile.getParentDirectory().createDirectory();
    settingsFile.replaceWithText ("<PROPERTIES><VALUE name=\"tooltips\" val=\"0\"");

    auto& settings = file();
    EXPECT_TRUE (settings.getBoolValue ("tooltips", true));

    settings.setValue ("showHiddenPresets", true);
    ASSERT_TRUE (flush (patienceMs));
    EXPECT_EQ (valueOnDisk (settingsFile, "showHiddenPresets"), "1");
    EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), "<absent>");
    ASSERT_EQ (keptFiles (settingsFile).size(), 1);
    EXPECT_EQ (keptFiles (settingsFile)[0].loadFileAsString(), "<PROPERTIES><VALUE name=\"tooltips\" val=\"0\"");
}

// The gate refuses these files whole; each element is then read through the gate on its own.
TEST_F (SettingsTest, HostileFilesReachTheParserOnlyThroughTheGate)
{
    // The framework's parser recurses once per level and expands document-type entities.
    const std::tuple<const char*, juce::String, bool> cases[] = {
        { "deep nesting", "<PROPERTIES><VALUE name=\"tooltips\" val=\"0\"/>" + juce::String::repeatedString ("<a>", 50000) + "</PROPERTIES>", false },
        { "recursive entity", "<!DOCTYPE PROPERTIES [<!ENTITY a \"&xa;\">]><PROPERTIES><VALUE name=\"tooltips\" val=\"&a;\"/></PROPERTIES>", true },
    };

    for (const auto& [name, text, tooltips] : cases)
    {
        SCOPED_TRACE (name);
        releaseForTesting();
        settingsFile.getParentDirectory().deleteRecursively();
        settingsFile.getParentDirectory().createDirectory();
        ASSERT_TRUE (settingsFile.replaceWithText (text));

        ASSERT_TRUE (flush (patienceMs)); // a large file is read on the store's own thread
        EXPECT_EQ (file().getBoolValue ("tooltips", true), tooltips);
        store ("presetKeepOpen", true);
        ASSERT_TRUE (flush (patienceMs));
        EXPECT_EQ (valueOnDisk (settingsFile, "presetKeepOpen"), "1");
        EXPECT_EQ (keptFiles (settingsFile).size(), 1);
    }
}

// 150 favourites in a file the reader refuses as a whole: a star keeps them all, and the file as it
// was stays beside the new one.
TEST_F (SettingsTest, AFileItCannotReadIsKeptAsideAndWhatItCanReadIsCarriedOver)
{
    juce::StringArray favourites;
    for (int i = 0; i < 150; ++i)
        favourites.add ("U:Favourite " + juce::String (i));

    const auto favouritesLine = "<VALUE name=\"favourites\" val=\"" + favourites.joinIntoString ("&#10;") + "\"/>";
    const std::pair<const char*, juce::String> cases[] = {
        { "a document type", "<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES>\n<PROPERTIES>" + favouritesLine + "</PROPERTIES>" },
        { "an attribute named twice", "<PROPERTIES>" + favouritesLine + "<VALUE name=\"a\" name=\"b\" val=\"1\"/></PROPERTIES>" },
        { "a value nested past the limit", "<PROPERTIES>" + favouritesLine + "<VALUE name=\"deep\">" + juce::String::repeatedString ("<a>", 40)
                                               + juce::String::repeatedString ("</a>", 40) + "</VALUE></PROPERTIES>" },
        { "a file over the size limit", "<PROPERTIES>" + favouritesLine + "<VALUE name=\"huge\" val=\""
                                            + juce::String::repeatedString ("x", 17 * 1024 * 1024) + "\"/></PROPERTIES>" },
    };

    for (const auto& [what, text] : cases)
    {
        SCOPED_TRACE (what);
        releaseForTesting();
        settingsFile.getParentDirectory().deleteRecursively();
        settingsFile.getParentDirectory().createDirectory();
        ASSERT_TRUE (settingsFile.replaceWithText (text));
        const auto original = settingsFile.loadFileAsString();

        trelm::presets::setFavourite ("U:New star", true);
        ASSERT_TRUE (flush (patienceMs));

        const auto onDisk = juce::StringArray::fromLines (valueOnDisk (settingsFile, "favourites"));
        EXPECT_EQ (onDisk.size(), 151) << "every favourite kept, the new one added";
        EXPECT_TRUE (onDisk.contains ("U:Favourite 149"));
        const auto kept = keptFiles (settingsFile);
        EXPECT_EQ (kept.size(), 1);
        for (const auto& f : kept)
        {
            EXPECT_TRUE (f.loadFileAsString() == original) << "the file as it was, kept";
            EXPECT_TRUE (orvu::log::file().loadFileAsString().contains (f.getFullPathName())) << "the log names it";
        }
    }
}

// A value dense with references is read in one pass: the framework's parser grew the value by a new
// allocation of its whole length for each one.
TEST_F (SettingsTest, AValueDenseWithReferencesIsReadInOnePass)
{
    const auto text = "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"hiddenPresets\" val=\""
                      + juce::String::repeatedString ("&amp;", 200000) + "\"/></PROPERTIES>";

    Values values;
    const auto allocations = trelm::test::allocationsOnThisThreadDuring ([&] { values = valuesFromText (text); });
    ASSERT_NE (values.find ("hiddenPresets"), nullptr);
    EXPECT_EQ (*values.find ("hiddenPresets"), juce::String::repeatedString ("&", 200000));
    EXPECT_LT (allocations, 5000) << "for 200 000 references";
}

// A file of megabytes (reads are allowed up to 16 MB) is read on the store's own thread: the
// caller's first read does no work that grows with the file.
TEST_F (SettingsTest, TheFirstReadOfALargeFileIsNotTheCallersWork)
{
    juce::StringArray values;
    for (int i = 0; i < 3000; ++i)
        values.add ("<VALUE name=\"key" + juce::String (i) + "\" val=\"" + juce::String::repeatedString ("v", 1000) + "\"/>");

    settingsFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (settingsFile.replaceWithText ("<PROPERTIES>" + values.joinIntoString ("") + "</PROPERTIES>"));

    const auto allocations = trelm::test::allocationsOnThisThreadDuring ([] { (void) file().getValue ("key0"); });
    EXPECT_LT (allocations, 200) << "for a 3 MB file of 3 000 keys";

    ASSERT_TRUE (flush (patienceMs));
    EXPECT_EQ (file().getValue ("key2999"), juce::String::repeatedString ("v", 1000));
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

    ASSERT_TRUE (flush (patienceMs)); // read on the store's own thread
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

// A lock path that holds something else (a folder, a link, a FIFO, a file a host run with sudo
// left) is given a lock file of ours, and saving goes on: the folder is moved aside whole, a link's
// target is never touched.
TEST_F (SettingsTest, ALockPathThatIsNotTheStoresIsReplacedAndSavingGoesOn)
{
    const auto elsewhere = home.path().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.replaceWithText ("mine"));

    std::vector<std::pair<const char*, std::function<void()>>> cases {
        { "a folder", [&] { ASSERT_TRUE (lockFile.createDirectory() && lockFile.getChildFile ("inside.txt").replaceWithText ("keep")); } },
        { "a link", [&] { ASSERT_TRUE (elsewhere.createSymbolicLink (lockFile, true)); } },
        { "a FIFO", [&] { ASSERT_EQ (::mkfifo (lockFile.getFullPathName().toRawUTF8(), 0600), 0); } },
    };

    if (::geteuid() == 0)
        cases.push_back ({ "another user's file", [&]
                           {
                               ASSERT_TRUE (lockFile.create());
                               ASSERT_EQ (::chown (lockFile.getFullPathName().toRawUTF8(), 12345, 12345), 0);
                           } });

    for (const auto& [what, make] : cases)
    {
        SCOPED_TRACE (what);
        releaseForTesting();
        home.settingsFolder().deleteRecursively();
        home.settingsFolder().createDirectory();
        make();

        store ("tooltips", juce::String (what));
        ASSERT_TRUE (flush (patienceMs));
        EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), what);

        struct stat st {};
        ASSERT_EQ (::lstat (lockFile.getFullPathName().toRawUTF8(), &st), 0);
        EXPECT_TRUE (S_ISREG (st.st_mode) && st.st_uid == ::geteuid()) << "the lock path is now a lock file of ours";
        EXPECT_TRUE (orvu::log::file().loadFileAsString().contains ("lock file replaced"));

        if (juce::String (what) == "a folder")
        {
            const auto inside = home.settingsFolder().findChildFiles (juce::File::findFiles, true, "inside.txt");
            ASSERT_EQ (inside.size(), 1) << "moved aside with what it holds";
            EXPECT_EQ (inside[0].loadFileAsString(), "keep");
        }
    }

    EXPECT_EQ (elsewhere.loadFileAsString(), "mine") << "the link's target was not touched";
}

// Where the lock truly cannot be had (here: a folder in the way, in a settings folder that is not
// this user's), nothing is written unlocked, changes wait in memory, the log says so once, and they
// are written as soon as the lock works again.
TEST_F (SettingsTest, WhereTheLockCannotBeHadChangesWaitAndTheLogSaysSoOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a folder of another user";

    home.settingsFolder().createDirectory();
    ASSERT_TRUE (lockFile.createDirectory());
    ASSERT_EQ (::chown (home.settingsFolder().getFullPathName().toRawUTF8(), 12345, 12345), 0);

    for (int i = 0; i < 3; ++i)
    {
        store ("tooltips", i);
        EXPECT_FALSE (flush (patienceMs));
        EXPECT_EQ (file().getValue ("tooltips"), juce::String (i));
    }

    EXPECT_FALSE (settingsFile.exists()) << "nothing written without the lock";
    EXPECT_EQ (linesInLog ("Settings not saved yet"), 1);

    lockFile.deleteRecursively();
    ASSERT_TRUE (flush (patienceMs));
    EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), "2");
}

// Locks of open files are missing on some file systems (NFS without a lock daemon): whole-file
// locks of the open file stand in, with the same exclusion, and saving works.
TEST_F (SettingsTest, WithoutLocksOfOpenFilesWholeFileLocksStandIn)
{
    struct NoOpenFileLocks
    {
        NoOpenFileLocks() { trelm::test::noOpenFileLocks = true; }
        ~NoOpenFileLocks() { trelm::test::noOpenFileLocks = false; }
    } fault;

    home.settingsFolder().createDirectory();
    {
        FileLock first (lockFile), second (lockFile);
        ASSERT_EQ (first.tryEnter(), FileLock::Attempt::locked) << first.failure();
        EXPECT_EQ (second.tryEnter(), FileLock::Attempt::busy);
        first.exit();
        EXPECT_EQ (second.tryEnter(), FileLock::Attempt::locked);
    }

    store ("tooltips", false);
    ASSERT_TRUE (flush (patienceMs));
    EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), "0");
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

// The host unloads the plug-in right after a change: the end of the store writes it; while the
// lock stays held elsewhere, the end does not wait for it: the change goes to a file of changes
// that the next store merges first, and the log says where.
TEST_F (SettingsTest, TheEndOfTheStoreWritesWhatIsLeftOrKeepsItForTheNextWrite)
{
    store ("tooltips", false);
    trelm::presets::addRecent (true, "Kick");
    releaseForTesting();
    EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), "0");
    EXPECT_EQ (valueOnDisk (settingsFile, "recentPresets"), "U:Kick");

    FileLock other (lockFile);
    ASSERT_EQ (other.tryEnter(), FileLock::Attempt::locked);
    store ("tooltips", true);
    trelm::presets::setFavourite ("U:Kept", true);
    releaseForTesting();

    EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), "0") << "not written while the lock is held";
    const auto kept = home.settingsFolder().findChildFiles (juce::File::findFiles, false, "settings.xml.pending-*");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_TRUE (orvu::log::file().loadFileAsString().contains (kept[0].getFileName())) << "the log says where";
    EXPECT_TRUE (file().getBoolValue ("tooltips", false)) << "the next store reads the kept changes at once";
    EXPECT_EQ (trelm::presets::favourites(), juce::StringArray ("U:Kept"));

    other.exit();
    store ("presetKeepOpen", true);
    ASSERT_TRUE (flush (patienceMs));
    EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), "1");
    EXPECT_EQ (valueOnDisk (settingsFile, "favourites"), "U:Kept");
    EXPECT_EQ (valueOnDisk (settingsFile, "presetKeepOpen"), "1");
    EXPECT_FALSE (kept[0].exists()) << "merged, then removed";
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

// Temporary files of a writer killed mid-write go at the next write. The framework's, from earlier
// versions, cannot be told from a user's file of a like name and stay.
TEST_F (SettingsTest, TemporaryFilesLeftByAKilledWriterAreRemoved)
{
    home.settingsFolder().createDirectory();
    const auto gone = juce::String (goneProcess());
    const auto ours = home.settingsFolder().getChildFile ("settings.xml.writing-" + gone + "-1f");
    const auto oursForChanges = home.settingsFolder().getChildFile ("settings.xml.pending-" + gone + "-2.writing-" + gone + "-3");
    const auto current = home.settingsFolder().getChildFile ("settings.xml~" + juce::String::toHexString (goneProcess()) + "-4");
    const auto old = home.settingsFolder().getChildFile ("settings_temp1a2b3c4d.xml");

    for (const auto& f : { ours, oursForChanges, current, old })
        ASSERT_TRUE (f.replaceWithText ("<PROPERTIES><VALUE name=\"half"));
    ASSERT_TRUE (old.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));

    store ("tooltips", false);
    ASSERT_TRUE (flush (patienceMs));
    EXPECT_FALSE (ours.exists());
    EXPECT_FALSE (oursForChanges.exists());
    EXPECT_FALSE (current.exists());
    EXPECT_TRUE (old.exists());
}

// Beside a linked settings file lie the user's own files, some with names like ours: the store
// removes only its own leftovers (exact name, regular file, this user's, writer gone).
TEST_F (SettingsTest, ALinkedSettingsFileTouchesNothingBesideItsTarget)
{
    const auto dotfiles = home.path().getChildFile ("dotfiles");
    const auto target = dotfiles.getChildFile ("settings.xml");
    ASSERT_TRUE (dotfiles.createDirectory());
    ASSERT_TRUE (target.replaceWithText ("<PROPERTIES/>"));
    home.settingsFolder().createDirectory();
    ASSERT_TRUE (target.createSymbolicLink (settingsFile, true));

    const auto gone = juce::String (goneProcess());
    const juce::StringArray users { "settings_template.xml", "settings_temp1a2b.xml", "settings.xml.writing-notes",
                                    "settings.xml.writing-1-1f", "settings.xml.writing-" + gone + "-1f.bak",
                                    "settings.xml.writing-" + gone + "-xyz", "settings.xml~notes", "settings.xml~1-1f",
                                    "settings.xml~" + juce::String::toHexString (gone.getIntValue()) + "-1f.bak" };

    for (const auto& name : users)
    {
        ASSERT_TRUE (dotfiles.getChildFile (name).replaceWithText ("the user's"));
        ASSERT_TRUE (dotfiles.getChildFile (name).setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2)));
    }

    const auto linkLikeOurs = dotfiles.getChildFile ("settings.xml.writing-" + gone + "-2f");
    ASSERT_TRUE (dotfiles.getChildFile ("settings_template.xml").createSymbolicLink (linkLikeOurs, true));
    const auto ours = dotfiles.getChildFile ("settings.xml~" + juce::String::toHexString (gone.getIntValue()) + "-3f");
    ASSERT_TRUE (ours.replaceWithText ("<PROPERTIES><VALUE name=\"half"));

    store ("tooltips", false);
    ASSERT_TRUE (flush (patienceMs));
    EXPECT_EQ (valueOnDisk (target, "tooltips"), "0");

    for (const auto& name : users)
        EXPECT_EQ (dotfiles.getChildFile (name).loadFileAsString(), "the user's") << name;

    EXPECT_TRUE (linkLikeOurs.isSymbolicLink());
    EXPECT_FALSE (ours.exists()) << "a leftover of a writer that is gone";
}

// A link to what is not a regular file of this user (another user's file, reached as root; a device;
// nothing) is never written through: the target stays as it is, the change in memory, the log says why.
TEST_F (SettingsTest, ALinkToWhatIsNotAFileOfThisUserIsNeverWrittenThrough)
{
    const auto elsewhere = home.path().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto theirs = elsewhere.getChildFile ("settings.xml");
    const auto device = elsewhere.getChildFile ("null");
    const auto nothing = elsewhere.getChildFile ("missing.xml");
    const auto theirTemp = elsewhere.getChildFile ("settings_temp1.xml");
    std::vector<juce::File> cases { nothing };

    if (::geteuid() == 0)
    {
        ASSERT_TRUE (theirs.replaceWithText ("<PROPERTIES><VALUE name=\"tooltips\" val=\"theirs\"/></PROPERTIES>"));
        ASSERT_TRUE (theirTemp.replaceWithText ("theirs too"));
        ASSERT_TRUE (theirTemp.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2)));
        for (const auto& f : { theirs, theirTemp })
            ASSERT_EQ (::chown (f.getFullPathName().toRawUTF8(), 12345, 12345), 0);
        cases.push_back (theirs);

        if (::mknod (device.getFullPathName().toRawUTF8(), S_IFCHR | 0666, ::makedev (1, 3)) == 0)
            cases.push_back (device);
    }

    for (const auto& to : cases)
    {
        SCOPED_TRACE (to.getFileName());
        releaseForTesting();
        settingsFile.getParentDirectory().createDirectory();
        settingsFile.deleteFile();
        ASSERT_TRUE (to.createSymbolicLink (settingsFile, true));

        struct stat before {};
        const bool existed = ::lstat (to.getFullPathName().toRawUTF8(), &before) == 0;

        store ("presetKeepOpen", true);
        EXPECT_FALSE (flush (patienceMs));
        EXPECT_TRUE (file().getBoolValue ("presetKeepOpen", false)) << "the change stays in memory";

        struct stat after {};
        EXPECT_EQ (::lstat (to.getFullPathName().toRawUTF8(), &after) == 0, existed);
        if (existed)
        {
            EXPECT_EQ (after.st_ino, before.st_ino) << "not replaced";
            EXPECT_EQ (after.st_mode, before.st_mode);
        }
        EXPECT_TRUE (settingsFile.isSymbolicLink());
        EXPECT_TRUE (orvu::log::file().loadFileAsString().contains ("the settings file is a link")) << "the log says why";
    }

    if (::geteuid() == 0)
    {
        EXPECT_EQ (valueOnDisk (theirs, "tooltips"), "theirs");
        EXPECT_EQ (theirTemp.loadFileAsString(), "theirs too");
    }
}

// Another program replaces the file (without our lock) between the store's read and its move: the
// store sees it under the lock, right before the move, and merges into the new file instead.
TEST_F (SettingsTest, AFileReplacedWhileItIsWrittenIsMergedAgain)
{
    store ("tooltips", false);
    ASSERT_TRUE (flush (patienceMs));

    int replacements = 0;
    beforeReplaceForTesting = [&] (const juce::File& target)
    {
        if (replacements++ == 0)
        {
            const auto other = target.getSiblingFile ("other-program.xml");
            other.replaceWithText ("<PROPERTIES><VALUE name=\"tooltips\" val=\"0\"/><VALUE name=\"theirs\" val=\"1\"/></PROPERTIES>");
            other.moveFileTo (target);
        }
    };

    store ("presetKeepOpen", true);
    const bool written = flush (patienceMs);
    beforeReplaceForTesting = nullptr;

    ASSERT_TRUE (written);
    EXPECT_EQ (valueOnDisk (settingsFile, "theirs"), "1") << "the other program's file is merged into";
    EXPECT_EQ (valueOnDisk (settingsFile, "presetKeepOpen"), "1");
    EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), "0");
}

// The update job's thread may use the store while the last plug-in object goes: what file() handed
// out stays valid, and nothing that thread changes is lost (run under the address sanitizer).
TEST_F (SettingsTest, AStoreInUseOnAnotherThreadOutlivesItsRelease)
{
    constexpr int rounds = 300;
    std::atomic<bool> running { true };
    std::atomic<int> done { -1 };

    std::thread user ([&]
    {
        for (int i = 0; running; ++i)
        {
            auto& settings = file();
            settings.setValue ("user", i);
            (void) settings.getValue ("user");
            (void) settings.getBoolValue ("tooltips", true);
            done = i;
        }
    });

    // Each release meets the other thread somewhere in its calls.
    for (int i = 0; i < rounds; ++i)
    {
        const auto before = done.load();
        while (done == before)
            std::this_thread::yield();
        releaseForTesting ((i % 2) == 0);
    }

    running = false;
    user.join();
    ASSERT_TRUE (flush (patienceMs));
    EXPECT_EQ (valueOnDisk (settingsFile, "user"), juce::String (done.load()));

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
    const auto go = home.path().getChildFile ("go");
    std::vector<std::unique_ptr<juce::ChildProcess>> peers;

    // Every process has read the file before any of them writes: their writes truly overlap.
    for (int p = 0; p < numPeers; ++p)
    {
        juce::StringArray steps { "read", "go:" + go.getFullPathName() };
        for (int i = 0; i < keysEach; ++i)
            steps.add ("peer" + juce::String (p) + "_" + juce::String (i) + "=" + juce::String (i));
        peers.push_back (startSettingsPeer (steps));
    }

    (void) file().getValue ("tooltips");
    ASSERT_TRUE (eventually ([&] { return home.path().findChildFiles (juce::File::findFiles, false, "read-*").size() == numPeers; }));
    ASSERT_TRUE (go.create());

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
// The last plug-in object goes while another process holds the lock: the release does not wait for
// it, and the change is not lost: the next store to write, in another process, merges it first.
TEST_F (SettingsPeers, AChangeMadeBeforeTheReleaseSurvivesALockHeldByAnotherProcess)
{
    const auto handshake = home.path().getChildFile ("handshake");
    ASSERT_TRUE (handshake.createDirectory());
    auto holder = startSettingsPeer ({ "hold-lock:" + handshake.getFullPathName() });
    ASSERT_TRUE (eventually ([&] { return handshake.getChildFile ("locked").exists(); }));

    trelm::presets::setFavourite ("U:Kick", true);
    releaseForTesting();
    EXPECT_FALSE (handshake.getChildFile ("release").exists()) << "released while the lock was still held";

    ASSERT_TRUE (handshake.getChildFile ("release").create());
    finishSettingsPeer (*holder);
    finishSettingsPeer (*startSettingsPeer ({ "tooltips=0" }));
    EXPECT_EQ (valueOnDisk (settingsFile, "favourites"), "U:Kick");
    EXPECT_EQ (valueOnDisk (settingsFile, "tooltips"), "0");
    EXPECT_EQ (home.settingsFolder().findChildFiles (juce::File::findFiles, false, "settings.xml.pending-*").size(), 0);
}
} // namespace
