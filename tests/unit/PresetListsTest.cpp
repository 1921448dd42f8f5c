/*
 * Checks the preset lists kept in the settings file: the "U:"/"F:" keys, favourites, recent
 * presets, hidden factory presets and the show-hidden flag. Each fixture owns a TempHome, and the
 * tests expect settings to start with no keys. Tests write through the presets functions, then
 * read back either through those functions or as the raw stored text. storedOnDisk releases the
 * settings object before reading, so the text comes back from the file. ReplaceInListTest runs
 * replaceInList over a table of raw stored texts and compares the raw text it leaves behind.
 */
#include "presets/FactoryPresets.h"
#include "presets/PresetLists.h"
#include "services/Settings.h"
#include "tests/unit/TempHome.h"

#include <gtest/gtest.h>

namespace
{
using trelm::test::TempHome;

// Builds a StringArray from literals in their order, so an expected list can be written in braces.
juce::StringArray list (std::initializer_list<const char*> entries)
{
    juce::StringArray a;

    for (auto* e : entries)
        a.add (e);

    return a;
}

// Reads the raw text under a key from the settings object, or "<absent>" when the key is missing,
// so a test can tell an empty value from no key at all.
juce::String stored (const juce::String& key)
{
    return orvu::settings::file().getValue (key, "<absent>");
}

class PresetListsTest : public ::testing::Test
{
protected:
    // The raw text under a key as a fresh process would read it from disk.
    juce::String storedOnDisk (const juce::String& key)
    {
        // Dropping the settings object first means the key is read back from the file, so a
        // passing check shows the write was saved at once and not just held in memory.
        orvu::settings::releaseForTesting();
        return stored (key);
    }

    TempHome home;
};

TEST_F (PresetListsTest, KeysNameTheSourceAndTheName)
{
    EXPECT_EQ (trelm::presets::presetKey (true, "Kick"), "U:Kick");
    EXPECT_EQ (trelm::presets::presetKey (false, "Default"), "F:Default");
}

TEST_F (PresetListsTest, ListIsStoredJoinedByLineFeedsAndSavedAtOnce)
{
    // Entries are joined by a single "\n" with no trailing separator.
    trelm::presets::writeSettingsList ("favourites", list ({ "U:A", "F:B" }));
    EXPECT_EQ (storedOnDisk ("favourites"), "U:A\nF:B");

    // Writing an empty list stores "" and keeps the key rather than removing it.
    trelm::presets::writeSettingsList ("favourites", {});
    EXPECT_EQ (storedOnDisk ("favourites"), "") << "an empty list keeps its key";
}

TEST_F (PresetListsTest, ReadingDropsBlankLinesOfAnySeparatorButKeepsLeadingBlanks)
{
    // The stored text mixes "\r\n", "\r" and "\n" breaks with empty and whitespace-only lines.
    // Reading drops those lines, yet " U:C" keeps its leading space.
    orvu::settings::file().setValue ("favourites", "U:A\r\n\r\n   \rF:B\n U:C\n\n");
    EXPECT_EQ (trelm::presets::favourites(), list ({ "U:A", "F:B", " U:C" }));
    // A key that was never written reads as an empty list.
    EXPECT_TRUE (trelm::presets::readSettingsList ("noSuchKey").isEmpty());
}

// Any name a file may have is one entry that reads back as it was written; entries without a line
// break are stored exactly as lists always were, and lists written before read the same.
TEST_F (PresetListsTest, AnyEntryRoundTripsAndPlainEntriesAreStoredAsTheyStand)
{
    // Each row pairs an entry with the exact text it must be stored as. "\n" and "\r" become %0A
    // and %0D. A "%" is escaped as %25 only where it begins %0A, %0D or %25, so "U:%0A" is stored
    // as "U:%250A" and reads back as "U:%0A". A lone "%", "%2" and lower-case "%0a" stay as they
    // are.
    struct Case { const char* entry; const char* stored; };
    const Case cases[] = {
        { "U:Line\nBreak", "U:Line%0ABreak" },
        { "U:Carriage\rReturn\r\n", "U:Carriage%0DReturn%0D%0A" },
        { "U:# @ , ; : \" <>|*?^", "U:# @ , ; : \" <>|*?^" },
        { "U:50% Mix", "U:50% Mix" },
        { "U:%", "U:%" },
        { "U:%2", "U:%2" },
        { "U:%0a lower case", "U:%0a lower case" },
        { "U:%25", "U:%2525" },
        { "U:%0A", "U:%250A" },
        { "U:%%0D", "U:%%250D" },
        { "U:\t\x01 tab and control", "U:\t\x01 tab and control" },
        { "U:\xc3\xa9t\xc3\xa9 \xe2\x80\xa8", "U:\xc3\xa9t\xc3\xa9 \xe2\x80\xa8" },
    };
    juce::StringArray entries;
    juce::StringArray storedLines;
    for (const auto& c : cases)
    {
        entries.add (juce::String::fromUTF8 (c.entry));
        storedLines.add (juce::String::fromUTF8 (c.stored));
    }

    trelm::presets::writeSettingsList ("favourites", entries);
    // The stored lines must match the table, so no entry adds a raw line break to the stored text.
    EXPECT_EQ (storedOnDisk ("favourites"), storedLines.joinIntoString ("\n"));
    const auto read = trelm::presets::favourites();
    // The same count proves that no escaped entry was split into two entries or dropped.
    ASSERT_EQ (read.size(), entries.size());
    for (int i = 0; i < entries.size(); ++i)
        EXPECT_EQ (read[i], entries[i]) << i;
}

TEST_F (PresetListsTest, AFavouriteWithALineBreakIsOneFavourite)
{
    trelm::presets::setFavourites (list ({ "U:Line\nBreak", "F:Default" }));
    EXPECT_EQ (trelm::presets::favourites(), list ({ "U:Line\nBreak", "F:Default" }));

    // "Two\nLines" and "Two" are different entries, and the newest comes first.
    trelm::presets::addRecent (true, "Two\nLines");
    trelm::presets::addRecent (true, "Two");
    EXPECT_EQ (trelm::presets::recentPresets(), list ({ "U:Two", "U:Two\nLines" }));

    // replaceInList matches the entry as it was written, line break included.
    trelm::presets::replaceInList ("favourites", "U:Line\nBreak", "U:Line\rBreak");
    EXPECT_EQ (trelm::presets::favourites(), list ({ "U:Line\rBreak", "F:Default" }));
}

TEST_F (PresetListsTest, FavouritesAreStoredWithoutEmptyOrRepeatedEntries)
{
    // The empty entry and the second "U:A" are dropped, and the first one keeps its place. "u:a"
    // stays because matching is case-sensitive.
    trelm::presets::setFavourites (list ({ "U:A", "", "U:A", "F:B", "u:a" }));
    EXPECT_EQ (trelm::presets::favourites(), list ({ "U:A", "F:B", "u:a" }));
}

TEST_F (PresetListsTest, RecentIsNewestFirstWithoutRepeats)
{
    for (auto* name : { "A", "B", "C" })
        trelm::presets::addRecent (true, name);

    // The same name from the other source is a different key, so the list grows to four.
    trelm::presets::addRecent (false, "A");
    EXPECT_EQ (trelm::presets::recentPresets(), list ({ "F:A", "U:C", "U:B", "U:A" }));

    trelm::presets::addRecent (true, "A"); // third place moves to the front, size unchanged
    EXPECT_EQ (trelm::presets::recentPresets(), list ({ "U:A", "F:A", "U:C", "U:B" }));
}

TEST_F (PresetListsTest, RecentKeepsTheTenNewest)
{
    juce::StringArray expected;

    // Eleven adds, each new one put at the front of the expected list.
    for (int i = 0; i < 11; ++i)
    {
        trelm::presets::addRecent (true, juce::String (i));
        expected.insert (0, "U:" + juce::String (i));
    }

    // Drops index 10, the oldest entry "U:0", leaving the ten newest.
    expected.removeRange (10, 1);
    EXPECT_EQ (trelm::presets::recentPresets(), expected);
}

// One replaceInList case: the raw stored text before the call, the arguments, and the raw text
// expected after it.
struct ReplaceCase
{
    const char* name;
    const char* before;
    const char* oldEntry;
    const char* newEntry;
    const char* after;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo (const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class ReplaceInListTest : public ::testing::TestWithParam<ReplaceCase>
{
protected:
    TempHome home;
};

TEST_P (ReplaceInListTest, ReplacesInPlaceOrRemoves)
{
    const auto& c = GetParam();
    // The text is set raw so that cases can start from stored forms such as "\r\n" and blank
    // lines.
    orvu::settings::file().setValue ("recentPresets", juce::String (c.before));

    trelm::presets::replaceInList ("recentPresets", c.oldEntry, c.newEntry);

    EXPECT_EQ (stored ("recentPresets"), c.after);
}

// Each case's name becomes its test name, so the names must be valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P (
    Cases, ReplaceInListTest,
    ::testing::Values (
        ReplaceCase { "RenameKeepsThePlace", "U:A\nU:B\nU:C", "U:B", "U:X", "U:A\nU:X\nU:C" },
        ReplaceCase { "OnlyTheFirstMatch", "U:B\nU:A\nU:B", "U:B", "U:X", "U:X\nU:A\nU:B" },
        ReplaceCase { "EmptyReplacementRemoves", "U:A\nU:B\nU:C", "U:B", "", "U:A\nU:C" },
        ReplaceCase { "NewAlreadyListedRemovesTheOld", "U:A\nU:B\nU:C", "U:A", "U:C", "U:B\nU:C" },
        ReplaceCase { "MissingOldLeavesTheTextAlone", "U:A\r\n\r\nU:B", "U:Z", "U:X", "U:A\r\n\r\nU:B" },
        ReplaceCase { "MatchIsCaseSensitive", "U:kick", "U:Kick", "", "U:kick" },
        // A rename to a name that sanitises to itself must keep the entry.
        ReplaceCase { "SameNameKeepsTheEntry", "U:A\nU:B", "U:B", "U:B", "U:A\nU:B" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (PresetListsTest, HidingAcceptsOnlyFactoryNamesOtherThanDefault)
{
    const juce::String name = "Limit Into THD";
    // The name must be a factory preset at an index above 0 for the later checks to mean anything.
    ASSERT_GT (trelm::presets::indexOfFactoryPreset (name), 0);

    // All three calls are refused: Default, a factory name in the wrong case, and a name that is
    // not a factory preset. So the key is never written.
    trelm::presets::setHidden ("Default", true);
    trelm::presets::setHidden ("limit into thd", true);
    trelm::presets::setHidden ("My User Preset", true);
    EXPECT_EQ (stored ("hiddenPresets"), "<absent>");

    trelm::presets::setHidden (name, true);
    // Hiding the same name twice lists it once.
    trelm::presets::setHidden (name, true);
    EXPECT_EQ (trelm::presets::hiddenPresets(), juce::StringArray (name));

    trelm::presets::setHidden (name, false);
    EXPECT_TRUE (trelm::presets::hiddenPresets().isEmpty());
}

TEST_F (PresetListsTest, DefaultIsNeverHiddenEvenWhenEveryRowIsHidden)
{
    // Asks to hide every factory row, Default included.
    for (const auto& row : trelm::presets::factoryPresets())
        trelm::presets::setHidden (row.name, true);

    const auto hidden = trelm::presets::hiddenPresets();
    // Every row but Default is hidden, which also shows that Default is one of the factory rows.
    EXPECT_EQ (hidden.size(), (int) trelm::presets::factoryPresets().size() - 1);
    EXPECT_FALSE (hidden.contains ("Default"));
}

TEST_F (PresetListsTest, ShowHiddenDefaultsOffAndPersists)
{
    EXPECT_FALSE (trelm::presets::showHidden());

    trelm::presets::setShowHidden (true);
    // The flag is stored as "1" and saved to disk at once.
    EXPECT_EQ (storedOnDisk ("showHiddenPresets"), "1");
    EXPECT_TRUE (trelm::presets::showHidden());
}
} // namespace
