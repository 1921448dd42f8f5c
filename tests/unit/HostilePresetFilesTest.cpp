// Hostile files in the user preset folder, met where a user meets them: the browser's catalogue,
// loading by name or file, and stepping through the presets. None may crash or be taken for a preset.
#include "tests/unit/PlatformRig.h"
#include "tests/unit/PresetFiles.h"

#include "editor/PresetCatalogue.h"
#include "presets/PresetStore.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
namespace presets = trelm::presets;
using trelm::test::PlatformRig;

void writeText (const juce::File& file, const std::string& text)
{
    // Makes the user preset folder if needed; a failed ASSERT here returns only from this helper,
    // not from the calling test.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
}

TEST (HostilePresetFiles, NeverCrashTheBrowserALoadOrAStep)
{
    PlatformRig rig;

    // Fifty thousand nested elements that are never closed, so the parse must survive the depth
    // alone.
    std::string deep = "<TRELMPRESET presetName=\"Deep\">";
    for (int i = 0; i < 50000; ++i)
        deep += "<a>";
    // Twenty thousand attributes on one element.
    std::string wide = "<TRELMPRESET presetName=\"Wide\"";
    for (int i = 0; i < 20000; ++i)
        wide += " p" + std::to_string (i) + "=\"1\"";
    wide += "/>";

    writeText (presets::userPresetFile ("Deep"), deep);
    writeText (presets::userPresetFile ("Wide"), wide);
    // A DOCTYPE declaring an entity whose text uses a name it never declares, with that entity
    // used as the preset name.
    writeText (presets::userPresetFile ("Entity"), "<!DOCTYPE TRELMPRESET [<!ENTITY a \"&xa;\">]><TRELMPRESET presetName=\"&a;\"/>");
    ASSERT_TRUE (trelm::test::writePreset (presets::userPresetFile ("Good"),
                                           trelm::test::makePreset ("Good", { { "aOutput", 2.0f } }, { "User", {}, {} })));

    const auto catalogue = trelm::ui::collectPresets (rig.d.proc.apvts);
    EXPECT_FALSE (catalogue.empty());

    for (const auto* name : { "Deep", "Wide", "Entity" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (rig.platform.loadUserPreset (name));
        EXPECT_FALSE (rig.platform.loadPresetFile (presets::userPresetFile (name)));
    }
    // The good file loads, so the refusals above come from the hostile contents and not from the
    // folder.
    EXPECT_TRUE (rig.platform.loadUserPreset ("Good"));

    // Seventy steps each way; timerCallback is called by hand so any work a step leaves for the
    // timer is done before the current name is read.
    for (int delta : { 1, -1 })
        for (int i = 0; i < 70; ++i)
        {
            rig.platform.step (delta);
            rig.platform.timerCallback();
            const auto name = rig.platform.currentName();
            ASSERT_TRUE (name != "Deep" && name != "Wide" && name != "Entity") << name;
        }
}
} // namespace
