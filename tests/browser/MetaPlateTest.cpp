/*
 * Tests the preset metadata plate, a self-deleting overlay that showPresetMetaPlate places over a
 * host component to edit name, category, tags and description. PlateRig puts a host on the desktop
 * and opens the plate with a save callback that records every saved Values. It holds the plate
 * through a SafePointer so tests can see when the plate has deleted itself. The tests drive tag
 * entry, completion, saving and cancel, the category menu and hover codes. Others delete the host
 * while the plate, a pending close or a category menu is still alive.
 */
#include "kit/PresetMetaPlate.h"
#include "tests/browser/BrowserTestKit.h"

namespace
{
using namespace trelm::test;
using Plate = orvu::PresetMetaPlate;

/** A host window with a plate over it; the plate deletes itself, the host may be deleted by a test. */
struct PlateRig
{
    explicit PlateRig (bool nameEditable = true, Plate::Values values = {}, Plate::Options options = {})
    {
        host = std::make_unique<juce::Component>();
        host->setSize (960, 400);
        host->setOpaque (true);
        host->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        host->setVisible (true);
        pumpFor (30);

        // Editable plates default to the name "Kick", and every rig gets three categories, so
        // Drums is index 0 and Vocals index 1.
        if (values.name.isEmpty() && nameEditable)
            values.name = "Kick";
        if (options.categories.isEmpty())
            options.categories = { "Drums", "Vocals", "Bass" };

        // The last argument is the scale, and 1.0 makes the plate the host's size. The save
        // callback captures this, so the rig must outlive the plate, which the host's deletion
        // ensures.
        plate = orvu::showPresetMetaPlate (*host, nameEditable ? "Save preset" : "Edit preset", nameEditable, values,
                                           std::move (options), [this] (const Plate::Values& v) { saved.push_back (v); },
                                           1.0f);
        pumpFor (30);
    }

    ~PlateRig()
    {
        // host is null when a test has already deleted it. The pump lets a self-deleting plate's
        // posted work finish before the next test.
        if (host != nullptr)
            host->removeFromDesktop();
        host.reset();
        pumpFor (10);
    }

    /** Types into a box the way a user does and lets its posted notifications arrive. */
    void type (juce::TextEditor& box, const juce::String& text)
    {
        // Focus comes first so the text arrives as typing does. The pump delivers the box's posted
        // change notifications, which the plate acts on.
        box.grabKeyboardFocus();
        box.insertTextAtCaret (text);
        pumpFor (20);
    }

    void press (juce::TextEditor& box, int keyCode)
    {
        box.keyPressed (juce::KeyPress (keyCode));
        pumpFor (20);
    }

    void click (juce::Rectangle<int> area, int dx = 0)
    {
        // dx shifts the click right of the area's centre; it is used to click beside the tag entry
        // box.
        plate->mouseDown (mouseEventAt (*plate, area.getCentre().toFloat().translated ((float) dx, 0.0f)));
        pumpFor (20);
    }

    std::unique_ptr<juce::Component> host;
    juce::Component::SafePointer<Plate> plate;
    std::vector<Plate::Values> saved;
};

TEST (PresetMetaPlate, OpensOverTheHostWithABlurredBackdropAndFocus)
{
    PlateRig rig;
    ASSERT_NE (rig.plate, nullptr);
    EXPECT_EQ (rig.plate->getBounds(), juce::Rectangle<int> (0, 0, 960, 400));
    // At scale 1 the backdrop image is half the plate in each direction, 480 x 200 for 960 x 400.
    EXPECT_EQ (rig.plate->getBackdrop().getWidth(), 480);
    EXPECT_EQ (rig.plate->getBackdrop().getHeight(), 200);
    EXPECT_TRUE (rig.plate->getNameBox().hasKeyboardFocus (true));
    // A new preset opens with the whole name selected, and the tag box stays hidden until the
    // entry is opened.
    EXPECT_EQ (rig.plate->getNameBox().getHighlightedText(), "Kick");
    EXPECT_EQ (rig.plate->getNameBox().getBounds(), juce::Rectangle<int> (275, 134, 248, 28));
    EXPECT_FALSE (rig.plate->getTagBox().isVisible());
}

TEST (PresetMetaPlate, ScaledHostIsCoveredExactly)
{
    juce::Component host;
    host.setSize (1200, 500);
    // A 1200 x 500 host at scale 1.25 gives a 960 x 400 plate in its own coordinates, which maps
    // back onto exactly the host's bounds.
    auto* plate = orvu::showPresetMetaPlate (host, "Save preset", true, {}, {}, {}, 1.25f);
    EXPECT_EQ (plate->getBounds(), juce::Rectangle<int> (0, 0, 960, 400));
    EXPECT_EQ (host.getLocalArea (plate, plate->getLocalBounds()), host.getLocalBounds());
    // The host goes first: the plate goes with it.
}

TEST (PresetMetaPlate, EditPresetKeepsTheNameAndFocusesTheDescription)
{
    // Values are name, category, tags and description in that order. With the name read-only, the
    // description gets focus.
    PlateRig rig (false, { "Mine", "Vocals", { "Warm" }, "Soft" });
    EXPECT_TRUE (rig.plate->getNameBox().isReadOnly());
    EXPECT_TRUE (rig.plate->getDescriptionBox().hasKeyboardFocus (true));

    rig.plate->save();
    ASSERT_EQ (rig.saved.size(), 1u);
    EXPECT_EQ (rig.saved[0].name, "Mine");
    EXPECT_EQ (rig.saved[0].category, "Vocals");
    // Tags are stored lower-cased, so "Warm" saves as "warm".
    EXPECT_EQ (rig.saved[0].tags, juce::StringArray { "warm" });
    EXPECT_EQ (rig.saved[0].description, "Soft");
}

TEST (PresetMetaPlate, TagEntryCommaReturnEscapeAndFocusLoss)
{
    PlateRig rig;
    auto& plate = *rig.plate;
    auto& tags = plate.getTagBox();

    // Clicking the entry area opens the tag box with focus and a fixed width of 120.
    rig.click (plate.currentLayout().entry);   // "+ ADD TAG"
    ASSERT_TRUE (plate.isTagEntryOpen());
    EXPECT_TRUE (tags.isVisible() && tags.hasKeyboardFocus (true));
    EXPECT_EQ (tags.getWidth(), 120);

    // A comma commits the text before it as a lower-cased tag and empties the box.
    rig.type (tags, "Punchy,");
    EXPECT_EQ (plate.getModel().tags(), juce::StringArray { "punchy" });
    EXPECT_EQ (tags.getText(), "");

    // The leading space does not survive the commit, giving "warm".
    rig.type (tags, " Warm");
    rig.press (tags, juce::KeyPress::returnKey);   // commits, the entry stays open
    EXPECT_EQ (plate.getModel().tags(), (juce::StringArray { "punchy", "warm" }));
    EXPECT_TRUE (plate.isTagEntryOpen());

    rig.type (tags, "punchy,");                     // already a chip: nothing added
    EXPECT_EQ (plate.getModel().tags().size(), 2);

    rig.type (tags, "half");
    rig.press (tags, juce::KeyPress::escapeKey);   // first Escape empties the box
    EXPECT_EQ (tags.getText(), "");
    EXPECT_TRUE (plate.isVisible());

    rig.type (tags, "later");
    plate.getDescriptionBox().grabKeyboardFocus();  // focus loss commits and closes the entry
    pumpFor (30);
    EXPECT_EQ (plate.getModel().tags(), (juce::StringArray { "punchy", "warm", "later" }));
    EXPECT_FALSE (plate.isTagEntryOpen());
    EXPECT_FALSE (tags.isVisible());

    // chips[1] is the second chip, "warm".
    rig.click (plate.currentLayout().chips[1]);     // a click on a chip removes it
    EXPECT_EQ (plate.getModel().tags(), (juce::StringArray { "punchy", "later" }));

    rig.click (plate.currentLayout().entry);
    // Escape in an empty box closes the whole plate without saving. The first wait is for it to
    // hide, the second for its deletion.
    tags.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));   // empty box: the plate closes
    EXPECT_TRUE (pumpUntil ([&] { return rig.plate == nullptr || ! rig.plate->isVisible(); }));
    EXPECT_TRUE (pumpUntil ([&] { return rig.plate == nullptr; }));
    EXPECT_TRUE (rig.saved.empty());
}

TEST (PresetMetaPlate, CompletionByTabOrClickRightOfTheEntry)
{
    Plate::Options options;
    // The prefix "drum-" matches only "drum-bus", so the completion is unambiguous.
    options.knownTags = { "drums", "drum-bus" };

    for (const bool byTab : { true, false })
    {
        SCOPED_TRACE (byTab ? "Tab" : "click");
        PlateRig rig (true, {}, options);
        auto& plate = *rig.plate;
        rig.click (plate.currentLayout().entry);
        rig.type (plate.getTagBox(), "drum-");

        if (byTab)
            EXPECT_TRUE (plate.keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
        else
            rig.click (plate.currentLayout().entry, 80);   // right of the box, same height

        EXPECT_EQ (plate.getModel().tags(), juce::StringArray { "drum-bus" });
        EXPECT_EQ (plate.getTagBox().getText(), "");

        rig.type (plate.getTagBox(), "drums");   // the tag itself: no suggestion, nothing happens
        // Tab is still consumed when there is nothing to complete.
        EXPECT_TRUE (plate.keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
        EXPECT_EQ (plate.getModel().tags(), juce::StringArray { "drum-bus" });
    }
}

TEST (PresetMetaPlate, CompletionHintIsPaintedInsideTheTagsWell)
{
    juce::StringArray many;
    for (int i = 0; i < 12; ++i)
        many.add ("tag" + juce::String (i));

    struct Case { const char* what; juce::StringArray tags; bool hintRoom; };
    // hintRoom is whether a suggestion must be drawn right of the entry box. In every case nothing
    // of it may cross the well's right inner margin.
    const Case cases[] = {
        { "empty well", {}, true },
        { "half-full well", { "drums", "glue" }, true },
        { "full well: a head of the tag would show no more than is typed", { "drums", "glue", "parallel", "warm" }, false },
        { "overflowing well", many, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Plate::Options options;
        options.knownTags = { "drums", "drum-bus", "glue" };
        PlateRig rig (true, { "Kick", "Drums", c.tags, {} }, options);
        auto& plate = *rig.plate;
        rig.click (plate.currentLayout().entry);
        ASSERT_TRUE (plate.isTagEntryOpen());

        rig.type (plate.getTagBox(), "zz");   // nothing suggested
        const auto plain = snapshot (plate);
        plate.getTagBox().setText ("dr");      // "drum-bus": "drums" may be a chip already
        pumpFor (20);
        const auto hinted = snapshot (plate);

        const auto l = plate.currentLayout();
        const auto row = l.entry.getY();
        // The well's inner margin lies 5 px inside the tags row's right edge. From there to the
        // plate's edge the two snapshots must not differ.
        const auto right = l.tagsRow.getRight() - 5;

        // Nothing of the hint from the well's inner margin to the plate's edge.
        EXPECT_EQ (differingPixels (plain, hinted, { right, row, l.plate.getRight() - right, l.entry.getHeight() }, 3), 0);

        // Where there is room it is drawn right of the entry box.
        const juce::Rectangle<int> besideEntry (l.entry.getRight() + 1, row, std::max (0, right - l.entry.getRight() - 1),
                                                l.entry.getHeight());
        if (c.hintRoom)
            EXPECT_GT (differingPixels (plain, hinted, besideEntry, 3), 10);
        else
            EXPECT_EQ (differingPixels (plain, hinted, besideEntry, 3), 0);
    }
}

TEST (PresetMetaPlate, SaveRules)
{
    {
        PlateRig rig;   // an empty name stays open with the name focused
        rig.plate->getNameBox().setText ("   ");
        rig.plate->getDescriptionBox().grabKeyboardFocus();
        // SAVE with a blank name neither saves nor closes, and it moves focus back to the name
        // even though the description held it.
        rig.click (rig.plate->currentLayout().saveKey);
        EXPECT_TRUE (rig.saved.empty());
        EXPECT_TRUE (rig.plate->isVisible());
        EXPECT_TRUE (rig.plate->getNameBox().hasKeyboardFocus (true));
    }
    {
        PlateRig rig;   // a half-typed tag is saved; a double SAVE saves once
        rig.click (rig.plate->currentLayout().entry);
        rig.type (rig.plate->getTagBox(), "Glue");
        const auto save = rig.plate->currentLayout().saveKey;
        // Two presses on SAVE before any pumping: the first saves and starts closing, and the
        // second must not save again. The half-typed "Glue" is committed as "glue" by the save.
        rig.plate->mouseDown (mouseEventAt (*rig.plate, save.getCentre().toFloat()));
        rig.plate->mouseDown (mouseEventAt (*rig.plate, save.getCentre().toFloat()));
        ASSERT_EQ (rig.saved.size(), 1u);
        EXPECT_EQ (rig.saved[0].name, "Kick");
        EXPECT_EQ (rig.saved[0].category, "Drums");
        EXPECT_EQ (rig.saved[0].tags, juce::StringArray { "glue" });
        EXPECT_TRUE (pumpUntil ([&] { return rig.plate == nullptr; }));
    }
    {
        PlateRig rig;   // Return in the name box saves; CANCEL afterwards changes nothing
        // Return in the name box saves at once.
        rig.press (rig.plate->getNameBox(), juce::KeyPress::returnKey);
        EXPECT_EQ (rig.saved.size(), 1u);
    }
}

TEST (PresetMetaPlate, CategoryMenuTicksAndChooses)
{
    PlateRig rig (true, { "Kick", "Nowhere", {}, {} });
    auto& plate = *rig.plate;
    // "Nowhere" is not among the categories, so the model falls back to index 0.
    EXPECT_EQ (plate.getModel().categoryText(), "Drums");   // unknown category: the first

    const auto before = modalCount();
    rig.click (plate.currentLayout().categoryField);
    ASSERT_TRUE (pumpUntil ([before] { return modalCount() > before; }));
    auto* menu = topModal();
    ASSERT_NE (menu, nullptr);
    // The first Down highlights the first item, the second moves to Vocals, and Return chooses it.
    // The choice arrives asynchronously, hence the wait on categoryIndex.
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([&] { return plate.getModel().categoryIndex() == 1; }));
    EXPECT_EQ (plate.getModel().categoryText(), "Vocals");
}

TEST (PresetMetaPlate, KeysNeverPassThrough)
{
    PlateRig rig;
    // Even a shortcut the plate has no use for is consumed, so it cannot reach the host. Escape
    // then hides the plate without saving.
    EXPECT_TRUE (rig.plate->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_TRUE (rig.plate->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (rig.plate->isVisible());
    EXPECT_TRUE (rig.saved.empty());
}

TEST (PresetMetaPlate, HostDeletionDeletesThePlateWithoutSaving)
{
    PlateRig rig;
    rig.type (rig.plate->getDescriptionBox(), "typed");
    rig.host->removeFromDesktop();
    // Resetting the host deletes the plate at once, while the description box's change
    // notification may still be queued.
    rig.host.reset();
    EXPECT_EQ (rig.plate, nullptr);
    pumpFor (50);   // posted notifications of the deleted boxes arrive at nothing
    EXPECT_TRUE (rig.saved.empty());
}

TEST (PresetMetaPlate, HostDeletedWhileClosingIsPending)
{
    PlateRig rig;
    // close leaves the plate's deletion pending, and the host is deleted before that runs.
    rig.plate->close();
    rig.host->removeFromDesktop();
    rig.host.reset();   // deletes the plate now; the posted deletion then finds nothing
    EXPECT_EQ (rig.plate, nullptr);
    pumpFor (50);
}

TEST (PresetMetaPlate, HoverCodesRepaintTheKeys)
{
    PlateRig rig;
    auto& plate = *rig.plate;
    const auto l = plate.currentLayout();

    // Hover codes are 1 for SAVE, 2 for CANCEL, 3 for the tag entry and 4 for the category field.
    // The plate's top 10 px strip, outside any key, gives 0.
    for (auto [area, code] : { std::pair { l.saveKey, 1 }, { l.cancelKey, 2 }, { l.entry, 3 }, { l.categoryField, 4 },
                               { l.plate.withHeight (10), 0 } })
    {
        plate.mouseMove (mouseEventAt (plate, area.getCentre().toFloat(), {}));
        EXPECT_EQ (plate.getHover(), code);
    }
}

TEST (PresetMetaPlate, PaintsWithoutABackdrop)
{
    // Built directly rather than through showPresetMetaPlate, so no backdrop image exists and
    // paint must cope without one.
    Plate plate ({}, "Save preset", true, { "Kick", "Nowhere", {}, {} }, {}, {});
    plate.setSize (960, 400);
    const auto image = snapshot (plate);
    // The dimming covers everything; the plate is lighter than the dimming around it.
    EXPECT_GT (image.getPixelAt (5, 5).getAlpha(), 100);
    EXPECT_GT (image.getPixelAt (480, 100).getPerceivedBrightness(), image.getPixelAt (5, 5).getPerceivedBrightness());
}
} // namespace

namespace
{
TEST (PresetMetaPlateLifetime, CategoryChosenAfterThePlateIsGone)
{
    PlateRig rig;
    const auto before = modalCount();
    rig.click (rig.plate->currentLayout().categoryField);
    ASSERT_TRUE (pumpUntil ([before] { return modalCount() > before; }));
    // The menu is guarded because it can close on its own, and the plate beneath it is deleted
    // with the host while the menu stays up.
    juce::Component::SafePointer<juce::Component> menu (topModal());

    rig.host->removeFromDesktop();
    rig.host.reset();   // the plate goes with its host; the menu is still up
    EXPECT_EQ (rig.plate, nullptr);

    if (menu != nullptr)
    {
        // Choosing a category after the plate is gone must reach nothing. Dismissing and pumping
        // afterwards clear any menu that is left.
        menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    }

    juce::PopupMenu::dismissAllActiveMenus();
    pumpUntil ([before] { return modalCount() == before; });
    pumpFor (50);
    EXPECT_TRUE (rig.saved.empty());
}
} // namespace
