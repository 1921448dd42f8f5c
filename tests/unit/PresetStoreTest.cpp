/*
 * Tests for the user preset store: how names map to files in the preset folder, how that folder is
 * listed and the listing kept, how presets are saved, renamed and deleted along with the
 * favourites and recent lists, how preset info is rewritten, and how parameter values are read,
 * captured and applied. PresetStoreFixture gives each test a TempHome and the folder from
 * userPresetFolder(). Its helpers write presets or raw text into the folder and seed both lists.
 * They also snapshot file names and bytes, so a test can prove that untouched files kept every
 * byte. The save, rename and delete suites run tables of case structs through GetParam.
 * PresetValues tests work on a LayoutProcessor's value tree.
 */
#include "presets/PresetLists.h"
#include "presets/PresetStore.h"
#include "services/FileAccess.h"
#include "services/Settings.h"
#include "tests/unit/DiskFaults.h"
#include "tests/unit/LayoutProcessor.h"
#include "tests/unit/PresetFiles.h"
#include "tests/unit/TempHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace trelm::presets;
using trelm::test::TempHome;

using Names = std::vector<std::string>;

// Turns std::string names into a juce::StringArray, reading each as UTF-8 and keeping order and
// duplicates, so expected lists can be compared with favourites() and recentPresets().
juce::StringArray toArray (const Names& names)
{
    juce::StringArray result;

    for (const auto& n : names)
        result.add (juce::String::fromUTF8 (n.c_str()));

    return result;
}

// Reads the whole file into a MemoryBlock and returns it as a string, so tests can compare
// contents byte for byte rather than as parsed presets.
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data.toString().toStdString();
}

// A folder of presets and the two lists, before and after one rename or delete.
struct Scene
{
    Names presets;         // valid preset files, by name
    Names broken;          // ".trelm" files that are not presets
    // Written to the favourites list as given; the tables put a "U:" or "F:" prefix before each
    // name.
    Names favourites;
    Names recent;
};

class PresetStoreFixture
{
protected:
    // Every fixture preset carries aInput (3.0 unless given) and the same category, tag and
    // description, so a test can tell its own files apart from the saves that pass another value.
    Preset presetNamed (const juce::String& name, double input = 3.0)
    {
        return trelm::test::makePreset (name, { { "aInput", input } }, { "Drums", { "kick" }, "desc" });
    }

    // EXPECT rather than ASSERT, so a failed write is reported but the test goes on; the file is
    // returned either way.
    juce::File addPreset (const juce::String& name)
    {
        const auto file = folder.getChildFile (name + ".trelm");
        EXPECT_TRUE (trelm::test::writePreset (file, presetNamed (name)));
        return file;
    }

    // The folder may not exist yet in a fresh home, so it is made before the text is written.
    juce::File addText (const juce::String& fileName, const juce::String& text)
    {
        folder.createDirectory();
        const auto file = folder.getChildFile (fileName);
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    // Files are written before the lists, and every broken name gets ".trelm" with plain text that
    // is no preset.
    void build (const Scene& scene)
    {
        for (const auto& name : scene.presets)
            addPreset (name);

        for (const auto& name : scene.broken)
            addText (name + ".trelm", "not a preset");

        setFavourites (toArray (scene.favourites));
        // The recent list is written straight to the settings key, not through a preset call, so
        // the list holds exactly the scene's entries.
        writeSettingsList (orvu::settings::keys::recentPresets, toArray (scene.recent));
    }

    /** The user presets as listUserPresetFiles gives them, by name. */
    static Names listedNames()
    {
        // Keeps listUserPresetFiles' own order and drops the extension, unlike filesOnDisk, which
        // sorts full names.
        Names listed;
        for (const auto& f : listUserPresetFiles())
            listed.push_back (f.getFileNameWithoutExtension().toStdString());
        return listed;
    }

    Names filesOnDisk() const
    {
        // Folders count too, so a "Kick.trelm" folder shows here even though snapshot leaves it
        // out.
        Names names;

        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.push_back (f.getFileName().toStdString());

        // Plain byte order puts uppercase first, so "Kick.trelm" sorts before "kick.trelm", as the
        // CaseOnlyOntoAnotherFile row expects.
        std::sort (names.begin(), names.end());
        return names;
    }

    std::map<std::string, std::string> snapshot() const
    {
        // Files only, name to bytes; comparing two snapshots for equality also catches any file
        // added or left behind, such as a temporary file from a failed write.
        std::map<std::string, std::string> result;

        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
            result[f.getFileName().toStdString()] = bytesOf (f);

        return result;
    }

    // Declared before folder so the temporary home exists when userPresetFolder() is called,
    // putting folder inside it.
    TempHome home;
    juce::File folder = userPresetFolder();
};

// The fixture holds no gtest base, so the same helpers also serve the TestWithParam suites below.
class PresetStore : public PresetStoreFixture, public ::testing::Test {};

//==============================================================================
TEST_F (PresetStore, FolderLiesBesideTheSettingsFile)
{
    // The preset folder is "Presets" next to the settings file, and it lies inside the temporary
    // home.
    EXPECT_EQ (folder, home.settingsFolder().getChildFile ("Presets"));
    EXPECT_TRUE (folder.isAChildOf (home.path()));
}

TEST_F (PresetStore, UserPresetFileTable)
{
    // Accepted names map to the name plus ".trelm" unchanged: no trimming of spaces, no expansion
    // of "~", and leading or doubled dots kept.
    const std::vector<std::pair<juce::String, juce::String>> accepted {
        { "Kick", "Kick.trelm" },
        { "~kick", "~kick.trelm" },       // not the home folder
        { "a..b", "a..b.trelm" },
        { ".hidden", ".hidden.trelm" },
        { " Kick 2 ", " Kick 2 .trelm" },
    };

    for (const auto& [name, fileName] : accepted)
    {
        SCOPED_TRACE (name);
        const auto file = userPresetFile (name);
        EXPECT_EQ (file.getParentDirectory(), folder);
        EXPECT_EQ (file.getFileName(), fileName);
    }

    const auto outside = home.settingsFolder().getChildFile ("Outside").getFullPathName();

    // Each of these names yields the empty juce::File(): empty or dots-only names, a separator of
    // either kind, and absolute paths inside or outside the home.
    for (const auto& name : { juce::String(), juce::String ("."), juce::String (".."), juce::String ("..."),
                              juce::String ("../Outside"), juce::String ("..\\Outside"), juce::String ("a/b"),
                              juce::String ("sub/"), outside, juce::String ("/etc/passwd") })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (userPresetFile (name), juce::File());
    }
}

TEST_F (PresetStore, IsUserPresetFileTable)
{
    // The extension check ignores case, but the file must sit directly in the folder; a subfolder,
    // a sibling with the same name or an empty File fails.
    EXPECT_TRUE (isUserPresetFile (folder.getChildFile ("A.trelm")));
    EXPECT_TRUE (isUserPresetFile (folder.getChildFile ("A.TRELM")));
    EXPECT_FALSE (isUserPresetFile (folder.getChildFile ("A.xml")));
    EXPECT_FALSE (isUserPresetFile (folder.getChildFile ("sub/A.trelm")));
    EXPECT_FALSE (isUserPresetFile (folder.getSiblingFile ("A.trelm")));
    EXPECT_FALSE (isUserPresetFile (juce::File()));
}

TEST_F (PresetStore, ListsPresetFilesInNaturalOrder)
{
    // A folder that does not exist yet lists as empty rather than failing.
    EXPECT_TRUE (listUserPresetFiles().isEmpty()); // no folder yet

    // Numbers compare by value (2, 3, 10) and case is ignored; "Kick.trelm" comes last, its fifth
    // character being '.' where the others have a space.
    for (const auto& name : { "Kick 10", "Kick", "kick 3", "Kick 2" })
        addPreset (name);

    // None of these is listed: a file with another extension, a folder with the preset extension,
    // and a preset one level down.
    addText ("notes.txt", "x");
    folder.getChildFile ("Folder.trelm").createDirectory();
    folder.getChildFile ("sub").createDirectory();
    EXPECT_TRUE (writePresetFile (folder.getChildFile ("sub/Deep.trelm"), presetNamed ("Deep")));

    Names listed;

    for (const auto& f : listUserPresetFiles())
        listed.push_back (f.getFileName().toStdString());

    EXPECT_EQ (listed, (Names { "Kick 2.trelm", "kick 3.trelm", "Kick 10.trelm", "Kick.trelm" }));
}

// The listing is kept while the folder shows no change; every change of its entries shows, also one
// made at once after a listing and one made long after it.
TEST_F (PresetStore, AKeptListingFollowsEveryChangeOfTheFolder)
{
    addPreset ("One");
    EXPECT_EQ (listedNames(), (Names { "One" }));
    // Written right after a listing, yet the next listing must still show it.
    addPreset ("Two"); // at once
    EXPECT_EQ (listedNames(), (Names { "One", "Two" }));

    // After more than two seconds without change, repeated listings must come from the kept
    // listing and still be right.
    juce::Thread::sleep (2100); // the folder at rest: its listing is kept from now on
    EXPECT_EQ (listedNames(), (Names { "One", "Two" }));
    EXPECT_EQ (listedNames(), (Names { "One", "Two" }));

    addPreset ("Three");
    EXPECT_EQ (listedNames(), (Names { "One", "Three", "Two" }));
    // A rename inside the folder must drop the old name and add the new one in the same listing.
    ASSERT_TRUE (folder.getChildFile ("One.trelm").moveFileTo (folder.getChildFile ("Zero.trelm")));
    EXPECT_EQ (listedNames(), (Names { "Three", "Two", "Zero" }));
    ASSERT_TRUE (folder.getChildFile ("Two.trelm").deleteFile());
    EXPECT_EQ (listedNames(), (Names { "Three", "Zero" }));

    // Another folder in its place.
    ASSERT_TRUE (folder.deleteRecursively());
    // With the folder gone the listing is empty, and a folder made again by addPreset is listed
    // afresh.
    EXPECT_TRUE (listUserPresetFiles().isEmpty());
    addPreset ("Four");
    EXPECT_EQ (listedNames(), (Names { "Four" }));
}

// Changes the system cannot tell entry by entry (more than its queue holds, the folder itself gone or
// another in its place) have the folder listed again, once.
TEST_F (PresetStore, ChangesNotToldEntryByEntryListTheFolderAgainOnce)
{
    // Reads the system's inotify queue size; if the file is missing or unreadable this gives 0 and
    // the flood below still uses 16384.
    const int queued = juce::File ("/proc/sys/fs/inotify/max_queued_events").loadFileAsString().getIntValue();

    struct Case
    {
        const char* label;
        std::function<void()> change;
        size_t expectedCount;
        std::string expectedFirst;
    };
    const Case cases[] = {
        { "more changes than the queue holds", [this, queued] {
              // Makes max(queued, 16384) + 16 files, more than the queue can hold; with "One"
              // already there the count is one more, and "Flood 0" lists first.
              for (int i = 0; i < std::max (queued, 16384) + 16; ++i)
                  ASSERT_TRUE (folder.getChildFile ("Flood " + juce::String (i) + ".trelm").create());
          }, (size_t) std::max (queued, 16384) + 17, "Flood 0" },
        { "the folder moved away and another made", [this] {
              // The old folder is moved to a sibling, not deleted, and a new one is made at the
              // same path.
              ASSERT_TRUE (folder.moveFileTo (folder.getSiblingFile ("Moved")));
              addPreset ("New");
          }, 1, "New" },
        { "the folder deleted and made again", [this] {
              ASSERT_TRUE (folder.deleteRecursively());
              addPreset ("Again");
          }, 1, "Again" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Each case starts from a folder holding only "One" and a listing already taken, so the
        // change is seen against a kept listing.
        ASSERT_TRUE (folder.deleteRecursively());
        addPreset ("One");
        ASSERT_EQ (listedNames(), (Names { "One" }));
        // userFolderListings counts how often the folder has been read; each case must add exactly
        // one read, and the repeated listing must add none.
        const int before = userFolderListings();

        c.change();
        const auto listed = listedNames();
        ASSERT_EQ (listed.size(), c.expectedCount);
        EXPECT_EQ (listed.front(), c.expectedFirst);
        EXPECT_EQ (userFolderListings(), before + 1);
        EXPECT_EQ (listedNames(), listed);
        EXPECT_EQ (userFolderListings(), before + 1) << "kept after that";
    }
}

//==============================================================================
// A name of n characters of three bytes each in UTF-8.
juce::String cjk (int n)
{
    // Repeats one three-byte UTF-8 character n times, so n characters make 3n bytes of file name.
    return juce::String::repeatedString (juce::String::fromUTF8 ("\xe6\x97\xa5"), n);
}

struct SaveCase
{
    std::string label;
    juce::String name;
    bool existing;   // "My Preset.trelm" is there before
    bool overwrite;
    SaveResult result;
    // The name saveUserPreset reports after sanitising; empty when the save fails.
    juce::String savedName;
    // The folder's sorted entries afterwards; empty also when the folder was never made.
    Names filesAfter;
};

// Lets gtest print a case by its label.
std::ostream& operator<< (std::ostream& os, const SaveCase& c) { return os << c.label; }

// " My: Preset. " loses the colon, the outer spaces and the trailing dot; "../../Up" loses its
// slashes but keeps its dots, giving "....Up" inside the folder. For the long names: 78 × 3 = 234
// bytes, plus 6 for ".trelm", plus 13 is 253, within 255; 79 characters give 256.
const std::vector<SaveCase> saveCases {
    { "SanitisedName", " My: Preset. ", false, false, SaveResult::saved, "My Preset", { "My Preset.trelm" } },
    { "ReservedName", "con", false, false, SaveResult::badName, {}, {} },
    { "DotsOnly", " ... ", false, false, SaveResult::badName, {}, {} },
    { "ControlCharactersOnly", "\n\t\x7f", false, false, SaveResult::badName, {}, {} },
    { "SeparatorsStayInside", "../../Up", false, false, SaveResult::saved, "....Up", { "....Up.trelm" } },
    { "ExistsWithoutOverwrite", "My Preset", true, false, SaveResult::exists, {}, { "My Preset.trelm" } },
    { "OverwriteReplaces", "My Preset", true, true, SaveResult::saved, "My Preset", { "My Preset.trelm" } },
    // A file name has 255 bytes at most, and the temporary file written first adds 13 to the name
    // and ".trelm": 78 three-byte characters fit, 79 do not.
    { "LongestFileName", cjk (78), false, false, SaveResult::saved, cjk (78), { (cjk (78) + ".trelm").toStdString() } },
    { "NameTooLongForAFile", cjk (79), false, false, SaveResult::nameTooLong, {}, {} },
};

class PresetSave : public PresetStoreFixture, public ::testing::TestWithParam<SaveCase> {};

TEST_P (PresetSave, ResultsAndFiles)
{
    const auto& c = GetParam();

    if (c.existing)
        addPreset ("My Preset");

    const auto before = snapshot();
    // Saved with aInput 7.0 so an overwrite is proven by the value read back, since the existing
    // file holds 3.0.
    const auto outcome = saveUserPreset (presetNamed (c.name, 7.0), c.overwrite);

    EXPECT_EQ (outcome.result, c.result);
    EXPECT_EQ (outcome.savedName, c.savedName);

    // A failed save may leave the folder unmade, so then the case must expect no files at all.
    if (folder.isDirectory())
        EXPECT_EQ (filesOnDisk(), c.filesAfter);
    else
        EXPECT_TRUE (c.filesAfter.empty());

    if (c.result == SaveResult::saved)
    {
        // The stored preset name must be the sanitised name, not the one passed in.
        const auto read = readPresetFile (userPresetFile (c.savedName));
        ASSERT_TRUE (read.has_value());
        EXPECT_EQ (read->name, c.savedName);
        EXPECT_EQ ((double) read->values["aInput"], 7.0);
    }
    else
    {
        // Any failing save must leave every file, and the set of files, exactly as before.
        EXPECT_EQ (snapshot(), before);
    }
}

// Test names come from the labels, so each label must be unique and a valid gtest name.
INSTANTIATE_TEST_SUITE_P (Table, PresetSave, ::testing::ValuesIn (saveCases),
                          [] (const auto& p) { return p.param.label; });

TEST_F (PresetStore, SaveFailsWhenTheFolderCannotBeMade)
{
    // The parent is made first so a plain file can take the folder's place.
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("a file where the folder belongs"));

    EXPECT_EQ (saveUserPreset (presetNamed ("A"), false).result, SaveResult::writeFailed);
    EXPECT_TRUE (folder.existsAsFile());
}

TEST_F (PresetStore, FailedWriteLeavesTheOldFileIntact)
{
    // Each pass first saves "Keep" with 3.0, then tries to overwrite it with 9.0 under a fault.
    for (const bool readOnly : { true, false })
    {
        SCOPED_TRACE (readOnly ? "read-only folder" : "full disk");
        ASSERT_EQ (saveUserPreset (presetNamed ("Keep", 3.0), true).result, SaveResult::saved);
        const auto before = snapshot();

        const auto outcome = [&]
        {
            if (readOnly)
            {
                // The fault lasts only for the save call; it ends when the lambda returns, before
                // the snapshot is compared.
                trelm::test::ReadOnlyFolder fault (folder);
                return saveUserPreset (presetNamed ("Keep", 9.0), true);
            }
            trelm::test::FullDisk fault;
            return saveUserPreset (presetNamed ("Keep", 9.0), true);
        }();

        EXPECT_EQ (outcome.result, SaveResult::writeFailed);
        // Equal snapshots show the old bytes kept and no temporary file left behind.
        EXPECT_EQ (snapshot(), before);
    }
}

//==============================================================================
struct RenameCase
{
    std::string label;
    Scene before;
    juce::String oldName, newName;
    SaveResult outcome;
    juce::String result;
    Names filesAfter;
    Names favouritesAfter, recentAfter;
};

std::ostream& operator<< (std::ostream& os, const RenameCase& c) { return os << c.label; }

// PlainRename rewrites "U:Kick" in place in both lists and leaves "F:Default" alone. CaseOnly
// succeeds, while CaseOnlyOntoAnotherFile has two files differing only in case and gives exists.
// SanitisesToItself reports saved with nothing changed. A missing or broken old file gives
// writeFailed. "a/b" becomes "ab".
const std::vector<RenameCase> renameCases {
    { "PlainRename", { { "Kick" }, {}, { "U:Kick", "F:Default" }, { "U:Kick" } },
      "Kick", "Big: Kick", SaveResult::saved, "Big Kick", { "Big Kick.trelm" }, { "U:Big Kick", "F:Default" }, { "U:Big Kick" } },
    { "CaseOnly", { { "kick" }, {}, { "U:kick" }, { "U:Snare", "U:kick" } },
      "kick", "Kick", SaveResult::saved, "Kick", { "Kick.trelm" }, { "U:Kick" }, { "U:Snare", "U:Kick" } },
    { "CaseOnlyOntoAnotherFile", { { "kick", "Kick" }, {}, { "U:kick", "U:Kick" }, { "U:kick" } },
      "kick", "Kick", SaveResult::exists, {}, { "Kick.trelm", "kick.trelm" }, { "U:kick", "U:Kick" }, { "U:kick" } },
    { "SanitisesToItself", { { "Kick" }, {}, { "U:Kick" }, { "U:Snare", "U:Kick" } },
      "Kick", " Kick. ", SaveResult::saved, "Kick", { "Kick.trelm" }, { "U:Kick" }, { "U:Snare", "U:Kick" } },
    { "OntoAnotherPreset", { { "Kick", "Snare" }, {}, { "U:Kick" }, { "U:Snare" } },
      "Kick", "Snare", SaveResult::exists, {}, { "Kick.trelm", "Snare.trelm" }, { "U:Kick" }, { "U:Snare" } },
    { "NotAPresetFile", { {}, { "Kick" }, { "U:Kick" }, {} },
      "Kick", "New", SaveResult::writeFailed, {}, { "Kick.trelm" }, { "U:Kick" }, {} },
    { "MissingOld", { { "Snare" }, {}, { "U:Kick" }, {} },
      "Kick", "New", SaveResult::writeFailed, {}, { "Snare.trelm" }, { "U:Kick" }, {} },
    { "NewNameUnusable", { { "Kick" }, {}, { "U:Kick" }, {} },
      "Kick", "con", SaveResult::badName, {}, { "Kick.trelm" }, { "U:Kick" }, {} },
    { "NewNameTooLong", { { "Kick" }, {}, { "U:Kick" }, {} },
      "Kick", cjk (79), SaveResult::nameTooLong, {}, { "Kick.trelm" }, { "U:Kick" }, {} },
    { "NewNameWithSeparators", { { "Kick" }, {}, {}, {} },
      "Kick", "a/b", SaveResult::saved, "ab", { "ab.trelm" }, {}, {} },
};

class PresetRename : public PresetStoreFixture, public ::testing::TestWithParam<RenameCase> {};

TEST_P (PresetRename, ResultFilesAndLists)
{
    const auto& c = GetParam();
    // The scene writes files and lists before the snapshot, so only the rename's changes differ
    // from it.
    build (c.before);
    const auto before = snapshot();

    const auto outcome = renameUserPreset (c.oldName, c.newName);
    EXPECT_EQ (outcome.result, c.outcome);
    EXPECT_EQ (outcome.savedName, c.result);

    EXPECT_EQ (filesOnDisk(), c.filesAfter);
    EXPECT_EQ (favourites(), toArray (c.favouritesAfter));
    EXPECT_EQ (recentPresets(), toArray (c.recentAfter));

    for (const auto& [fileName, bytes] : snapshot())
    {
        SCOPED_TRACE (fileName);

        // result is empty on failure, so then every file takes the "never touched" branch.
        if (c.result.isNotEmpty() && fileName == (c.result + ".trelm").toStdString())
        {
            const auto read = readPresetFile (folder.getChildFile (fileName));
            ASSERT_TRUE (read.has_value());
            EXPECT_EQ (read->name, c.result);
            // The renamed file keeps fixture values (aInput 3.0) while its stored name becomes the
            // new name.
            EXPECT_EQ ((double) read->values["aInput"], 3.0);
        }
        else
        {
            // Any file not there before, other than the renamed one, fails here.
            ASSERT_EQ (before.count (fileName), 1u);
            EXPECT_EQ (bytes, before.at (fileName)); // never touched
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Table, PresetRename, ::testing::ValuesIn (renameCases),
                          [] (const auto& p) { return p.param.label; });

//==============================================================================
struct DeleteCase
{
    std::string label;
    Scene before;
    bool folderNamedLikeIt;   // "Kick.trelm" is a folder
    juce::String name;
    bool result;
    Names filesAfter;
    Names favouritesAfter, recentAfter;
};

std::ostream& operator<< (std::ostream& os, const DeleteCase& c) { return os << c.label; }

// Deleting removes every matching "U:" entry from both lists and keeps the others in order. A
// broken ".trelm" file is still deleted; a missing file, an empty name, a folder or a name
// differing only in case returns false and leaves the lists as they were.
const std::vector<DeleteCase> deleteCases {
    { "Favourite", { { "Kick", "Snare" }, {}, { "U:Kick", "F:Default", "U:Snare" }, { "U:Snare", "U:Kick" } }, false,
      "Kick", true, { "Snare.trelm" }, { "F:Default", "U:Snare" }, { "U:Snare" } },
    { "BrokenFile", { {}, { "Kick" }, { "U:Kick" }, {} }, false,
      "Kick", true, {}, {}, {} },
    { "Missing", { { "Snare" }, {}, { "U:Kick" }, { "U:Kick" } }, false,
      "Kick", false, { "Snare.trelm" }, { "U:Kick" }, { "U:Kick" } },
    { "EmptyName", { { "Snare" }, {}, { "U:" }, {} }, false,
      "", false, { "Snare.trelm" }, { "U:" }, {} },
    { "Folder", { {}, {}, { "U:Kick" }, {} }, true,
      "Kick", false, { "Kick.trelm" }, { "U:Kick" }, {} },
    { "OtherCase", { { "Kick" }, {}, { "U:Kick" }, {} }, false,
      "kick", false, { "Kick.trelm" }, { "U:Kick" }, {} },
};

class PresetDeleteTable : public PresetStoreFixture, public ::testing::TestWithParam<DeleteCase> {};

TEST_P (PresetDeleteTable, ResultFilesAndLists)
{
    const auto& c = GetParam();
    build (c.before);

    if (c.folderNamedLikeIt)
    {
        // The settings' writer may be making the levels above at this moment.
        ASSERT_TRUE (orvu::files::makeFolder (folder.getChildFile ("Kick.trelm")));
    }

    // Taken after the folder is made; snapshot leaves folders out, so the "Kick.trelm" folder is
    // checked only through filesOnDisk.
    const auto before = snapshot();

    EXPECT_EQ (deleteUserPreset (c.name), c.result);

    EXPECT_EQ (filesOnDisk(), c.filesAfter);
    EXPECT_EQ (favourites(), toArray (c.favouritesAfter));
    EXPECT_EQ (recentPresets(), toArray (c.recentAfter));

    // before.at throws for a file that was not there before, and gtest reports that as a failure.
    for (const auto& [fileName, bytes] : snapshot())
        EXPECT_EQ (bytes, before.at (fileName)) << fileName;
}

INSTANTIATE_TEST_SUITE_P (Table, PresetDeleteTable, ::testing::ValuesIn (deleteCases),
                          [] (const auto& p) { return p.param.label; });

TEST_F (PresetStore, DeleteMovesToTheTrashWhenThereIsOne)
{
    // A trash folder is made under the temporary home; when it exists, the deleted file must
    // arrive there still readable as a preset.
    const auto trash = home.path().getChildFile (".local/share/Trash/files");
    ASSERT_TRUE (trash.createDirectory());
    addPreset ("Kick");

    EXPECT_TRUE (deleteUserPreset ("Kick"));
    EXPECT_FALSE (folder.getChildFile ("Kick.trelm").exists());
    EXPECT_TRUE (readPresetFile (trash.getChildFile ("Kick.trelm")).has_value());
}

//==============================================================================
TEST_F (PresetStore, NamesNeverReachFilesOutsideTheFolder)
{
    addPreset ("Inside");
    // The target sits in the settings folder, one level above the presets.
    const auto outside = home.settingsFolder().getChildFile ("Outside.trelm");
    ASSERT_TRUE (writePresetFile (outside, presetNamed ("Outside")));
    const auto outsideBytes = bytesOf (outside);
    // Drops ".trelm" (6 characters), leaving the absolute path as a preset name.
    const auto outsideName = outside.getFullPathName().dropLastCharacters (6);

    for (const auto& name : { juce::String ("../Outside"), juce::String ("..\\Outside"), outsideName })
    {
        SCOPED_TRACE (name);
        // Rename, info writing and delete must all refuse each name, and the outside file's bytes
        // must stay the same.
        EXPECT_NE (renameUserPreset (name, "Stolen").result, SaveResult::saved);
        EXPECT_FALSE (writePresetInfo (name, {}));
        EXPECT_FALSE (deleteUserPreset (name));
        EXPECT_EQ (bytesOf (outside), outsideBytes);
    }

    EXPECT_FALSE (isUserPresetFile (outside));
    // The refused rename must not have made "Stolen.trelm" either.
    EXPECT_EQ (filesOnDisk(), (Names { "Inside.trelm" }));
}

//==============================================================================
TEST_F (PresetStore, WritePresetInfoRewritesTheWholeFile)
{
    // Raw XML with an extra numeric attribute (custom), a text attribute (label), bypass, and
    // aOutput written as "-0.40".
    addText ("Info.trelm",
             R"(<TRELMPRESET aInput="3" aOutput="-0.40" bypass="1" custom="7" label="abc" presetName="Inner"/>)");

    // Category, tags and description; spaces are trimmed, tags come out lowercase without "#", and
    // "Drums" appears both as category and as a tag.
    EXPECT_TRUE (writePresetInfo ("Info", { " Drums ", { "Drums", "#punchy" }, " Kick and snare " }));

    const auto bytes = bytesOf (folder.getChildFile ("Info.trelm"));
    EXPECT_NE (bytes.find (R"( presetTags="drums, punchy")"), std::string::npos) << bytes;
    // Values are written again in their own form ("-0.4"), and bypass and label are gone, so the
    // whole file is rewritten rather than patched.
    EXPECT_NE (bytes.find (R"( aOutput="-0.4")"), std::string::npos) << bytes;
    EXPECT_EQ (bytes.find ("bypass"), std::string::npos) << bytes;
    EXPECT_EQ (bytes.find ("label"), std::string::npos) << bytes;

    const auto read = readPresetFile (folder.getChildFile ("Info.trelm"));
    ASSERT_TRUE (read.has_value());
    // The stored name "Inner" is kept although the file is "Info.trelm".
    EXPECT_EQ (read->name, "Inner");
    EXPECT_EQ (read->info.category, "Drums");
    EXPECT_EQ (read->info.tags, (juce::StringArray { "drums", "punchy" }));
    EXPECT_EQ (read->info.description, "Kick and snare");
    EXPECT_EQ ((double) read->values["aInput"], 3.0);
    ASSERT_EQ (read->otherValues.size(), 1u) << "a name that is no parameter's is kept apart";
    EXPECT_EQ (read->otherValues[0].name, "custom");
    EXPECT_EQ (read->otherValues[0].value, 7.0);
}

TEST_F (PresetStore, WritePresetInfoNeedsAPresetFile)
{
    const auto broken = addText ("Broken.trelm", "not a preset");

    // Both a broken file and a missing one are refused; the broken file keeps its text and no
    // missing file is made.
    EXPECT_FALSE (writePresetInfo ("Broken", {}));
    EXPECT_FALSE (writePresetInfo ("Missing", {}));
    EXPECT_EQ (bytesOf (broken), "not a preset");
    EXPECT_FALSE (folder.getChildFile ("Missing.trelm").exists());
}

//==============================================================================
class PresetValues : public ::testing::Test
{
protected:
    trelm::test::LayoutProcessor processor;
    // Declared after processor, so the reference binds to a tree that already exists.
    juce::AudioProcessorValueTreeState& tree = processor.tree;
};

TEST_F (PresetValues, CurrentValuesAreSnappedPlainValuesInHostOrder)
{
    // With the -10..10 dB range taken as linear, 0.50123 is about 0.025 dB, which must come out
    // snapped to 0.0.
    processor.parameter ("aOutput").setValueNotifyingHost (0.50123f);  // between two 0.1 dB steps
    processor.parameter ("bMix").setValueNotifyingHost (0.25f);

    const auto values = currentValues (tree);

    juce::StringArray ids;

    for (const auto& entry : values)
        ids.add (entry.name.toString());

    // Entries must follow presetParamIds() exactly, in order; untouched parameters give their
    // plain defaults, such as aInput 13 and aMode 3.
    EXPECT_EQ (ids, presetParamIds());
    EXPECT_DOUBLE_EQ ((double) values["aInput"], 13.0);
    EXPECT_NEAR ((double) values["aOutput"], 0.0, 1.0e-6);
    EXPECT_DOUBLE_EQ ((double) values["aMode"], 3.0);
    EXPECT_DOUBLE_EQ ((double) values["bMix"], 25.0);
    EXPECT_DOUBLE_EQ ((double) values["stereo"], 0.0);
}

TEST_F (PresetValues, PresetValueForTable)
{
    const auto& input = processor.parameter ("aInput");    // 1..21, default 13
    const auto& output = processor.parameter ("aOutput");  // -10..10 dB, default 0

    const auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    struct Row { const juce::RangedAudioParameter& parameter; juce::var value; float expected; const char* what; };
    // Void, non-finite and array values fall back to the default 13. Text takes its leading
    // number: "abc" gives 0, clamped to 1, and "12.5 dB" gives 12.5, not snapped. Numbers are
    // clamped to the range, and true counts as 1.
    const std::vector<Row> rows {
        { input, juce::var(), 13.0f, "void" },
        { input, inf, 13.0f, "infinite" },
        { input, -inf, 13.0f, "minus infinite" },
        { input, nan, 13.0f, "not a number" },
        { input, juce::var (juce::Array<juce::var> { 5 }), 13.0f, "array" },
        { input, "abc", 1.0f, "text without a number is 0, clamped" },
        { input, "12.5 dB", 12.5f, "leading number, not snapped" },
        { input, 99, 21.0f, "above the range" },
        { input, true, 1.0f, "bool" },
        { output, -0.05, -0.05f, "not snapped" },
        { output, -30.0, -10.0f, "below the range" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        juce::NamedValueSet values;
        values.set (row.parameter.getParameterID(), row.value);
        EXPECT_FLOAT_EQ (presetValueFor (row.parameter, values), row.expected);
    }

    // A set without the parameter's id also gives the default.
    EXPECT_FLOAT_EQ (presetValueFor (input, {}), 13.0f);
}

// Counts parameter changes and gesture begins and ends sent to processor listeners.
struct HostRecorder final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }

    int changes = 0, begins = 0, ends = 0;
};

TEST_F (PresetValues, ApplyChangesOnlyDifferingPresetParameters)
{
    const auto row = factoryValues (factoryPresets()[(size_t) indexOfFactoryPreset ("Vocal Two Stage")]);
    // Set before the recorder is attached, so this change is not counted.
    processor.parameter ("bypass").setValueNotifyingHost (1.0f);

    HostRecorder host;
    processor.addListener (&host);

    // countDifferences gives the number of preset parameters that must change; applying must
    // change exactly those, each inside one begin and end gesture.
    const auto expected = countDifferences (tree, row);
    EXPECT_GT (expected, 0);
    EXPECT_EQ (applyPresetValues (tree, row), expected);
    EXPECT_EQ (host.changes, expected);
    EXPECT_EQ (host.begins, expected);
    EXPECT_EQ (host.ends, expected);

    host.changes = host.begins = host.ends = 0;
    // A second apply of the same row finds nothing to change and tells the host nothing.
    EXPECT_EQ (countDifferences (tree, row), 0);
    EXPECT_EQ (applyPresetValues (tree, row), 0);
    EXPECT_EQ (host.changes, 0);
    EXPECT_EQ (host.begins, 0);

    const auto current = currentValues (tree);

    for (const auto& entry : row)
        EXPECT_NEAR ((double) current[entry.name], (double) entry.value, 1.0e-4) << entry.name.toString();

    // "Default" carries no values: every preset parameter returns to its default, the others stay.
    EXPECT_EQ (applyPresetValues (tree, factoryValues (factoryPresets()[0])), expected);
    EXPECT_EQ (countDifferences (tree, {}), 0);
    // bypass is no preset parameter, so applying presets leaves it at 1.
    EXPECT_FLOAT_EQ (processor.parameter ("bypass").getValue(), 1.0f);

    processor.removeListener (&host);
}

TEST_F (PresetValues, CaptureGivesEveryPresetParameterInRange)
{
    juce::NamedValueSet partial;
    partial.set ("aInput", 40);
    partial.set ("bypass", 1);
    partial.set ("unknown", 5);

    // The result covers every preset parameter in order: aInput 40 is clamped to 21, missing ids
    // take values from the tree (bInput 13, bMix 100), and "unknown" and "bypass" are dropped.
    const auto captured = capturePresetValues (tree, partial);

    juce::StringArray ids;

    for (const auto& entry : captured)
        ids.add (entry.name.toString());

    EXPECT_EQ (ids, presetParamIds());
    EXPECT_DOUBLE_EQ ((double) captured["aInput"], 21.0);
    EXPECT_DOUBLE_EQ ((double) captured["bInput"], 13.0);
    EXPECT_DOUBLE_EQ ((double) captured["bMix"], 100.0);
}

TEST (PresetFactoryValues, WidenTheRowInOrder)
{
    // Widens the row's (name, value) pairs into a NamedValueSet of the same length and order.
    const auto& row = factoryPresets()[1];
    const auto values = factoryValues (row);

    ASSERT_EQ (values.size(), (int) row.values.size());

    for (int i = 0; i < values.size(); ++i)
    {
        EXPECT_EQ (values.getName (i).toString(), row.values[(size_t) i].first);
        EXPECT_EQ ((double) values.getValueAt (i), (double) row.values[(size_t) i].second);
    }

    // The first factory row carries no values.
    EXPECT_TRUE (factoryValues (factoryPresets()[0]).isEmpty());
}
} // namespace
