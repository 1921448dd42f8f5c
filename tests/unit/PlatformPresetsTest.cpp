// Presets and host programs through the Platform, with real files in a temporary home.
#include "tests/unit/PlatformRig.h"
#include "tests/unit/PresetFiles.h"

#include "presets/FactoryPresets.h"
#include "presets/PresetLists.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using trelm::PresetKind;
using trelm::test::PlatformRig;
namespace presets = trelm::presets;

// Shorthand for the factory preset table. Row 0 is Default, and the platform tests index rows 0
// through 55.
const auto& rows() { return presets::factoryPresets(); }

/** The state a host saves with the factory row loaded. */
juce::MemoryBlock stateWithRow (PlatformRig& rig, int row)
{
    // Loads the row first, so the saved state carries the row's values and name.
    rig.platform.loadFactory (row, false);
    juce::MemoryBlock state;
    rig.d.proc.getStateInformation (state);
    return state;
}

juce::File writePreset (const juce::File& file, const juce::String& storedName, float aOutput,
                        const juce::String& category = "User")
{
    // A failed write is reported through `EXPECT_TRUE` without stopping the test, and the file is
    // returned so a call can be used inline.
    EXPECT_TRUE (trelm::test::writePreset (file, trelm::test::makePreset (storedName, { { "aOutput", aOutput } }, { category, {}, {} })));
    return file;
}

TEST (PlatformPresets, FactoryLoadsAndTheRecentList)
{
    PlatformRig rig;
    EXPECT_TRUE (rig.platform.loadFactory (0, true));
    EXPECT_TRUE (presets::recentPresets().isEmpty()) << "Default is never recent";
    EXPECT_TRUE (rig.platform.loadFactory (1, true));
    // Recent entries are keyed with an `F:` prefix for factory rows, and the newest entry comes
    // first.
    EXPECT_EQ (presets::recentPresets()[0], "F:" + rows()[1].name);
    // There are 56 rows, 0 through 55, so 56 and -1 are out of range and must fail.
    EXPECT_FALSE (rig.platform.loadFactory (56, true));
    EXPECT_FALSE (rig.platform.loadFactory (-1, true));
    EXPECT_FALSE (rig.platform.loadFactoryByName ("No Such Preset"));
    EXPECT_TRUE (rig.platform.loadFactoryByName (rows()[5].name));
    EXPECT_EQ (rig.platform.currentProgram(), 5);
    EXPECT_TRUE (rig.platform.loadInitPreset());
    EXPECT_EQ (rig.platform.currentName(), "Default");
    // Loading the init preset does not push Default; row 5 stays at the head of the recent list.
    EXPECT_EQ (presets::recentPresets()[0], "F:" + rows()[5].name);
}

TEST (PlatformPresets, FileLoadsNameTheIdentity)
{
    PlatformRig rig;
    // The file is named "On Disk" but stores "Stored Name". The identity and the recent key must
    // come from the user file's name.
    writePreset (presets::userPresetFile ("On Disk"), "Stored Name", 2.0f);
    EXPECT_TRUE (rig.platform.loadUserPreset ("On Disk"));
    EXPECT_EQ (rig.platform.currentIdentity(), (trelm::Platform::Identity { "On Disk", PresetKind::user, 0 }));
    EXPECT_EQ (rig.plain ("aOutput"), 2.0f);
    EXPECT_EQ (presets::recentPresets()[0], "U:On Disk");

    // An empty stored name, so the identity comes from the file name without its extension:
    // "Loose".
    const auto outside = writePreset (rig.home.path().getChildFile ("x/Loose.trelm"), "", -1.0f);
    EXPECT_TRUE (rig.platform.loadPresetFile (outside));
    EXPECT_EQ (rig.platform.currentIdentity(), (trelm::Platform::Identity { "Loose", PresetKind::file, 0 }));
    EXPECT_EQ (presets::recentPresets().size(), 1) << "a file elsewhere is not recent";

    // The name read from a file is shown as read (trimmed).
    const auto odd = writePreset (rig.home.path().getChildFile ("x/odd.trelm"), "  ../Up\tand/Over ", 1.0f);
    EXPECT_TRUE (rig.platform.loadPresetFile (odd));
    // Only the outer spaces are trimmed; the path-like characters and the tab stay in the name as
    // read.
    EXPECT_EQ (rig.platform.currentName(), "../Up\tand/Over");

    EXPECT_FALSE (rig.platform.loadPresetFile (rig.home.path().getChildFile ("x/missing.trelm")));
    EXPECT_FALSE (rig.platform.loadUserPreset (""));
}

// The recent list names a user preset by its file name as it is, so the browser finds its row.
TEST (PlatformPresets, AUserFileNameIsItsRecentKeyAsItIs)
{
    // Names with a newline, separators, a percent sequence and trailing dots. These must survive
    // as recent keys unchanged, with no escaping or decoding.
    for (const juce::String name : { "Line\nBreak", "a # @ , ; : b", "50%25", "dots..." })
    {
        SCOPED_TRACE (name);
        PlatformRig rig;
        writePreset (presets::userPresetFile (name), "whatever", 1.0f);
        ASSERT_TRUE (rig.platform.loadPresetFile (presets::userPresetFile (name)));
        EXPECT_EQ (rig.platform.currentName(), name);
        EXPECT_EQ (presets::recentPresets(), juce::StringArray ("U:" + name));

        rig.platform.loadInitPreset();
        // From Default, a step back lands on the last user preset. Here that is the only one.
        rig.platform.step (-1);
        ASSERT_EQ (rig.platform.currentName(), name);
        // Stepping onto a user preset records it as recent too, and the same key is not added
        // twice.
        EXPECT_EQ (presets::recentPresets(), juce::StringArray ("U:" + name)) << "stepped onto";
    }
}

//==============================================================================
struct StepCase
{
    const char* name;
    std::function<void (PlatformRig&)> setUp;
    int delta;
    const char* expectedName;
    PresetKind expectedKind;
};

TEST (PlatformPresets, StepWrapsSkipsHiddenRowsAndCoversUserPresets)
{
    // Held in a local, so the pointer that `toRawUTF8` gives for the cases below stays valid while
    // the cases are in use.
    const auto last = rows().back().name;
    // The step order runs Default, then the visible factory rows, then the user presets, then back
    // to Default. Previous from Default reaches the last user preset, or the last factory row if
    // there are no user presets.
    const StepCase cases[] = {
        { "next from Default", [] (PlatformRig&) {}, 1, rows()[1].name.toRawUTF8(), PresetKind::factory },
        { "next skips a hidden row", [] (PlatformRig&) { presets::setHidden (rows()[1].name, true); }, 1,
          rows()[2].name.toRawUTF8(), PresetKind::factory },
        { "previous from Default without user presets", [] (PlatformRig&) {}, -1, last.toRawUTF8(), PresetKind::factory },
        { "previous from Default to the last user preset",
          [] (PlatformRig&) { writePreset (presets::userPresetFile ("a"), "a", 1.0f); writePreset (presets::userPresetFile ("b"), "b", 2.0f); }, -1, "b",
          PresetKind::user },
        { "next from a file preset with no factory name",
          [] (PlatformRig& r) { r.platform.setCurrent ({ "Elsewhere", PresetKind::file, 0 }, false); }, 1, "Default",
          PresetKind::factory },
        { "previous from a file preset with no factory name",
          [] (PlatformRig& r) { r.platform.setCurrent ({ "Elsewhere", PresetKind::file, 0 }, false); }, -1,
          last.toRawUTF8(), PresetKind::factory },
        { "a file named like a factory row steps on from it",
          [] (PlatformRig& r) { r.platform.setCurrent ({ rows()[3].name, PresetKind::file, 0 }, false); }, 1,
          rows()[4].name.toRawUTF8(), PresetKind::factory },
        { "a user preset named like a factory row stays among users",
          [] (PlatformRig& r) {
              writePreset (presets::userPresetFile (rows()[3].name), "u", 1.0f);
              writePreset (presets::userPresetFile ("zz"), "zz", 1.0f);
              // The kind, not just the name, picks the list: a user preset that shares row 3's
              // name steps on to the next user preset, "zz".
              r.platform.setCurrent ({ rows()[3].name, PresetKind::user, 0 }, false);
          },
          1, "zz", PresetKind::user },
        { "next from the last user preset wraps to Default",
          [] (PlatformRig& r) {
              writePreset (presets::userPresetFile ("zz"), "zz", 1.0f);
              r.platform.setCurrent ({ "zz", PresetKind::user, 0 }, false);
          },
          1, "Default", PresetKind::factory },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets a fresh rig, so hidden rows and user files from one case do not reach the
        // next.
        PlatformRig rig;
        c.setUp (rig);
        rig.platform.step (c.delta);
        EXPECT_EQ (rig.platform.currentName(), juce::String (c.expectedName));
        EXPECT_EQ (rig.platform.currentKind(), c.expectedKind);
    }
}

TEST (PlatformPresets, StepsQueuedDuringOneFadeEachMoveOnePlace)
{
    PlatformRig rig;
    rig.block();
    // Both steps are queued while the fade runs. Each counts from the place the previous step will
    // reach, so the result is row 2 rather than row 1 twice.
    rig.platform.step (1);
    rig.platform.step (1);
    EXPECT_EQ (rig.platform.currentName(), "Default");
    rig.block();
    rig.platform.timerCallback();
    EXPECT_EQ (rig.platform.currentName(), rows()[2].name);
    EXPECT_EQ (presets::recentPresets()[0], "F:" + rows()[2].name);
}

// Files of the user folder that are listed but do not read as presets are stepped over, never
// stopped at. Each kind lies between "a" and "z", which read.
TEST (PlatformPresets, StepSkipsUserFilesThatDoNotRead)
{
    struct Case
    {
        const char* label;
        std::function<void (const juce::File&)> make;
    };
    const Case cases[] = {
        { "junk", [] (const juce::File& f) { f.replaceWithText ("not a preset"); } },
        { "truncated", [] (const juce::File& f) {
              writePreset (f, "m", 1.0f);
              juce::MemoryBlock bytes;
              f.loadFileAsData (bytes);
              f.replaceWithData (bytes.getData(), bytes.getSize() / 2);
          } },
        { "fifo", [] (const juce::File& f) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); } },
        { "symlink loop", [] (const juce::File& f) { ASSERT_EQ (::symlink (f.getFileName().toRawUTF8(), f.getFullPathName().toRawUTF8()), 0); } },
        { "UTF-16 without a byte order mark", [] (const juce::File& f) {
              writePreset (f, "m", 1.0f);
              const auto text = f.loadFileAsString();
              f.deleteFile();
              juce::FileOutputStream out (f);
              // JUCE's `writeText` with UTF-16 on and no byte order mark, so the bytes no longer
              // read as the text the preset reader expects.
              out.writeText (text, true, false, nullptr);
          } },
    };
    const auto last = rows().back().name;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        PlatformRig rig;
        writePreset (presets::userPresetFile ("a"), "a", 1.0f);
        writePreset (presets::userPresetFile ("z"), "z", 2.0f);
        c.make (presets::userPresetFile ("m"));
        // The odd file is listed next to "a" and "z", yet reads as no preset. Both conditions must
        // hold for the case to test anything.
        ASSERT_EQ (presets::listUserPresetFiles().size(), 3);
        ASSERT_FALSE (presets::readPresetFile (presets::userPresetFile ("m")).has_value());

        // Starting from "z": forward wraps to Default, back gives "z", back again skips "m" to
        // "a", back gives the last factory row. Forward from there gives "a", then "z" (skipping
        // "m"), then Default.
        const std::pair<int, const char*> steps[] = { { 1, "Default" }, { -1, "z" }, { -1, "a" }, { -1, last.toRawUTF8() },
                                                      { 1, "a" }, { 1, "z" }, { 1, "Default" } };
        rig.platform.setCurrent ({ "z", PresetKind::user, 0 }, false);
        for (const auto& [delta, expected] : steps)
        {
            rig.platform.step (delta);
            EXPECT_EQ (rig.platform.currentName(), juce::String (expected)) << "step " << delta;
        }
    }
}

// With only unreadable user files there is still somewhere to go.
TEST (PlatformPresets, StepOverOnlyUnreadableUserFilesWraps)
{
    PlatformRig rig;
    presets::userPresetFolder().createDirectory();
    for (const auto* name : { "b", "c" })
        presets::userPresetFile (name).replaceWithText ("junk");
    // From the last factory row, forward finds no readable user preset and wraps to Default. Back
    // from Default returns to that same row.
    rig.platform.loadFactory ((int) rows().size() - 1, false);
    rig.platform.step (1);
    EXPECT_EQ (rig.platform.currentName(), "Default");
    rig.platform.step (-1);
    EXPECT_EQ (rig.platform.currentName(), rows().back().name);
}

// The step after a change of the user folder, ours or another program's, lands where a fresh listing
// says, and learns of the change without listing the folder again.
TEST (PlatformPresets, AStepAfterAChangeOfTheFolderFollowsItWithoutListingIt)
{
    struct Case
    {
        const char* label;
        std::function<void (PlatformRig&)> change;
        int delta;
        const char* expected;
        float expectedOutput;
        // The names without extension that a fresh listing must show after the change, in listing
        // order.
        std::vector<const char*> listed;
    };
    const auto file = [] (const char* name) { return presets::userPresetFile (name); };
    const Case cases[] = {
        { "saved here", [] (PlatformRig& r) {
              r.d.set ("aOutput", 5.0f);
              // Saving makes "e" the current preset, so the step back from it lands on "d" with
              // its 4.0 output.
              ASSERT_EQ (r.platform.saveUserPreset ("e", {}, false), presets::SaveResult::saved);
          }, -1, "d", 4.0f, { "b", "d", "e", "f" } },
        { "renamed here", [] (PlatformRig& r) {
              // The rename follows the current preset from "d" to "g", so one step back from "g"
              // reaches "f".
              ASSERT_EQ (r.platform.renameUserPreset ("d", "g"), presets::SaveResult::saved);
          }, -1, "f", 6.0f, { "b", "f", "g" } },
        { "deleted here", [] (PlatformRig& r) { ASSERT_TRUE (r.platform.deleteUserPreset ("f")); },
          1, "Default", 0.0f, { "b", "d" } },
        { "dropped in by another program", [&] (PlatformRig&) { writePreset (file ("e"), "e", 5.0f); },
          1, "e", 5.0f, { "b", "d", "e", "f" } },
        { "deleted by another program", [&] (PlatformRig&) { ASSERT_TRUE (file ("f").deleteFile()); },
          1, "Default", 0.0f, { "b", "d" } },
        { "renamed by another program", [&] (PlatformRig&) { ASSERT_TRUE (file ("b").moveFileTo (file ("e"))); },
          1, "e", 2.0f, { "d", "e", "f" } },
        { "replaced by another program", [&] (PlatformRig&) { writePreset (file ("f"), "f", 9.0f); },
          1, "f", 9.0f, { "b", "d", "f" } },
        { "a folder of a preset's name", [&] (PlatformRig&) { ASSERT_TRUE (file ("e").createDirectory()); },
          1, "f", 6.0f, { "b", "d", "f" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        PlatformRig rig;
        writePreset (file ("b"), "b", 2.0f);
        writePreset (file ("d"), "d", 4.0f);
        writePreset (file ("f"), "f", 6.0f);
        ASSERT_TRUE (rig.platform.loadUserPreset ("d"));
        ASSERT_EQ (presets::listUserPresetFiles().size(), 3);

        // The counter is read after the setup listing. It must not move across the change, the
        // step and the check listing that follow.
        const int listingsBefore = presets::userFolderListings();
        c.change (rig);
        rig.platform.step (c.delta);
        EXPECT_EQ (rig.platform.currentName(), juce::String (c.expected));
        EXPECT_EQ (rig.plain ("aOutput"), c.expectedOutput);

        std::vector<juce::String> listed, expected (c.listed.begin(), c.listed.end());
        for (const auto& f : presets::listUserPresetFiles())
            listed.push_back (f.getFileNameWithoutExtension());
        EXPECT_EQ (listed, expected);
        EXPECT_EQ (presets::userFolderListings(), listingsBefore) << "the folder was listed again";
    }
}

//==============================================================================
TEST (PlatformPresets, SaveResaveRenameAndDelete)
{
    PlatformRig rig;
    // With no user preset current, the record to save gets the name "My preset".
    EXPECT_EQ (rig.platform.buildPresetRecord().name, "My preset");
    EXPECT_EQ (rig.platform.resaveCurrent(), presets::SaveResult::badName) << "Default is no user preset";

    rig.d.set ("aOutput", 4.0f);
    presets::PresetInfo info;
    info.category = "Bass";
    EXPECT_EQ (rig.platform.saveUserPreset ("Low End", info, false), presets::SaveResult::saved);
    EXPECT_EQ (rig.platform.currentIdentity(), (trelm::Platform::Identity { "Low End", PresetKind::user, 0 }));
    // Saving again under an existing name without overwrite gives `exists`, not a silent replace.
    EXPECT_EQ (rig.platform.saveUserPreset ("Low End", info, false), presets::SaveResult::exists);
    EXPECT_EQ (rig.platform.saveUserPreset ("..", info, false), presets::SaveResult::badName);

    rig.d.set ("aOutput", 5.0f);
    // Resave writes the current values into the current user preset's file and keeps the category
    // "Bass" that was saved with it.
    EXPECT_EQ (rig.platform.resaveCurrent(), presets::SaveResult::saved);
    const auto reread = presets::readPresetFile (presets::userPresetFile ("Low End"));
    ASSERT_TRUE (reread.has_value());
    EXPECT_EQ ((double) reread->values["aOutput"], 5.0);
    EXPECT_EQ (reread->info.category, "Bass");
    EXPECT_EQ (rig.platform.buildPresetRecord().info.category, "Bass");

    // Saves do not touch the recent list; only the load that follows adds "U:Low End".
    EXPECT_TRUE (presets::recentPresets().isEmpty()) << "saving is not loading";
    EXPECT_TRUE (rig.platform.loadUserPreset ("Low End"));
    EXPECT_EQ (presets::recentPresets(), juce::StringArray ("U:Low End"));

    // A rename follows into the slot that holds it and into the recent list.
    rig.platform.selectSlot (1);
    rig.platform.selectSlot (0);
    EXPECT_EQ (rig.platform.renameUserPreset ("Low End", "Sub"), presets::SaveResult::saved);
    EXPECT_EQ (rig.platform.currentName(), "Sub");
    EXPECT_EQ (rig.platform.slot (1).name, "Sub");
    EXPECT_EQ (presets::recentPresets(), juce::StringArray ("U:Sub"));
    // Renaming a preset that has no file reports `writeFailed`.
    EXPECT_EQ (rig.platform.renameUserPreset ("Not There", "X"), presets::SaveResult::writeFailed);

    // Deleting the current user preset leaves a file preset of the same name.
    struct Counter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter;
    rig.platform.broadcaster.addChangeListener (&counter);
    EXPECT_TRUE (rig.platform.deleteUserPreset ("Sub"));
    // Delivers pending change messages now, so the count can be checked in the same call.
    rig.platform.broadcaster.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 1);
    // The values stay loaded, but the preset now counts as a file preset named "Sub". Its entry
    // leaves the recent list as well.
    EXPECT_EQ (rig.platform.currentIdentity(), (trelm::Platform::Identity { "Sub", PresetKind::file, 0 }));
    EXPECT_FALSE (rig.platform.deleteUserPreset ("Sub"));
    EXPECT_TRUE (presets::recentPresets().isEmpty());
    rig.platform.broadcaster.removeChangeListener (&counter);
}

TEST (PlatformPresets, SaveToFileMakesAUserPresetOnlyInsideTheUserFolder)
{
    PlatformRig rig;
    rig.platform.loadFactory (2, false);
    const auto elsewhere = rig.home.path().getChildFile ("out/Copy.txt");
    elsewhere.getParentDirectory().createDirectory();
    // The ".txt" extension is replaced, so the file is written as "Copy.trelm". A save outside the
    // user folder leaves the current identity unchanged.
    EXPECT_TRUE (rig.platform.saveToFile (elsewhere));
    EXPECT_TRUE (elsewhere.withFileExtension (".trelm").existsAsFile());
    EXPECT_EQ (rig.platform.currentName(), rows()[2].name);

    presets::userPresetFolder().createDirectory();
    EXPECT_TRUE (rig.platform.saveToFile (presets::userPresetFile ("Mine")));
    EXPECT_EQ (rig.platform.currentIdentity(), (trelm::Platform::Identity { "Mine", PresetKind::user, 0 }));
    // The saved file gets the category of the factory row that was current.
    EXPECT_EQ (presets::readPresetFile (presets::userPresetFile ("Mine"))->info.category, rows()[2].category);
}

// A preset name that comes back from a host project is only ever used inside the user preset folder.
TEST (PlatformPresets, ARestoredNameNeverReachesAFileOutsideTheUserFolder)
{
    PlatformRig rig;
    presets::userPresetFolder().createDirectory();
    // A preset outside the user folder, with a category that must never show up in a record built
    // from a restored name.
    const auto victim = writePreset (rig.home.path().getChildFile ("victim.trelm"), "victim", 9.0f, "Secret");
    const auto before = victim.loadFileAsString();

    // Names that climb out of the folder: relative climbs, the victim's absolute path without its
    // 6-character ".trelm", a home shorthand, and "..".
    const juce::String hostile[] = { "../../../victim", "../victim", "/" + victim.getFullPathName().dropLastCharacters (6),
                                     "~/victim", ".." };
    for (const auto& name : hostile)
    {
        SCOPED_TRACE (name);
        juce::ValueTree state ("TRELM");
        state.setProperty ("presetName", name, nullptr);
        state.setProperty ("presetBank", "user", nullptr);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*state.createXml(), blob);
        rig.d.proc.setStateInformation (blob.getData(), (int) blob.getSize());
        // The restored name is still shown exactly as it came back from the host.
        ASSERT_EQ (rig.platform.currentName(), name);

        EXPECT_EQ (rig.platform.resaveCurrent(), presets::SaveResult::badName);
        // The category falls back to "User" rather than being read from the victim file.
        EXPECT_EQ (rig.platform.buildPresetRecord().info.category, "User");
        EXPECT_FALSE (rig.platform.loadUserPreset (name));
        EXPECT_FALSE (rig.platform.deleteUserPreset (name));
        EXPECT_NE (rig.platform.renameUserPreset (name, "Taken"), presets::SaveResult::saved);
        rig.platform.step (1);
        EXPECT_EQ (victim.loadFileAsString(), before);
        EXPECT_TRUE (victim.existsAsFile());
    }
    // Finally, the user folder must hold only files that count as user presets.
    for (const auto& f : presets::userPresetFolder().findChildFiles (juce::File::findFiles, false))
        EXPECT_TRUE (presets::isUserPresetFile (f)) << f.getFullPathName();
}

//==============================================================================
TEST (PlatformPrograms, OneNamedProgramPerFactoryRow)
{
    PlatformRig rig;
    auto& p = rig.d.proc;
    // One host program per factory row, 56 in all. Program 0 is named just "Default", the others
    // "category - name".
    EXPECT_EQ (p.getNumPrograms(), 56);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_EQ (p.getProgramName (1), rows()[1].category + " - " + rows()[1].name);
    EXPECT_EQ (p.getProgramName (55), rows()[55].category + " - " + rows()[55].name);
    // Indices outside 0 to 55 give an empty name rather than failing.
    EXPECT_EQ (p.getProgramName (56), "");
    EXPECT_EQ (p.getProgramName (-1), "");
    juce::StringArray names;
    // Every program name must be distinct, so 56 unique names are expected.
    for (int i = 0; i < 56; ++i)
        names.addIfNotAlreadyThere (p.getProgramName (i));
    EXPECT_EQ (names.size(), 56);
}

TEST (PlatformPrograms, SetProgramLoadsBehindTheFade)
{
    PlatformRig rig;
    rig.block();
    rig.d.proc.setCurrentProgram (4);
    EXPECT_TRUE (rig.platform.isFading());
    // While the fade runs, the host still reads the program from before the change.
    EXPECT_EQ (rig.d.proc.getCurrentProgram(), 0);
    rig.block();
    rig.platform.timerCallback();
    EXPECT_EQ (rig.d.proc.getCurrentProgram(), 4);
    EXPECT_EQ (rig.platform.currentName(), rows()[4].name);
    EXPECT_TRUE (presets::recentPresets().isEmpty()) << "host programs are not remembered as recent";

    const int requests = rig.platform.switchFader().requested.load();
    // Asking again for the current program, or for one out of range, must not request another
    // fade.
    rig.d.proc.setCurrentProgram (4);  // the current one: nothing
    rig.d.proc.setCurrentProgram (56); // outside: ignored
    EXPECT_EQ (rig.platform.switchFader().requested.load(), requests);
    EXPECT_FALSE (rig.platform.isFading());
}

TEST (PlatformPrograms, CallsOffTheMessageThreadCollapseIntoTheLast)
{
    PlatformRig rig;
    std::thread host ([&rig] {
        for (int i : { 2, 9, 7 })
            rig.d.proc.setCurrentProgram (i);
    });
    host.join();
    // A call off the message thread only queues the request; the program is unchanged when the
    // thread ends.
    EXPECT_EQ (rig.d.proc.getCurrentProgram(), 0) << "nothing runs off the message thread";

    // Runs the queued update now; only the last requested program, 7, is loaded.
    rig.platform.handleUpdateNowIfNeeded();
    EXPECT_EQ (rig.d.proc.getCurrentProgram(), 7);
    rig.platform.undo();
    EXPECT_EQ (rig.d.proc.getCurrentProgram(), 0);
    // After undoing that one load there is nothing left to undo, which shows only one transaction
    // was recorded.
    EXPECT_FALSE (rig.platform.canUndo()) << "one load, one transaction";
}

// The host knows the program it chose. Telling it back would make the VST3 wrapper read its program
// parameter on the message thread while the host may still be writing it on its own thread.
TEST (PlatformPrograms, AProgramTheHostChoseIsNotReportedBack)
{
    PlatformRig rig;
    struct ProgramReports : juce::AudioProcessorListener
    {
        int count = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            // Counts only reports that flag a program change.
            count += details.programChanged ? 1 : 0;
        }
    } reports;
    rig.d.proc.addListener (&reports);

    std::thread host ([&rig] { rig.d.proc.setCurrentProgram (7); });
    host.join();
    rig.platform.handleUpdateNowIfNeeded();
    EXPECT_EQ (rig.d.proc.getCurrentProgram(), 7);
    EXPECT_EQ (rig.platform.currentName(), rows()[7].name);
    rig.d.proc.setCurrentProgram (4); // from the message thread
    EXPECT_EQ (rig.platform.currentName(), rows()[4].name);
    // Programs chosen by the host, from its own thread or the message thread, cause no
    // program-change report.
    EXPECT_EQ (reports.count, 0);

    // What the user chooses is the host's news.
    rig.platform.loadFactoryByName (rows()[5].name);
    EXPECT_EQ (reports.count, 1);
    rig.platform.undo();
    EXPECT_EQ (rig.d.proc.getCurrentProgram(), 4);
    EXPECT_EQ (reports.count, 2);
    rig.d.proc.removeListener (&reports);
}

// A host reads the program on its own threads whenever it likes: like a save, it sees the program
// from before a change until the change has ended (a restore meanwhile may still take it back).
TEST (PlatformPrograms, TheProgramAHostReadsDuringAChangeIsTheOneFromBeforeIt)
{
    // Row 4 is loaded at once here, since no block has run.
    PlatformRig rig;
    ASSERT_TRUE (rig.platform.loadFactory (4, false));
    ASSERT_EQ (rig.d.proc.getCurrentProgram(), 4);

    struct Reader : juce::AudioProcessorListener
    {
        explicit Reader (juce::AudioProcessor& p) : proc (p) {}
        // Records the program the host would read at each parameter report the change sends out.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { seen.add (proc.getCurrentProgram()); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        juce::AudioProcessor& proc;
        juce::Array<int> seen;
    } reader (rig.d.proc);
    rig.d.proc.addListener (&reader);

    // Each entry is a change, the program that must be seen while it reports, and the program
    // after it.
    for (const auto& [change, before, after] : { std::tuple<std::function<void()>, int, int> { [&] { rig.platform.loadFactory (9, false); }, 4, 9 },
                                                 { [&] { rig.platform.undo(); }, 9, 4 } })
    {
        reader.seen.clear();
        change();
        // The list must not be empty, or the check below would pass without having seen anything.
        EXPECT_FALSE (reader.seen.isEmpty());
        for (const int program : reader.seen)
            EXPECT_EQ (program, before);
        EXPECT_EQ (rig.d.proc.getCurrentProgram(), after);
    }
    rig.d.proc.removeListener (&reader);
}

TEST (PlatformPrograms, AStateRestoreSetsTheProgramAndCancelsAPendingChange)
{
    PlatformRig rig;
    // Builds a minimal host state holding only a preset name and bank, in the binary form that
    // `setStateInformation` expects.
    const auto stateNamed = [] (const juce::String& name, const char* bank) {
        juce::ValueTree state ("TRELM");
        state.setProperty ("presetName", name, nullptr);
        state.setProperty ("presetBank", bank, nullptr);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*state.createXml(), blob);
        return blob;
    };

    // This leaves program 9 queued but not yet run.
    std::thread host ([&rig] { rig.d.proc.setCurrentProgram (9); });
    host.join();
    auto blob = stateNamed (rows()[6].name, "factory");
    rig.d.proc.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (rig.d.proc.getCurrentProgram(), 6);
    rig.platform.handleUpdateNowIfNeeded();
    // Running the queue afterwards must not bring back program 9, because the restore dropped it.
    EXPECT_EQ (rig.d.proc.getCurrentProgram(), 6) << "the program change was cancelled";

    blob = stateNamed (rows()[6].name, "user");
    rig.d.proc.setStateInformation (blob.getData(), (int) blob.getSize());
    // The same name under the user bank matches no factory program, so the program falls back to
    // 0.
    EXPECT_EQ (rig.d.proc.getCurrentProgram(), 0);
}

TEST (PlatformPrograms, AStateRestoreOffTheMessageThread)
{
    PlatformRig rig;
    const auto saved = stateWithRow (rig, 3);
    rig.platform.loadFactory (8, false);
    ASSERT_TRUE (rig.platform.canUndo());

    // The restore runs wholly on another thread, yet its name, program and values must all be in
    // place once it returns.
    std::thread host ([&] { rig.d.proc.setStateInformation (saved.getData(), (int) saved.getSize()); });
    host.join();
    EXPECT_EQ (rig.platform.currentName(), rows()[3].name);
    EXPECT_EQ (rig.d.proc.getCurrentProgram(), 3);
    EXPECT_EQ (rig.plain ("aInput"), (float) presets::presetValueFor (
                                         *rig.d.proc.apvts.getParameter ("aInput"), presets::factoryValues (rows()[3])));
    // The restore clears undo history, so the earlier load of row 8 cannot be undone.
    EXPECT_FALSE (rig.platform.canUndo());
}

// The host saves and restores on its own thread while the plug-in's message thread changes presets:
// a state is always wholly one preset, never its name over another's values.
struct StateParts
{
    juce::String name;
    std::map<juce::String, float> values;
};

// Pulls the preset name and each `PARAM` child's id and value out of a saved blob. A blob that is
// not XML gives an empty name and no values.
StateParts partsOf (const juce::MemoryBlock& blob)
{
    StateParts parts;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize()))
    {
        parts.name = xml->getStringAttribute ("presetName");
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            parts.values[child->getStringAttribute ("id")] = (float) child->getDoubleAttribute ("value");
    }
    return parts;
}

/** The parameters whose value the named factory row sets and the state shows otherwise. */
juce::StringArray mismatches (PlatformRig& rig, const StateParts& parts)
{
    juce::StringArray wrong;
    // The state's name picks the factory row whose values it must hold.
    const auto row = presets::indexOfFactoryPreset (parts.name);
    // An unknown name is reported as a single mismatch entry, so a state with a wrong name still
    // fails.
    if (row < 0)
        return { "no factory row named '" + parts.name + "'" };
    const auto values = presets::factoryValues (rows()[(size_t) row]);
    for (const auto& entry : values)
    {
        const auto id = entry.name.toString();
        auto* parameter = rig.d.proc.apvts.getParameter (id);
        const auto found = parts.values.find (id);
        // A parameter counts as wrong if it is unknown, missing from the state, or off by more
        // than 0.001 from the row's value.
        if (parameter == nullptr || found == parts.values.end()
            || std::abs (found->second - presets::presetValueFor (*parameter, values)) > 1.0e-3f)
            wrong.add (id);
    }
    return wrong;
}

TEST (PlatformPrograms, AStateSavedOnTheHostsThreadDuringALoadIsWhollyOnePreset)
{
    PlatformRig rig;
    std::atomic<bool> done { false };
    std::vector<juce::MemoryBlock> saved;
    // `saved` is written only by this thread until the join below, so the loop needs no lock.
    std::thread host ([&] {
        while (! done.load())
        {
            juce::MemoryBlock blob;
            rig.d.proc.getStateInformation (blob);
            saved.push_back (std::move (blob));
            std::this_thread::sleep_for (std::chrono::microseconds (200)); // a host saves often, not back to back
        }
    });
    // Loads alternate between rows 3 and 8, 300 times, while the host thread keeps saving.
    for (int i = 0; i < 300; ++i)
        rig.platform.loadFactory (i % 2 == 0 ? 3 : 8, false);
    done = true;
    host.join();

    int torn = 0;
    for (const auto& blob : saved)
        if (const auto wrong = mismatches (rig, partsOf (blob)); ! wrong.isEmpty() && torn++ == 0)
            ADD_FAILURE() << partsOf (blob).name << " with other values for " << wrong.joinIntoString (", ");
    EXPECT_EQ (torn, 0) << "of " << saved.size() << " states saved";
}

// A host reads the values back as soon as its restore returns on its own thread, and sends its copies
// back later: a program load that the restore met tells of no value but the restored one from then on.
TEST (PlatformPrograms, AfterARestoreOnTheHostsThreadALoadItMetReportsOnlyTheRestoredValues)
{
    PlatformRig rig;
    const auto three = stateWithRow (rig, 3);
    rig.platform.loadFactory (0, false);

    // The restore comes in on the host's thread while the load has set its first value.
    struct Host : juce::AudioProcessorListener
    {
        Host (juce::AudioProcessor& p, const juce::MemoryBlock& s) : proc (p), state (s) {}
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            // Reports from other threads, such as the restore's own, are ignored.
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                return;
            // After the restore has started, every report from the load is recorded for the check
            // below.
            if (restored)
            {
                reported.push_back ({ index, value });
                return;
            }
            // The restore's own reports of this parameter wait for this call to end: it has stored
            // its values once the program it brings is the current one.
            restored = true;
            host = std::thread ([this] { proc.setStateInformation (state.getData(), (int) state.getSize()); });
            while (proc.getCurrentProgram() != 3)
                std::this_thread::yield();
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        juce::AudioProcessor& proc;
        const juce::MemoryBlock& state;
        bool restored = false;
        std::thread host;
        std::vector<std::pair<int, float>> reported;
    } host (rig.d.proc, three);
    rig.d.proc.addListener (&host);

    // A host-thread program change to row 8 is queued. The load then runs on the message thread in
    // the next call.
    std::thread programChange ([&rig] { rig.d.proc.setCurrentProgram (8); });
    programChange.join();
    rig.platform.handleUpdateNowIfNeeded(); // the load, on the message thread
    ASSERT_TRUE (host.restored);
    host.host.join();
    rig.d.proc.removeListener (&host);

    const auto& parameters = rig.d.proc.getParameters();
    int others = 0;
    // Each value reported after the restore must equal the parameter's final value. All deviations
    // are counted, and the first five are printed.
    for (const auto& [index, value] : host.reported)
        if (std::abs (value - parameters[index]->getValue()) > 1.0e-6f && others++ < 5)
            ADD_FAILURE() << parameters[index]->getName (64) << " reported at " << value << " after the restore of "
                          << parameters[index]->getValue();
    EXPECT_EQ (others, 0) << "of " << host.reported.size() << " values reported after the restore";

    juce::MemoryBlock now;
    rig.d.proc.getStateInformation (now);
    // The final state must be wholly row 3, both values and name. The load the restore met left
    // nothing of row 8.
    EXPECT_TRUE (mismatches (rig, partsOf (now)).isEmpty());
    EXPECT_EQ (partsOf (now).name, rows()[3].name);
}

TEST (PlatformPrograms, AStateRestoredDuringALoadIsNeverMixedWithIt)
{
    PlatformRig rig;
    const auto three = stateWithRow (rig, 3);

    int mixed = 0;
    for (int i = 0; i < 200; ++i)
    {
        // Each round starts from Default, so both row 8 and row 3 differ from the current values.
        rig.platform.loadFactory (0, false);
        std::atomic<bool> go { false };
        std::thread host ([&] {
            // Spins until `go`, so the restore starts as close as possible to the load below.
            while (! go.load()) {}
            rig.d.proc.setStateInformation (three.getData(), (int) three.getSize());
        });
        go = true;
        // The delay grows by 5000 iterations each round, moving the load to a different point
        // relative to the restore across the 200 rounds.
        for (volatile int k = 0; k < i * 5000; ++k) {} // sweeps the load across the restore
        rig.platform.loadFactory (8, false);
        host.join();

        juce::MemoryBlock now;
        rig.d.proc.getStateInformation (now);
        // Whichever of the two wins, the final state must name one preset and hold all of its
        // values. Only the first mixed state is printed.
        if (const auto wrong = mismatches (rig, partsOf (now)); ! wrong.isEmpty() && mixed++ == 0)
            ADD_FAILURE() << partsOf (now).name << " with other values for " << wrong.joinIntoString (", ");
    }
    EXPECT_EQ (mixed, 0);
}

} // namespace
