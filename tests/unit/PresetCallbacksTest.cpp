/*
 * Tests the callbacks record that presetCallbacks builds from a processor to feed the preset
 * browser model. The tests cover the chip colour table, the fixed data members, the factory and
 * user catalogue, and the favourite, recent and hidden lists kept in settings. They also cover
 * rename, delete, show-in-folder and the current key through the processor's platform. Each
 * fixture declares a TempHome before the processor and the record, and members are built in
 * declaration order, so the temporary home exists before anything reads settings or preset files.
 * Tests either drive a Model built on the record or call the record's members directly, then check
 * both the rows and what is on disk.
 */
#include "core/TrelmProcessor.h"
#include "editor/PresetCallbacks.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetLists.h"
#include "presets/PresetStore.h"
#include "services/Launch.h"
#include "tests/unit/DiskFaults.h"
#include "tests/unit/LaunchRecorder.h"
#include "tests/unit/PresetFiles.h"
#include "tests/unit/SettingsPeer.h"
#include "tests/unit/TempHome.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using namespace trelm::ui;
using Model = orvu::PresetBrowserModel;
using trelm::test::TempHome;

// chipLookFor maps a chip label to fill and text colours. Matching is case-sensitive: "gentle" and
// the empty label get the same look as "LIMIT", as any unlisted label does here.
TEST (PresetCallbacks, ChipColourTable)
{
    struct Case { const char* chip; juce::uint32 fill, text; };
    const Case cases[] = {
        { "GENTLE", 0xff48665a, 0xffeef1e8 }, { "COMP 1", 0xffc7ae80, 0xff2b2116 },
        { "COMP 2", 0xffe4a43c, 0xff241a0c }, { "THD", 0xff3a3d44, 0xffeadfc6 },
        { "LIMIT", 0xff8c2a22, 0xfff3e8d4 }, { "gentle", 0xff8c2a22, 0xfff3e8d4 },
        { "", 0xff8c2a22, 0xfff3e8d4 },
    };

    for (const auto& c : cases)
    {
        // The loop reports every case from the same lines, so the trace names the chip that
        // failed.
        SCOPED_TRACE (c.chip);
        const auto look = chipLookFor (c.chip);
        EXPECT_EQ (look.fill.getARGB(), c.fill);
        EXPECT_EQ (look.text.getARGB(), c.text);
    }
}

class PresetCallbacksRecord : public ::testing::Test
{
protected:
    TempHome home;
    TrelmProcessor processor;
    // The fixture builds the record once per test; a test may replace single members or the whole
    // record before building a Model on it.
    Model::Callbacks record = presetCallbacks (processor);
};

TEST_F (PresetCallbacksRecord, DataMembers)
{
    // The categories come back in this order, and the browser's section list below repeats them in
    // the same order.
    EXPECT_EQ (record.categories,
               (juce::StringArray { "Drums", "Vocals", "Bass", "Instruments", "Bus", "Mastering", "Color" }));
    EXPECT_TRUE (record.showQuickStart);
    EXPECT_EQ (record.chipColumnTitle, "MODE");

    Model::Item item;
    item.chip = "THD";
    ASSERT_TRUE (record.chipLook != nullptr);
    // chipLook takes a whole item and answers from its chip, giving the same colours as the table
    // above for "THD".
    EXPECT_EQ (record.chipLook (item).fill.getARGB(), 0xff3a3d44u);

    // Members that need the editor stay empty here.
    EXPECT_TRUE (record.load == nullptr && record.editMeta == nullptr && record.saveAs == nullptr
                 && record.close == nullptr && record.getKeepOpen == nullptr && record.setKeepOpen == nullptr);
}

TEST_F (PresetCallbacksRecord, TheBrowserSeesTheWholeCatalogue)
{
    // The file is saved as "Mine" while the preset inside is called "Inside Name"; the row key
    // uses the file name. Its aMode of 1.0 is what gives the row the chip "COMP 1".
    ASSERT_TRUE (trelm::test::writeUserPreset (trelm::test::makePreset ("Inside Name", { { "aMode", 1.0 } }), "Mine"));

    Model model (record);
    const auto& rows = model.allItems();
    // Every factory preset comes first, starting at "Default", and the single user preset is
    // appended last.
    ASSERT_EQ (rows.size(), trelm::presets::factoryPresets().size() + 1);
    EXPECT_EQ (rows.back().key(), "U:Mine");
    EXPECT_EQ (rows.back().chip, "COMP 1");
    EXPECT_EQ (rows.front().key(), "F:Default");
    // Fixed sections come first, then the record's categories, then "User".
    EXPECT_EQ (juce::StringArray (model.sectionList()).joinIntoString ("|"),
               "All|Favourites|Recent|Quick Start|Drums|Vocals|Bass|Instruments|Bus|Mastering|Color|User");
    EXPECT_EQ (model.sectionCount ("Quick Start"), 9);
    EXPECT_EQ (Model::countsLine (rows).upToFirstOccurrenceOf (" ", false, false), "56");
}

TEST_F (PresetCallbacksRecord, FavouritesAndRecentGoThroughTheSettings)
{
    Model model (record);
    const auto rows = model.allItems();
    // Toggling appends keys in the order the stars were made, so rows[3] comes before rows[1].
    model.toggleFavourite (rows[3]);
    model.toggleFavourite (rows[1]);
    EXPECT_EQ (trelm::presets::favourites(), (juce::StringArray { rows[3].key(), rows[1].key() }));

    // Starring "F:A" twice stores it once, an empty key is ignored, and false removes rows[3],
    // leaving rows[1] then "F:A".
    record.setFavourite ("F:A", true);
    record.setFavourite ("F:A", true);
    record.setFavourite ("", true);
    record.setFavourite (rows[3].key(), false);
    EXPECT_EQ (record.favourites(), (juce::StringArray { rows[1].key(), "F:A" }));

    // A false flag records factory names; addRecent(true, "Kick") in a later fixture yields the
    // key "U:Kick".
    trelm::presets::addRecent (false, rows[2].name);
    trelm::presets::addRecent (false, rows[5].name);
    model.setSection ("Recent");
    ASSERT_EQ (model.visibleRows().size(), 2u);
    EXPECT_EQ (model.visibleRows()[0].name, rows[5].name);    // newest first, read on every computation
}

// Two browsers open in one process (two plug-in windows): each star is kept, whichever opened first.
TEST_F (PresetCallbacksRecord, TwoOpenBrowsersKeepEachOthersStars)
{
    // The second browser gets its own record from the same processor, so the two share only the
    // settings.
    Model first (record), second (presetCallbacks (processor));
    const auto rows = first.allItems();

    first.toggleFavourite (rows[3]);
    second.toggleFavourite (rows[1]);
    EXPECT_EQ (trelm::presets::favourites(), (juce::StringArray { rows[3].key(), rows[1].key() }));
    EXPECT_TRUE (second.isFavourite (rows[3])) << "the toggle read the list afresh";

    // The first browser never starred rows[1] itself, yet its toggle removes that star, because
    // the toggle acts on the list as it is now.
    first.toggleFavourite (rows[1]);
    EXPECT_EQ (trelm::presets::favourites(), (juce::StringArray { rows[3].key() }));

    // Flushing and then releasing the settings makes the next read come from the file, not from
    // memory.
    ASSERT_TRUE (orvu::settings::flush (60000));
    orvu::settings::releaseForTesting();
    EXPECT_EQ (trelm::presets::favourites(), (juce::StringArray { rows[3].key() })) << "on disk";
}

// A browser open here while another process stars a preset: this browser's star adds to the list
// on disk and erases nothing.
TEST_F (PresetCallbacksRecord, ABrowserOpenHereKeepsAStarMadeInAnotherProcess)
{
    Model model (record);
    const auto rows = model.allItems();
    model.toggleFavourite (rows[1]);
    ASSERT_TRUE (orvu::settings::flush (60000));

    // The peer is started and finished before the next toggle, so its star is already on disk when
    // this browser writes its own.
    trelm::test::finishSettingsPeer (*trelm::test::startSettingsPeer ({ "star:U:Theirs" }));
    model.toggleFavourite (rows[2]);
    ASSERT_TRUE (orvu::settings::flush (60000));

    // The settings file is read as XML, and the VALUE element named "favourites" holds the keys
    // one per line.
    const auto xml = juce::parseXML (orvu::settings::options().getDefaultFile());
    ASSERT_NE (xml, nullptr);
    juce::String onDisk;
    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        if (e->getStringAttribute ("name") == "favourites")
            onDisk = e->getStringAttribute ("val");
    auto keys = juce::StringArray::fromLines (onDisk);
    // Both lists are sorted, because only which keys are present is checked, not their order.
    keys.sort (false);
    juce::StringArray expected { rows[1].key(), rows[2].key(), "U:Theirs" };
    expected.sort (false);
    EXPECT_EQ (keys, expected);
}

TEST_F (PresetCallbacksRecord, HidingFollowsTheListAndNeverHidesDefault)
{
    Model model (record);
    const auto count = model.allItems().size();
    const auto rows = model.allItems();

    record.setHidden (rows[0], true);    // "Default" is never stored
    // After a refresh the row count is unchanged, since the request to hide the first row was not
    // stored.
    model.refresh();
    EXPECT_EQ (model.allItems().size(), count);
    EXPECT_TRUE (trelm::presets::hiddenPresets().isEmpty());

    // Through the row menu: "Hide" refreshes, and the row is gone.
    const auto menu = model.rowMenu (rows[2]);
    // The item labelled "Hide" is found in the row menu and its action is run, as a click on it
    // would.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "Hide")
            it.getItem().action();

    EXPECT_EQ (model.allItems().size(), count - 1);
    // The hidden list stores the preset's name, not its key.
    EXPECT_EQ (trelm::presets::hiddenPresets(), juce::StringArray { rows[2].name });

    // With hidden presets shown, the row comes back at its old index and is flagged hidden.
    trelm::presets::setShowHidden (true);
    model.refresh();
    EXPECT_EQ (model.allItems().size(), count);
    EXPECT_TRUE (model.allItems()[2].hidden);
    EXPECT_EQ (model.allItems()[2].name, rows[2].name);
}
} // namespace

namespace
{
// The browser's rename and delete on real files, with the store's operations standing in for the
// Platform's (which add only the current-preset bookkeeping).
class PresetBrowserOnFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reset();
        // The store's rename returns the saved name, which is sanitised, or an empty string when
        // the rename is refused.
        record.renameItem = [] (const Model::Item& item, const juce::String& name)
        {
            return trelm::presets::renameUserPreset (item.name, name).savedName;
        };
        record.removeItem = [] (const Model::Item& item) { return trelm::presets::deleteUserPreset (item.name); };
    }

    // Two user presets, "Kick" a favourite and recently loaded.
    static void reset()
    {
        // Deleting the whole folder means each reset starts with exactly "Kick" and "Other".
        const auto folder = trelm::presets::userPresetFolder();
        folder.deleteRecursively();

        for (const auto* name : { "Kick", "Other" })
            ASSERT_TRUE (trelm::test::writeUserPreset (trelm::test::makePreset (name)));

        // Recent is cleared first, so after the add it holds only "U:Kick".
        trelm::presets::writeSettingsList ("recentPresets", {});
        trelm::presets::setFavourites ({ "U:Kick" });
        trelm::presets::addRecent (true, "Kick");
    }

    // Collects the names of the user rows in the model's own order.
    juce::StringArray userNames (const Model& model) const
    {
        juce::StringArray names;
        for (const auto& row : model.allItems())
            if (row.isUser())
                names.add (row.name);
        return names;
    }

    TempHome home;
    TrelmProcessor processor;
    Model::Callbacks record = presetCallbacks (processor);
};

TEST_F (PresetBrowserOnFiles, RenameTable)
{
    struct Case { const char* typed; const char* users; const char* key; };
    // A trailing dot is dropped ("Big Kick." saves as "Big Kick"), and the slashes are removed
    // from "../../Outside", giving "....Outside". A refused name leaves the selection, favourite
    // and recent key on "U:Kick".
    const std::vector<Case> cases {
        { "Big Kick.", "Big Kick|Other", "U:Big Kick" },
        { "CON", "Kick|Other", "U:Kick" },            // refused: a device name
        { "Other", "Kick|Other", "U:Kick" },          // refused: another preset's file
        { "../../Outside", "....Outside|Other", "U:....Outside" },   // stays in the folder
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // A successful rename changes files and lists, so every case resets before it runs.
        reset();
        Model model (record);
        model.selectKey ("U:Kick");
        model.renameConfirmed (*model.selectedItem(), c.typed);

        EXPECT_EQ (userNames (model).joinIntoString ("|"), c.users);
        EXPECT_EQ (model.selectedKey(), c.key);
        // The favourite and the recent entry follow the rename to the new key, or stay on "U:Kick"
        // when the rename is refused.
        EXPECT_EQ (trelm::presets::favourites(), juce::StringArray { c.key });
        EXPECT_EQ (trelm::presets::recentPresets(), juce::StringArray { c.key });

        // Whatever happened, the selected preset is listed and reads back from its file.
        ASSERT_TRUE (model.selectedItem().has_value());
        EXPECT_TRUE (trelm::presets::readPresetFile (
            trelm::presets::userPresetFile (model.selectedItem()->name)).has_value());
        // Searching from the folder's parent, recursively, still finds exactly two preset files,
        // so no rename wrote outside the folder or left a copy behind.
        EXPECT_EQ (trelm::presets::userPresetFolder().getParentDirectory().findChildFiles (
                       juce::File::findFiles, true, "*.trelm").size(), 2);
    }
}

TEST_F (PresetBrowserOnFiles, DeleteDropsTheRowAndItsKeysOnlyWhenItWorked)
{
    Model model (record);
    model.selectKey ("U:Kick");
    const auto kick = *model.selectedItem();

    // The file went behind the browser's back: nothing is deleted, the lists stay as they are.
    const auto file = trelm::presets::userPresetFile ("Kick");
    // With the file moved to another extension, the delete has nothing to remove. The Kick row
    // drops out only because the folder no longer holds the file; moving it back and refreshing
    // lists it again.
    ASSERT_TRUE (file.moveFileTo (file.withFileExtension ("moved")));
    model.removeConfirmed (kick);
    EXPECT_EQ (trelm::presets::favourites(), juce::StringArray { "U:Kick" });
    EXPECT_EQ (userNames (model).joinIntoString ("|"), "Other");

    ASSERT_TRUE (file.withFileExtension ("moved").moveFileTo (file));
    model.refresh();
    EXPECT_EQ (userNames (model).joinIntoString ("|"), "Kick|Other");
    model.removeConfirmed (kick);
    EXPECT_EQ (userNames (model).joinIntoString ("|"), "Other");
    EXPECT_TRUE (trelm::presets::favourites().isEmpty());
    EXPECT_TRUE (trelm::presets::recentPresets().isEmpty());
    // Deleting the selected preset leaves nothing selected, so loading is disabled.
    EXPECT_FALSE (model.loadEnabled());
}
} // namespace

namespace
{
// The members that go through the Platform, on real files in a temporary home.
class PresetCallbacksPlatform : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const auto* name : { "Kick", "Other" })
            ASSERT_TRUE (trelm::test::writeUserPreset (
                trelm::test::makePreset (name, { { "aInput", juce::String (name) == "Kick" ? 21.0 : 5.0 } })));

        trelm::presets::setFavourites ({ "U:Kick" });
    }

    // The trash location under the temporary home, where the platform's delete may move files.
    juce::File trash() const { return home.path().getChildFile (".local/share/Trash/files"); }

    juce::StringArray userNames()
    {
        juce::StringArray names;
        for (const auto& row : record.items())
            if (row.isUser())
                names.add (row.name);
        return names;
    }

    // A missing row records a failure and returns a default item, so the test carries on rather
    // than stopping here.
    Model::Item userRow (const juce::String& name)
    {
        for (const auto& row : record.items())
            if (row.isUser() && row.name == name)
                return row;
        ADD_FAILURE() << "no user row " << name;
        return {};
    }

    TempHome home;
    TrelmProcessor processor;
    Model::Callbacks record = presetCallbacks (processor);
};

TEST_F (PresetCallbacksPlatform, CurrentKeyFollowsThePlatformIdentity)
{
    auto& platform = processor.platform;
    // A fresh processor starts on the factory preset "Default".
    EXPECT_EQ (record.currentKey(), "F:Default");

    ASSERT_TRUE (platform.loadFactoryByName ("Drum Bus Glue"));
    EXPECT_EQ (record.currentKey(), "F:Drum Bus Glue");

    ASSERT_TRUE (platform.loadUserPreset ("Kick"));
    EXPECT_EQ (record.currentKey(), "U:Kick");

    // A preset file from elsewhere has no key: nothing is selected in the browser.
    const auto elsewhere = home.path().getChildFile ("Elsewhere.trelm");
    ASSERT_TRUE (trelm::presets::userPresetFile ("Other").copyFileTo (elsewhere));
    // Loading a file from outside the user folder leaves the current key empty.
    ASSERT_TRUE (platform.loadPresetFile (elsewhere));
    EXPECT_EQ (record.currentKey(), "");

    // Deleting the current user preset leaves it a file preset.
    ASSERT_TRUE (platform.loadUserPreset ("Kick"));
    EXPECT_TRUE (record.removeItem (userRow ("Kick")));
    EXPECT_EQ (record.currentKey(), "");
    // After the delete the key is empty, but the platform still names the loaded preset "Kick".
    EXPECT_EQ (platform.currentName(), "Kick");
}

TEST_F (PresetCallbacksPlatform, RenameReturnsTheSanitisedNameOrNothing)
{
    ASSERT_TRUE (processor.platform.loadUserPreset ("Kick"));

    // Refused names leave files, lists and the current preset as they were.
    for (const auto* refused : { "CON", "Other", "...", "" })
    {
        SCOPED_TRACE (refused);
        EXPECT_EQ (record.renameItem (userRow ("Kick"), refused), "");
        EXPECT_EQ (userNames(), (juce::StringArray { "Kick", "Other" }));
        EXPECT_EQ (trelm::presets::favourites(), juce::StringArray { "U:Kick" });
        EXPECT_EQ (record.currentKey(), "U:Kick");
        EXPECT_TRUE (processor.platform.loadUserPreset ("Kick"));
    }

    EXPECT_EQ (record.renameItem (userRow ("Kick"), "Big Kick."), "Big Kick");
    EXPECT_EQ (userNames(), (juce::StringArray { "Big Kick", "Other" }));
    EXPECT_EQ (record.currentKey(), "U:Big Kick");
    EXPECT_EQ (trelm::presets::favourites(), juce::StringArray { "U:Big Kick" });
    EXPECT_TRUE (processor.platform.loadUserPreset ("Big Kick"));

    // Through the browser: the selection follows the preset to its new name.
    Model model (record);
    ASSERT_EQ (model.selectedKey(), "U:Big Kick");
    model.renameConfirmed (*model.selectedItem(), "../Kick 2");
    // The expected key comes from sanitisePresetName itself, so the check does not depend on how
    // that name is cleaned.
    EXPECT_EQ (model.selectedKey(), "U:" + trelm::presets::sanitisePresetName ("../Kick 2"));
    ASSERT_TRUE (model.selectedItem().has_value());   // listed under the name its file now has
    EXPECT_TRUE (processor.platform.loadUserPreset (model.selectedItem()->name));
    // After two renames the folder still holds only two files.
    EXPECT_EQ (trelm::presets::userPresetFolder().findChildFiles (juce::File::findFiles, false).size(), 2);
}

TEST_F (PresetCallbacksPlatform, DeleteUsesTheTrashWhenThereIsOneElseRemovesTheFile)
{
    for (const bool withTrash : { true, false })
    {
        SCOPED_TRACE (withTrash ? "trash folder" : "no trash folder");
        // SetUp runs again on each pass to restore Kick and its star, which the previous pass
        // deleted.
        SetUp();
        trash().deleteRecursively();
        if (withTrash)
        {
            ASSERT_TRUE (trash().createDirectory());
        }

        EXPECT_TRUE (record.removeItem (userRow ("Kick")));
        EXPECT_FALSE (trelm::presets::userPresetFile ("Kick").exists());
        EXPECT_EQ (userNames(), juce::StringArray { "Other" });
        EXPECT_TRUE (trelm::presets::favourites().isEmpty());
        EXPECT_EQ (trash().getChildFile ("Kick.trelm").existsAsFile(), withTrash);

        // The whole Trash folder is removed, not just its files, so the next pass starts with no
        // trash at all.
        trash().getParentDirectory().deleteRecursively();
    }
}

TEST_F (PresetCallbacksPlatform, FailedDeleteLeavesThePresetListedAndLoadable)
{
    // The file cannot be removed: its folder is read-only (neither moved to a trash nor deleted).
    ASSERT_TRUE (trash().createDirectory());
    Model model (record);
    model.selectKey ("U:Kick");
    {
        // The read-only fault is scoped to this block only, so the checks below run on a writable
        // folder.
        trelm::test::ReadOnlyFolder fault (trelm::presets::userPresetFolder());
        model.removeConfirmed (*model.selectedItem());
    }

    EXPECT_EQ (userNames(), (juce::StringArray { "Kick", "Other" }));
    EXPECT_EQ (model.selectedKey(), "U:Kick");
    EXPECT_TRUE (model.loadEnabled());
    EXPECT_EQ (trelm::presets::favourites(), juce::StringArray { "U:Kick" });
    EXPECT_TRUE (processor.platform.loadUserPreset ("Kick"));
    EXPECT_EQ (record.currentKey(), "U:Kick");
}

// A rename or delete that fails says what failed; the browser keeps the row as it was.
TEST_F (PresetCallbacksPlatform, FailedRenameAndDeleteTellTheUser)
{
    // gone means the file is moved away before the delete is tried.
    enum Fault { none, readOnly, full, gone };
    struct Case
    {
        const char* label;
        Fault fault;
        const char* newName; // nullptr: delete
        juce::String notice;
    };
    // A name made by repeating one character 79 times, which the case below expects to be refused
    // as too long.
    const juce::String tooLong = juce::String::repeatedString (juce::String::fromUTF8 ("\xe6\x97\xa5"), 79);
    const Case cases[] = {
        { "rename onto another preset", none, "Other", "A preset named \"Other\" exists." },
        { "rename to a device name", none, "CON", "Please give the preset a name a file can have." },
        { "rename to a name too long for a file", none, tooLong.toRawUTF8(), "Please give the preset a shorter name." },
        { "rename on a read-only disk", readOnly, "New", "The preset could not be renamed." },
        { "rename on a full disk", full, "New", "The preset could not be renamed." },
        { "delete on a read-only disk", readOnly, nullptr, "The preset could not be deleted." },
        { "delete of a file gone already", gone, nullptr, {} },
    };

    juce::StringArray notices;
    // The record is rebuilt with a notice callback that collects every message shown to the user.
    record = presetCallbacks (processor, [&notices] (const juce::String& text) { notices.add (text); });
    const auto folder = trelm::presets::userPresetFolder();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        notices.clear();
        Model model (record);
        model.selectKey ("U:Kick");
        const auto kick = *model.selectedItem();
        // The file's bytes are saved before each attempt so the test can check that a failed
        // attempt left the content intact.
        const auto bytes = trelm::presets::userPresetFile ("Kick").loadFileAsString();
        if (c.fault == gone)
        {
            // The file goes to a sibling of the folder, out of the listing; it is moved back
            // before the checks.
            ASSERT_TRUE (trelm::presets::userPresetFile ("Kick").moveFileTo (folder.getSiblingFile ("Kick.away")));
        }
        {
            // The optionals create a fault only when the case asks for one, and the fault ends at
            // the closing brace, before the checks.
            std::optional<trelm::test::ReadOnlyFolder> readOnlyFolder;
            std::optional<trelm::test::FullDisk> fullDisk;
            if (c.fault == readOnly)
                readOnlyFolder.emplace (folder);
            if (c.fault == full)
                fullDisk.emplace();
            if (c.newName != nullptr)
                model.renameConfirmed (kick, juce::String::fromUTF8 (c.newName));
            else
                model.removeConfirmed (kick);
        }
        // A file that was already gone gives no notice at all.
        EXPECT_EQ (notices, c.notice.isEmpty() ? juce::StringArray() : juce::StringArray { c.notice });

        if (c.fault == gone)
        {
            ASSERT_TRUE (folder.getSiblingFile ("Kick.away").moveFileTo (trelm::presets::userPresetFile ("Kick")));
        }
        EXPECT_EQ (userNames(), (juce::StringArray { "Kick", "Other" }));
        EXPECT_EQ (trelm::presets::userPresetFile ("Kick").loadFileAsString(), bytes);
        EXPECT_EQ (trelm::presets::favourites(), juce::StringArray { "U:Kick" });
    }

    // What works says nothing.
    Model model (record);
    // A rename and a delete that succeed add nothing to the notices.
    model.renameConfirmed (userRow ("Kick"), "Snare");
    model.removeConfirmed (userRow ("Other"));
    EXPECT_TRUE (notices.isEmpty());
    EXPECT_EQ (userNames(), juce::StringArray { "Snare" });
}

TEST_F (PresetCallbacksPlatform, ShowInFolderOpensTheFolderWithoutAShell)
{
    trelm::test::LaunchRecorder recorder;
    record.showInFolder (userRow ("Kick"));

    ASSERT_EQ (recorder.launches.size(), 1u);
    // One launch is recorded, and the folder path is passed as its own argument after the program
    // name rather than as a shell command line.
    EXPECT_EQ (recorder.launches[0], (juce::StringArray { "xdg-open", trelm::presets::userPresetFolder().getFullPathName() }));
}
} // namespace

namespace
{
// The listing matches the extension in any case, but a row loads by its name: only files a name
// leads back to may be listed (a name with a backslash leads nowhere on this system).
TEST_F (PresetCallbacksPlatform, EveryListedUserRowLoads)
{
    const auto folder = trelm::presets::userPresetFolder();
    // Of these six files only ".dot.trelm" gives a listed row, named ".dot", as the final check
    // shows.
    for (const auto* fileName : { "UPPER.TRELM", "Mixed.Trelm", "back\\slash.trelm", ".trelm", "..trelm", ".dot.trelm" })
        ASSERT_TRUE (trelm::test::writePreset (folder.getChildFile (fileName), trelm::test::makePreset ("x")));

    for (const auto& row : record.items())
    {
        if (! row.isUser())
            continue;
        SCOPED_TRACE (row.name);
        EXPECT_TRUE (processor.platform.loadUserPreset (row.name));
        // Loading by the row's name must make that row's key the current one.
        EXPECT_EQ (record.currentKey(), row.key());
    }
    EXPECT_EQ (userNames(), (juce::StringArray { ".dot", "Kick", "Other" }));
}
} // namespace

namespace
{
// Whatever its file is called, a user preset is one favourite and one recent row in the browser.
TEST_F (PresetCallbacksPlatform, AnyFileNameIsOneFavouriteAndOneRecentRow)
{
    // The names hold a newline, a tab, separators and a percent sequence. Favourites are stored
    // one key per line, so the newline case tests that this storage keeps the name as one key.
    for (const juce::String name : { "Line\nBreak", "a # @ , ; : b", "100%0A", "tab\there" })
    {
        SCOPED_TRACE (name);
        // Both lists are emptied for each name, so each section should hold exactly this one
        // preset.
        trelm::presets::setFavourites ({});
        trelm::presets::writeSettingsList ("recentPresets", {});
        ASSERT_TRUE (trelm::test::writeUserPreset (trelm::test::makePreset ("x"), name));
        // Loading the preset is what puts it into Recent in this test.
        ASSERT_TRUE (processor.platform.loadUserPreset (name));

        Model model (record);
        model.toggleFavourite (userRow (name));
        model.refresh();
        for (const auto* section : { "Favourites", "Recent" })
        {
            model.setSection (section);
            const auto rows = model.visibleRows();
            ASSERT_EQ (rows.size(), 1u) << section;
            EXPECT_EQ (rows[0].key(), "U:" + name) << section;
        }
        // The file is deleted so the next name starts with only Kick and Other in the folder.
        ASSERT_TRUE (trelm::presets::userPresetFile (name).deleteFile());
    }
}
} // namespace
