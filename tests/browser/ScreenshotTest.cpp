// Review pictures of the browser (full factory catalogue and three user presets, in its glass
// overlay) and of the plate, written under the build folder; they are artefacts, not references.
#include "core/TrelmProcessor.h"
#include "editor/PresetCallbacks.h"
#include "kit/GlassOverlay.h"
#include "kit/Looks.h"
#include "kit/PresetMetaPlate.h"
#include "presets/PresetLists.h"
#include "presets/PresetStore.h"
#include "tests/browser/BrowserTestKit.h"
#include "tests/unit/PresetFiles.h"
#include "tests/unit/TempHome.h"
#include "tools/hostkit/Pictures.h"

namespace
{
using namespace trelm::test;

/** Stands in for the editor behind the cards: a dark panel with some light shapes to blur. */
struct Backdrop : juce::Component
{
    // A vertical gradient fill plus six ellipses 200 px apart from x = 120, so the last one starts
    // at 120 + 5 × 200 = 1120 and ends at 1210, inside the 1400-wide editor; the 48 px band across
    // the top gives the glass blur a hard edge to soften.
    void paint (juce::Graphics& g) override
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2b3346), 0.0f, 0.0f, juce::Colour (0xff10141f), 0.0f,
                                                 (float) getHeight(), false));
        g.fillAll();
        g.setColour (juce::Colour (0xffc9a25a));
        for (int i = 0; i < 6; ++i)
            g.fillEllipse ((float) (120 + i * 200), (float) getHeight() * 0.45f, 90.0f, 90.0f);
        g.setColour (juce::Colour (0xff6c7a96));
        g.fillRect (0, 0, getWidth(), 48);
    }
};

// Files go to the folder named by TRELM_SCREENSHOT_DIR. A failed write stops only this helper
// under gtest's ASSERT rules, so the test goes on and the remaining pictures are still written.
void writePng (const juce::Image& image, const juce::String& name)
{
    ASSERT_TRUE (trelm::hostkit::writePng (image, juce::File (TRELM_SCREENSHOT_DIR).getChildFile (name)));
}

/** A user preset of the processor's current values with these changed. */
void addUserPreset (TrelmProcessor& processor, const char* name, const char* category, juce::StringArray tags,
                    const char* description, std::initializer_list<std::pair<const char*, double>> changes)
{
    // Starting from the processor's current values makes each preset differ from the defaults only
    // in the ids listed in changes.
    auto values = trelm::presets::currentValues (processor.apvts);
    for (auto [id, v] : changes)
        values.set (id, v);
    ASSERT_TRUE (writeUserPreset (makePreset (name, values, { category, tags, description })));
}

TEST (PresetBrowserScreenshots, BrowserWithTheFactoryCatalogueAndThreeUserPresets)
{
    // Declared first, so it is destroyed last and outlives the presets and favourites written
    // while the test runs.
    TempHome home;
    TrelmProcessor processor;
    addUserPreset (processor, "Snare Crack", "Drums", { "snare", "snap" }, "Fast attack for a dry snare",
                     { { "aMode", 1.0 }, { "aAttack", 0.0 } });
    addUserPreset (processor, "Lead Vox Smooth", "Vocals", { "vocal", "smooth" }, "Even level without pumping",
                     { { "aMode", 0.0 }, { "stereo", 2.0 } });
    addUserPreset (processor, "Mix Bus Glue", "Bus", {}, "", { { "aThd", 1.0 }, { "aMix", 60.0 } });
    // The U: key uses the same form as the selectKey call below and names the first user preset
    // added above.
    trelm::presets::setFavourites ({ "F:Drum Bus Glue", "U:Snare Crack" });

    // The real callbacks are kept for what the browser reads, and every action is replaced by a
    // no-op so nothing a hover or click might trigger reaches the processor or the overlay.
    auto record = trelm::ui::presetCallbacks (processor);
    record.load = [] (const Browser::Item&) {};
    record.close = [] {};
    record.getKeepOpen = [] { return false; };
    record.setKeepOpen = [] (bool) {};
    record.saveAs = [] {};

    orvu::MenuLook look;
    Backdrop editor;
    editor.setLookAndFeel (&look);
    editor.setSize (1400, 700);

    // A raw pointer is kept before ownership moves into the overlay; it stays valid only while the
    // overlay is alive.
    auto browser = std::make_unique<Browser> (record);
    auto* view = browser.get();
    view->getModel().selectKey ("U:Snare Crack");
    orvu::GlassOverlay overlay (editor, std::move (browser), { 1330, 560 }, [] {});
    overlay.setBounds (editor.getLocalBounds());
    editor.addAndMakeVisible (overlay);

    // The first picture is meant to show the whole catalogue plus the three user presets, so too
    // few items fails the test instead of leaving a misleading picture.
    EXPECT_GE (view->getModel().allItems().size(), 58u);
    // A hover at a fixed point, so the picture shows the hover state of whatever row lies there.
    view->mouseMove (mouseEventAt (*view, { 500.0f, 230.0f }, {}));
    writePng (editor.createComponentSnapshot (editor.getLocalBounds()), "browser.png");

    view->getModel().setSection ("User");
    writePng (editor.createComponentSnapshot (editor.getLocalBounds()), "browser-user.png");
    // Passing false suppresses the change message, so the field only shows the text. The section
    // is set back to All so the search covers every preset, and the model gets the text directly
    // below.
    view->getSearchField().setText ("glue", false);
    view->getModel().setSection ("All");
    view->getModel().setSearchText ("glue");
    writePng (editor.createComponentSnapshot (editor.getLocalBounds()), "browser-search.png");

    // Detaches the overlay and clears the look before the locals are destroyed, so the editor
    // refers to neither of them.
    editor.removeChildComponent (&overlay);
    editor.setLookAndFeel (nullptr);
}

TEST (PresetBrowserScreenshots, Plate)
{
    orvu::MenuLook look;
    Backdrop host;
    host.setLookAndFeel (&look);
    host.setSize (960, 400);

    orvu::PresetMetaPlate::Options options;
    options.categories = { "Drums", "Vocals", "Bass", "Bus" };
    options.knownTags = { "drums", "drum-bus", "glue" };
    // Opens the plate on the host with a title, the initial name, category, four tags and a
    // description, and the options above; the returned pointer drives it below.
    auto* plate = orvu::showPresetMetaPlate (host, "Save preset", true,
                                             { "Drum Bus Glue", "Bus", { "drums", "glue", "parallel", "warm" },
                                               "Holds the kit together" },
                                             std::move (options), {}, 1.0f);
    writePng (host.createComponentSnapshot (host.getLocalBounds()), "plate.png");

    // Positions come from the plate's current layout, so the click and the hover follow any change
    // to that layout. "dr" is a prefix of two of the known tags, drums and drum-bus.
    plate->mouseDown (mouseEventAt (*plate, plate->currentLayout().entry.getCentre().toFloat()));
    plate->getTagBox().setText ("dr", false);
    // Hovering the save key puts its hover state into the second picture.
    plate->mouseMove (mouseEventAt (*plate, plate->currentLayout().saveKey.getCentre().toFloat(), {}));
    writePng (host.createComponentSnapshot (host.getLocalBounds()), "plate-entry.png");

    host.setLookAndFeel (nullptr);
}
} // namespace
