/*
 * Checks how the preset catalogue is built from the factory table and the user preset folder, and
 * how one entry becomes summary text, a mode chip and a browser row. Each fixture test gets a
 * fresh TempHome, creates the user preset folder in SetUp and writes preset files into it with
 * addPreset. It then calls collectPresets on a test processor's tree. Factory entries (kind 0)
 * come first in table order and userEntries keeps only the kind 1 entries. setHidden and
 * setShowHidden change what the next collectPresets call returns.
 */
#include "editor/PresetCatalogue.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetLists.h"
#include "presets/PresetStore.h"
#include "tests/unit/LayoutProcessor.h"
#include "tests/unit/PresetFiles.h"
#include "tests/unit/TempHome.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
using namespace trelm::ui;
using trelm::test::TempHome;

// Separator between summary parts. The last test checks that it equals summarySeparator(), so
// expected summaries joined with it match what presetSummary produces.
const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));

// Joins the parts with dot, so { "IN 13", "ATK 2" } gives "IN 13", then dot, then "ATK 2". Tables
// can then spell expected summaries without repeating the separator.
juce::String summary (std::initializer_list<const char*> parts)
{
    juce::StringArray list;
    for (auto* p : parts)
        list.add (p);
    return list.joinIntoString (dot);
}

class PresetCatalogue : public ::testing::Test
{
protected:
    // The folder must exist before addPreset writes into it. It is created for every test because
    // each fixture has its own TempHome.
    void SetUp() override { folder.createDirectory(); }

    // Every file gets the tags kick and punchy and the description "A description", so the
    // user-entry checks can compare those fields for all files. A failed write is a non-fatal
    // failure, and the file is still returned.
    juce::File addPreset (const juce::String& fileName, const juce::String& storedName,
                          const juce::NamedValueSet& values = {}, const juce::String& category = "Drums")
    {
        const auto file = folder.getChildFile (fileName);
        EXPECT_TRUE (trelm::test::writePreset (
            file, trelm::test::makePreset (storedName, values, { category, { "kick", "punchy" }, "A description" })));
        return file;
    }

    // Runs a fresh collectPresets and keeps the user entries (kind 1) in the order the catalogue
    // lists them.
    std::vector<PresetEntry> userEntries()
    {
        std::vector<PresetEntry> result;
        for (auto& e : collectPresets (processor.tree))
            if (e.kind == 1)
                result.push_back (e);
        return result;
    }

    // Declared before folder, so the temporary home is in place when folder's initializer calls
    // userPresetFolder(). Members initialise in declaration order, and reordering them would point
    // folder at the real home.
    TempHome home;
    juce::File folder = trelm::presets::userPresetFolder();
    trelm::test::LayoutProcessor processor;
};

// Factory entries must mirror factoryPresets() one to one, at the same positions, with nothing
// hidden by default.
TEST_F (PresetCatalogue, FactoryEntriesFollowTheTable)
{
    const auto entries = collectPresets (processor.tree);
    const auto& table = trelm::presets::factoryPresets();
    ASSERT_EQ (entries.size(), table.size());

    for (size_t i = 0; i < table.size(); ++i)
    {
        SCOPED_TRACE (table[i].name);
        EXPECT_EQ (entries[i].kind, 0);
        EXPECT_EQ (entries[i].index, (int) i);
        EXPECT_EQ (entries[i].name, table[i].name);
        EXPECT_EQ (entries[i].category, table[i].category);
        EXPECT_EQ (entries[i].tags, table[i].tags);
        EXPECT_FALSE (entries[i].hidden);
        EXPECT_EQ (entries[i].values.size(), 26);   // "Default" too: every parameter at its default
    }

    // Spot checks for single presets: the quick start slot is always compared, while the summary
    // and the mode chip are compared only where the row gives them (nullptr skips the check).
    struct Case { const char* name; int quickStart; const char* summary; const char* chip; };
    const std::vector<Case> cases {
        { "Default", -1, "IN 13 · ATK 2 · REL 9", "LIMIT" },
        { "Drum Bus Crush", 0, nullptr, nullptr },
        { "Vocal Two Stage", 8, "IN 15 · ATK 4 · REL 6 · SERIES", "COMP 1" },
        { "Limit Into THD", 4, nullptr, nullptr },
        { "THD Warmth", -1, nullptr, "THD" },
        { "Master Gentle Mid Side", 5, nullptr, "GENTLE" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // indexOfFactoryPreset gives the table position, and the loop above showed that this is
        // also the entry position.
        const auto& e = entries[(size_t) trelm::presets::indexOfFactoryPreset (c.name)];
        EXPECT_EQ (e.quickStart, c.quickStart);
        if (c.summary != nullptr)
        {
            // The expected text holds the separator as raw UTF-8 in the source, so it is decoded
            // as UTF-8 before the comparison.
            EXPECT_EQ (presetSummary (e), juce::String (juce::CharPointer_UTF8 (c.summary)));
        }
        if (c.chip != nullptr)
        {
            EXPECT_EQ (presetModeTag (e), c.chip);
        }
    }
}

// A hidden factory preset is left out until hidden presets are shown. It then reappears at its
// table index, flagged hidden on the entry and on its browser item, and keeps its quick start
// slot.
TEST_F (PresetCatalogue, HiddenFactoryPresetsAreListedOnlyWhenShown)
{
    trelm::presets::setHidden ("Drum Bus Crush", true);
    const auto index = trelm::presets::indexOfFactoryPreset ("Drum Bus Crush");

    // Rebuilds the catalogue on every call, so each check sees the current hidden settings.
    auto names = [this]
    {
        juce::StringArray list;
        for (const auto& e : collectPresets (processor.tree))
            list.add (e.name);
        return list;
    };

    EXPECT_FALSE (names().contains ("Drum Bus Crush"));
    // Only the one hidden preset drops out of the list.
    EXPECT_EQ (names().size(), (int) trelm::presets::factoryPresets().size() - 1);

    trelm::presets::setShowHidden (true);
    const auto entries = collectPresets (processor.tree);
    ASSERT_EQ (entries.size(), trelm::presets::factoryPresets().size());
    const auto& e = entries[(size_t) index];
    EXPECT_EQ (e.name, "Drum Bus Crush");
    EXPECT_EQ (e.index, index);
    EXPECT_TRUE (e.hidden);
    EXPECT_EQ (e.quickStart, 0);
    EXPECT_TRUE (makeBrowserItem (e).hidden);
}

// A user entry's index is its position among the folder's .trelm files, and files that fail to
// load still take a position. Folders and files with other extensions take none. The entry name
// comes from the file name, not from the name stored inside.
TEST_F (PresetCatalogue, UserEntriesKeepTheirFilePositionAndTheirFileName)
{
    juce::NamedValueSet values;
    values.set ("aInput", 21.0);
    values.set ("aMix", 250.0);            // above the range: clamped
    values.set ("tolerance", 1.0);         // not a preset parameter: left out

    addPreset ("a.trelm", "a");
    ASSERT_TRUE (folder.getChildFile ("b.trelm").replaceWithText ("not a preset"));
    // Stored under another name and with a blank category. The expected rows show that it is
    // listed as "c" with category User.
    addPreset ("c.trelm", "Something Else", values, "   ");
    addPreset ("My.Kick.trelm", "My.Kick");
    folder.getChildFile ("d.trelm").createDirectory();           // a folder is no preset file
    ASSERT_TRUE (folder.getChildFile ("e.txt").replaceWithText ("x"));

    const auto user = userEntries();
    // a, c and My.Kick: b does not load, d.trelm is a directory and e.txt has another extension.
    ASSERT_EQ (user.size(), 3u);

    struct Expect { const char* name; int index; const char* category; };
    // Indexes 0, 2 and 3: b takes position 1 without producing an entry.
    const std::vector<Expect> expected { { "a", 0, "Drums" }, { "c", 2, "User" }, { "My.Kick", 3, "Drums" } };

    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (user[i].name, expected[i].name);
        EXPECT_EQ (user[i].index, expected[i].index);
        EXPECT_EQ (user[i].category, expected[i].category);
        EXPECT_EQ (user[i].kind, 1);
        EXPECT_EQ (user[i].quickStart, -1);
        EXPECT_FALSE (user[i].hidden);
        EXPECT_EQ (user[i].tags, (juce::StringArray { "kick", "punchy" }));
        EXPECT_EQ (user[i].description, "A description");
        EXPECT_EQ (user[i].values.size(), 26);
    }

    // user[1] is c: aInput is taken as written and aMix is clamped to 100.
    EXPECT_EQ (user[1].value ("aInput", 0.0f), 21.0f);
    EXPECT_EQ (user[1].value ("aMix", 0.0f), 100.0f);
    EXPECT_EQ (user[1].value ("aAttack", 0.0f), 2.0f);   // missing: the parameter default
    EXPECT_FALSE (user[1].values.contains ("tolerance"));

    // Unreadable in the other sense: a file this process may not open (only meaningful when not root).
    const auto locked = addPreset ("f.trelm", "f");
    // Clears every permission bit. Under root the file stays readable, which is why the expected
    // count depends on canRead.
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
    const bool canRead = locked.createInputStream() != nullptr;
    // f sorts between c and My.Kick. Listed or not, it takes a position and pushes My.Kick from 3
    // to 4.
    const auto after = userEntries();
    ASSERT_EQ (after.size(), canRead ? 4u : 3u);
    EXPECT_EQ (after.back().name, "My.Kick");
    EXPECT_EQ (after.back().index, 4);     // a, b, c, f, My.Kick: every file counts
}

// Only a trailing .trelm is removed, and a backslash is kept as a plain character. A name that is
// nothing but ".trelm" stays whole, and a name with no extension is returned unchanged.
TEST_F (PresetCatalogue, UserPresetNameIsTheFileNameWithoutExtension)
{
    struct Case { const char* fileName; const char* name; };
    const std::vector<Case> cases {
        { "Kick 2.trelm", "Kick 2" }, { "My.Kick.trelm", "My.Kick" }, { "back\\slash.trelm", "back\\slash" },
        { ".trelm", ".trelm" }, { "plain", "plain" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (userPresetName (folder.getChildFile (c.fileName)), c.name) << c.fileName;
}

// The summary shows set a's input, attack and release, rounded with halves to even (62.5 gives 62,
// 63.5 gives 64, 2.5 gives 2), plus at most one extra part. The stereo part wins over the mix, and
// the mix shows only when it does not round to 100 (99.4 shows "MIX 99 %", while 99.5 lets the HPF
// part show). HPF values past the top step read like the top step. An aThd of 0.5 or more turns
// the chip into THD, and 0.49 does not. An empty set gives the defaults.
TEST (PresetCatalogueTexts, SummaryAndModeTagTable)
{
    struct Case { std::vector<std::pair<const char*, double>> values; juce::String summary; const char* chip; };
    const std::vector<Case> cases {
        { {}, summary ({ "IN 13", "ATK 2", "REL 9" }), "LIMIT" },
        { { { "stereo", 1 }, { "aMix", 50 } }, summary ({ "IN 13", "ATK 2", "REL 9", "L/R" }), "LIMIT" },
        { { { "stereo", 2 } }, summary ({ "IN 13", "ATK 2", "REL 9", "M/S" }), "LIMIT" },
        { { { "aMix", 99.5 }, { "aScHpf", 4 } }, summary ({ "IN 13", "ATK 2", "REL 9", "HPF 90" }), "LIMIT" },
        { { { "aMix", 99.4 }, { "aScHpf", 4 } }, summary ({ "IN 13", "ATK 2", "REL 9", "MIX 99 %" }), "LIMIT" },
        { { { "aMix", 0.5 } }, summary ({ "IN 13", "ATK 2", "REL 9", "MIX 0 %" }), "LIMIT" },
        { { { "aScHpf", 7.4 } }, summary ({ "IN 13", "ATK 2", "REL 9", "HPF 500" }), "LIMIT" },
        { { { "aScHpf", 12 } }, summary ({ "IN 13", "ATK 2", "REL 9", "HPF 500" }), "LIMIT" },
        { { { "stereo", 7 }, { "aMode", -1 } }, summary ({ "IN 13", "ATK 2", "REL 9", "SERIES" }), "GENTLE" },
        { { { "aInput", 62.5 }, { "aAttack", 63.5 }, { "aRelease", 2.5 } }, summary ({ "IN 62", "ATK 64", "REL 2" }), "LIMIT" },
        { { { "aMode", 1 } }, summary ({ "IN 13", "ATK 2", "REL 9" }), "COMP 1" },
        { { { "aMode", 2.4 } }, summary ({ "IN 13", "ATK 2", "REL 9" }), "COMP 2" },
        { { { "aMode", 0.5 } }, summary ({ "IN 13", "ATK 2", "REL 9" }), "GENTLE" },
        { { { "aMode", 1 }, { "aThd", 0.5 } }, summary ({ "IN 13", "ATK 2", "REL 9" }), "THD" },
        { { { "aMode", 1 }, { "aThd", 0.49 } }, summary ({ "IN 13", "ATK 2", "REL 9" }), "COMP 1" },
        // Set 2 is never read.
        { { { "bMode", 0 }, { "bThd", 1 }, { "bInput", 3 } }, summary ({ "IN 13", "ATK 2", "REL 9" }), "LIMIT" },
    };

    for (const auto& c : cases)
    {
        // Only the listed values are set, so every other value reads as the parameter's default.
        PresetEntry e;
        for (const auto& [id, v] : c.values)
            e.values.set (id, v);

        SCOPED_TRACE (c.summary);
        EXPECT_EQ (presetSummary (e), c.summary);
        EXPECT_EQ (presetModeTag (e), c.chip);
    }
}

// Each browser row copies the entry's index, category, description and tags, and adds the summary
// and chip texts. The key is a kind letter and the name, so a default entry gives "F:" and this
// user entry gives "U:Mine".
TEST (PresetCatalogueTexts, BrowserRowCarriesEntryAndTexts)
{
    PresetEntry e;
    e.kind = 1;
    e.index = 4;
    e.name = "Mine";
    e.category = "Bass";
    e.description = "Low";
    e.tags = { "bass" };
    e.quickStart = -1;
    e.values.set ("stereo", 3.0);
    e.values.set ("aThd", 1.0);

    const auto items = makeBrowserItems ({ PresetEntry(), e });
    ASSERT_EQ (items.size(), 2u);
    const auto& item = items[1];
    EXPECT_EQ (item.key(), "U:Mine");
    EXPECT_EQ (item.index, 4);
    EXPECT_EQ (item.category, "Bass");
    EXPECT_EQ (item.description, "Low");
    EXPECT_EQ (item.tags, juce::StringArray { "bass" });
    // stereo 3 adds the SERIES part, and aThd 1 makes the chip THD while the mode stays at its
    // default.
    EXPECT_EQ (item.summary, summary ({ "IN 13", "ATK 2", "REL 9", "SERIES" }));
    EXPECT_EQ (item.chip, "THD");
    EXPECT_EQ (items[0].key(), "F:");
    EXPECT_EQ (summarySeparator(), dot);
}
} // namespace
