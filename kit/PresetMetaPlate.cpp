/*
 * A self-owning overlay that edits a preset's name, category, tags and description.
 * showPresetMetaPlate snapshots and blurs the host, sizes the plate to the host divided by the UI
 * scale, adds it as a child and focuses a text box. The plate stores no geometry: currentLayout
 * asks PresetMetaPlateModel for a fresh Layout from the current size, tagEntryOpen and measures()
 * whenever it paints, resizes, tracks hover, handles a press or opens the menu. Key and
 * text-editor callbacks lead to save, close or the tag-entry helpers, which update the model and
 * then call relayout to move tagBox and repaint. The plate deletes itself through a posted message
 * after save or close, or at once when the host is deleted.
 */
#include "kit/PresetMetaPlate.h"

#include "kit/Fonts.h"
#include "kit/Gfx.h"
#include "kit/Palette.h"

#include <cmath>

namespace orvu
{
namespace
{
const juce::Colour white = juce::Colours::white;
const juce::Colour black = juce::Colours::black;

// Takes an opacity byte from 0 to 255, so 140 is about 55% opaque.
juce::Colour alpha (juce::Colour c, int byte) { return c.withAlpha ((juce::uint8) byte); }

// The same fonts serve painting and measures(), so the widths the layout reserves match the text
// actually drawn.
juce::Font chipFont() { return fonts::font (fonts::condensedSemiBold, 11.0f, 0.12f); }
juce::Font keyFont() { return fonts::font (fonts::condensedBold, 10.0f, 0.2f); }

// Fills the well, darkens its inner edge and draws a hairline outline. When active, a faint accent
// ring is drawn 1px outside r and the hairline itself turns accent.
void drawWell (juce::Graphics& g, juce::Rectangle<float> r, bool active)
{
    juce::Path path;
    path.addRoundedRectangle (r, 5.0f);
    g.setColour (alpha (palette::deep, 140));
    g.fillPath (path);
    gfx::drawInnerShadow (g, path, alpha (black, 115), 0.0f, 1.0f, 3.0f);

    auto outline = alpha (white, 23);

    if (active)
    {
        g.setColour (alpha (palette::accent, 31));
        g.drawRoundedRectangle (r.expanded (1.0f), 6.0f, 2.0f);
        outline = alpha (palette::accent, 140);
    }

    g.setColour (outline);
    // The 0.5 offset and 1px shrink put a 1px stroke on pixel centres just inside r.
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, r.getWidth() - 1.0f, r.getHeight() - 1.0f, 5.0f, 1.0f);
}

// Hover lifts both gradient stops by 0.06. A primary key gets an accent outline and cream text.
void drawKey (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, bool hovered, bool primary)
{
    juce::Path path;
    path.addRoundedRectangle (r, 5.0f);
    gfx::drawDropShadow (g, path, alpha (black, 115), 0.0f, 2.0f, 6.0f);

    const auto d = hovered ? 0.06f : 0.0f;
    g.setGradientFill (juce::ColourGradient (white.withAlpha (0.16f + d), 0.0f, r.getY(), white.withAlpha (0.04f + d),
                                             0.0f, r.getBottom(), false));
    g.fillPath (path);
    gfx::drawInnerShadow (g, path, alpha (white, 64), 0.0f, 1.0f, 0.0f);

    g.setColour (primary ? alpha (palette::accent, 115) : alpha (white, 46));
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, r.getWidth() - 1.0f, r.getHeight() - 1.0f, 5.0f, 1.0f);

    const auto font = keyFont();
    gfx::drawTextAt (g, text, r.getCentreX(), r.getY(), r.getHeight(), gfx::anchorCentre, font,
                     primary ? palette::cream : palette::text);
}

// a and b are the top-left of the 12 x 12 disc centred on cx, cy. The 18 x 18 halo starts 3px
// further out so it shares that centre, and the 13px shadow sits 1.5px lower.
void drawStud (juce::Graphics& g, float cx, float cy)
{
    const auto a = cx - 6.0f, b = cy - 6.0f;
    g.setColour (alpha (white, 15));
    g.fillEllipse (a - 3.0f, b - 3.0f, 18.0f, 18.0f);
    g.setColour (alpha (black, 153));
    g.fillEllipse (a - 0.5f, b + 1.5f, 13.0f, 13.0f);

    // The final true makes this a radial gradient centred up and left of the disc's middle, with
    // steel inserted between mist and shade.
    juce::ColourGradient metal (palette::mist, a + 4.2f, b + 3.6f, palette::shade, a + 13.8f, b + 3.6f, true);
    metal.addColour (0.5625, palette::steel);
    g.setGradientFill (metal);
    g.fillEllipse (a, b, 12.0f, 12.0f);

    g.setColour (alpha (black, 115));
    g.drawEllipse (a + 0.5f, b + 0.5f, 11.0f, 11.0f, 1.0f);
}

// Every box colour is transparent, so the well that paint draws behind the box provides its look.
// Highlighted text keeps the normal text colour, so a selection only tints the background.
void styleBox (juce::TextEditor& box, const juce::Font& font, juce::Colour textColour, int leftIndent)
{
    box.setJustification (juce::Justification::centredLeft);
    box.setIndents (leftIndent, 0);
    box.setBorder ({});
    box.applyFontToAllText (font, true);
    box.setColour (juce::TextEditor::textColourId, textColour);
    box.setColour (juce::TextEditor::highlightedTextColourId, textColour);
    box.setColour (juce::TextEditor::highlightColourId, alpha (palette::accent, 76));
    box.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    box.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    box.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    box.setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
    box.setColour (juce::CaretComponent::caretColourId, palette::cream);
}
} // namespace

//==================================================================================================
void PresetMetaPlate::Box::focusGained (FocusChangeType cause)
{
    // The base call runs first so the focus state is current when the parent repaints. paint
    // checks hasKeyboardFocus to decide which well gets the active ring.
    juce::TextEditor::focusGained (cause);

    if (auto* parent = getParentComponent())
        parent->repaint();
}

void PresetMetaPlate::Box::focusLost (FocusChangeType cause)
{
    juce::TextEditor::focusLost (cause);

    if (auto* parent = getParentComponent())
        parent->repaint();
}

//==================================================================================================
PresetMetaPlate::PresetMetaPlate (juce::Image backdropImage, const juce::String& titleText, bool nameEditable,
                                  const Values& values, Options options, std::function<void (const Values&)> onSave)
    : backdrop (std::move (backdropImage)),
      title (titleText),
      model (nameEditable, values, std::move (options), std::move (onSave))
{
    // A read-only name is shown dimmed.
    styleBox (nameBox, fonts::font (fonts::condensedBold, 15.0f, 0.02f),
              nameEditable ? palette::text : alpha (palette::text, 140), 10);
    // Passing false sends no change message, so textEditorTextChanged does not fire during
    // construction.
    nameBox.setText (values.name, false);
    nameBox.setReadOnly (! nameEditable);
    nameBox.setCaretVisible (nameEditable);

    styleBox (descriptionBox, fonts::font (fonts::regular, 13.0f, 0.0f), palette::silver, 10);
    descriptionBox.setText (values.description, false);
    descriptionBox.setTextToShowWhenEmpty ("One line, optional", alpha (palette::steel, 153));
    // Limits typing to the same length that collectValues truncates to. A limit of 0 leaves the
    // box unbounded, matching collectValues.
    descriptionBox.setInputRestrictions (model.options().maxDescriptionLength);

    styleBox (tagBox, chipFont(), palette::silver, 6);
    tagBox.setTextToShowWhenEmpty ("tag", alpha (palette::steel, 153));
    tagBox.setInputRestrictions (32);

    // addChildComponent adds each box hidden. Only name and description are shown next; tagBox
    // stays hidden until openTagEntry.
    for (auto* box : { &nameBox, &descriptionBox, &tagBox })
    {
        box->addListener (this);
        addChildComponent (box);
    }

    nameBox.setVisible (true);
    descriptionBox.setVisible (true);
    // Lets keyPressed receive Return, Escape and Tab when no text box has the focus.
    setWantsKeyboardFocus (true);
    // The panel below repaints every frame: draw this layer once and composite it.
    setBufferedToImage (true);
}

PresetMetaPlate::~PresetMetaPlate()
{
    // host is a weak reference, so it is null here if the host has already been deleted.
    if (auto* h = host.get())
        h->removeComponentListener (this);

    for (auto* box : { &nameBox, &descriptionBox, &tagBox })
        box->removeListener (this);
}

void PresetMetaPlate::attachTo (juce::Component& newHost)
{
    // Must run after the host has added the plate; componentBeingDeleted depends on this listener.
    host = &newHost;
    newHost.addComponentListener (this);
}

void PresetMetaPlate::componentBeingDeleted (juce::Component& component)
{
    // The plate is a child of the dying host, so it deletes itself now instead of posting a
    // message. Clearing host first stops the destructor from touching the host's listener list
    // again. No member may be used after the delete.
    component.removeComponentListener (this);
    host = nullptr;
    delete this;
}

//==================================================================================================
PresetMetaPlateModel::Measures PresetMetaPlate::measures()
{
    // The lambdas capture nothing, so the result is valid independently of any plate.
    return { [] (const juce::String& t) { return fonts::mixedWidth (t, chipFont()); },
             [] (const juce::String& t) { return fonts::mixedWidth (t, keyFont()); } };
}

PresetMetaPlateModel::Layout PresetMetaPlate::currentLayout() const
{
    // Rebuilt on every call, so it always reflects the current size, tags and entry state.
    return model.layout (getWidth(), getHeight(), tagEntryOpen, measures());
}

void PresetMetaPlate::resized()
{
    // Each name and description box sits 1px inside its well (nameField is x0+34, y0+81, 250 x
    // 30). tagBox instead follows the entry slot, which moves as chips are added or removed.
    const auto o = PresetMetaPlateModel::plateOrigin (getWidth(), getHeight());
    nameBox.setBounds (o.x + 35, o.y + 82, 248, 28);
    descriptionBox.setBounds (o.x + 35, o.y + 198, 410, 28);
    tagBox.setBounds (currentLayout().entry);
}

void PresetMetaPlate::relayout()
{
    // resized moves tagBox to the new entry slot before the repaint.
    resized();
    repaint();
}

//==================================================================================================
void PresetMetaPlate::save()
{
    // Taken before model.save because onSave runs inside that call. SaveStep::ignored (already
    // closing) falls through both branches below and does nothing.
    juce::Component::SafePointer<PresetMetaPlate> self (this);
    const auto step = model.save (nameBox.getText(), tagBox.getText(), descriptionBox.getText());

    // onSave may have deleted the host, and the plate with it.
    if (self == nullptr)
        return;

    if (step == PresetMetaPlateModel::SaveStep::focusName)
        nameBox.grabKeyboardFocus();
    else if (step == PresetMetaPlateModel::SaveStep::saved)
    {
        setVisible (false);
        // The lambda holds a SafePointer copy, so if the plate is deleted some other way first,
        // getComponent returns null and the delete does nothing.
        juce::MessageManager::callAsync ([self] { delete self.getComponent(); });
    }
}

void PresetMetaPlate::close()
{
    // model.close returns false after an earlier close or a successful save, so only one deletion
    // is ever posted.
    if (! model.close())
        return;

    setVisible (false);
    juce::Component::SafePointer<PresetMetaPlate> self (this);
    juce::MessageManager::callAsync ([self] { delete self.getComponent(); });
}

//==================================================================================================
void PresetMetaPlate::clearTagBox()
{
    // false sends no change message, so clearing cannot re-enter textEditorTextChanged.
    tagBox.setText ({}, false);   // also clears its undo history
    tagBox.repaint();
}

void PresetMetaPlate::commitTagEntry()
{
    // The box is cleared even when nothing is added (a duplicate, or over the length cap).
    // relayout follows because new chips push the entry slot right.
    model.commitTagEntry (tagBox.getText());
    clearTagBox();
    relayout();
}

void PresetMetaPlate::openTagEntry()
{
    tagEntryOpen = true;
    // relayout runs before setVisible so the box is already at the open 120px entry slot when it
    // appears.
    relayout();
    tagBox.setVisible (true);
    tagBox.grabKeyboardFocus();
}

void PresetMetaPlate::closeTagEntry()
{
    tagEntryOpen = false;
    tagBox.setVisible (false);
    relayout();
}

void PresetMetaPlate::takeSuggestion()
{
    // Fills the box with the suggestion and commits it as a tag. With no suggestion, nothing
    // changes.
    if (const auto suggestion = model.tagSuggestion (tagBox.getText()))
    {
        tagBox.setText (*suggestion, false);
        commitTagEntry();
    }
}

void PresetMetaPlate::textEditorTextChanged (juce::TextEditor& box)
{
    // Typing or pasting a comma commits at once. The model splits on commas, so pasting "synth,
    // pad" becomes two chips.
    if (&box == &tagBox && tagBox.getText().contains (","))
        commitTagEntry();

    // Repaints for every box because the completion hint depends on the tag text.
    repaint();
}

void PresetMetaPlate::textEditorReturnKeyPressed (juce::TextEditor& box)
{
    // In the tag box, Return commits when returnInTagBoxCommits allows it. Return anywhere else
    // saves the plate.
    if (&box == &tagBox && PresetMetaPlateModel::returnInTagBoxCommits (tagBox.getText()))
        commitTagEntry();
    else
        save();
}

void PresetMetaPlate::textEditorEscapeKeyPressed (juce::TextEditor& box)
{
    // In the tag box, Escape clears the box when escapeInTagBoxClears allows it. Otherwise it
    // closes the plate.
    if (&box == &tagBox && PresetMetaPlateModel::escapeInTagBoxClears (tagBox.getText()))
        clearTagBox();
    else
        close();
}

void PresetMetaPlate::textEditorFocusLost (juce::TextEditor& box)
{
    // Ignored once the model is closing, or when the entry is already shut.
    if (&box != &tagBox || model.isClosing() || ! tagEntryOpen)
        return;

    // Pending text may be committed before the entry closes, so clicking away from the box ends
    // the entry.
    if (PresetMetaPlateModel::returnInTagBoxCommits (tagBox.getText()))
        commitTagEntry();

    closeTagEntry();
}

//==================================================================================================
bool PresetMetaPlate::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Return, Escape and Tab act only without Shift, Ctrl or Alt.
    const auto plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());

    if (plain && key.isKeyCode (juce::KeyPress::returnKey))
        save();
    else if (plain && key.isKeyCode (juce::KeyPress::escapeKey))
        close();
    else if (plain && key.isKeyCode (juce::KeyPress::tabKey) && tagEntryOpen)
        takeSuggestion();

    return true;   // nothing passes through the plate to the editor
}

void PresetMetaPlate::mouseMove (const juce::MouseEvent& e)
{
    const auto code = PresetMetaPlateModel::hoverAt (currentLayout(), e.position, tagEntryOpen);

    // Repaints only when the hovered target changes, not on every mouse move.
    if (code != hover)
    {
        hover = code;
        repaint();
    }
}

void PresetMetaPlate::mouseDown (const juce::MouseEvent& e)
{
    using Press = PresetMetaPlateModel::Press;
    const auto [press, index] = PresetMetaPlateModel::pressAt (currentLayout(), e.position, tagEntryOpen);

    switch (press)
    {
        case Press::save:           save(); break;
        case Press::cancel:         close(); break;
        case Press::categoryMenu:   showCategoryMenu(); break;
        // Removing a chip shifts the indices of the chips after it, so the stale chip hover code
        // is reset.
        case Press::removeTag:      model.removeTag (index); hover = 0; relayout(); break;
        case Press::takeSuggestion: takeSuggestion(); break;
        case Press::openEntry:      openTagEntry(); break;
        case Press::nothing:        break;
    }
}

void PresetMetaPlate::showCategoryMenu()
{
    const auto& categories = model.options().categories;
    juce::PopupMenu menu;
    // The popup is asynchronous, so each item callback checks the SafePointer before touching the
    // model.
    menu.setLookAndFeel (&getLookAndFeel());
    juce::Component::SafePointer<PresetMetaPlate> self (this);

    // The current category is ticked. chooseCategory clamps the index anyway.
    for (int i = 0; i < categories.size(); ++i)
        menu.addItem (categories[i], true, i == model.categoryIndex(), [self, i]
        {
            if (self != nullptr)
            {
                self->model.chooseCategory (i);
                self->repaint();
            }
        });

    // localAreaToGlobal includes the plate's scale transform, so the menu lines up with the scaled
    // field.
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withParentComponent (this)
                            .withTargetScreenArea (localAreaToGlobal (currentLayout().categoryField))
                            .withMinimumWidth (148));
}

//==================================================================================================
void PresetMetaPlate::paint (juce::Graphics& g)
{
    const auto l = currentLayout();
    const auto bounds = getLocalBounds().toFloat();
    const auto x0 = (float) l.plate.getX(), y0 = (float) l.plate.getY();
    const auto plateArea = l.plate.toFloat();

    // The blurred backdrop covers the whole component and is then dimmed. Inside the plate's clip
    // it is drawn again without the dim, under the glass tints.
    if (backdrop.isValid())
        g.drawImage (backdrop, bounds, juce::RectanglePlacement::stretchToFit);
    g.fillAll (palette::deep.withAlpha (0.6f));

    juce::Path plate;
    plate.addRoundedRectangle (plateArea, 10.0f);
    gfx::drawDropShadow (g, plate, black.withAlpha (0.73f), 0.0f, 18.0f, 40.0f);

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (plate);

        if (backdrop.isValid())
            g.drawImage (backdrop, bounds, juce::RectanglePlacement::stretchToFit);

        // A vertical tint across the plate's 296px height.
        g.setGradientFill (juce::ColourGradient (palette::panel.withAlpha (0.72f), 0.0f, y0,
                                                 palette::deep.withAlpha (0.82f), 0.0f, y0 + 296.0f, false));
        g.fillRect (plateArea);
        // A sheen fading out diagonally from the plate's top-left corner.
        g.setGradientFill (juce::ColourGradient (white.withAlpha (0.1f), x0, y0, white.withAlpha (0.0f), x0 + 62.016f,
                                                 y0 + 105.7312f, false));
        g.fillRect (plateArea);

        g.setColour (white.withAlpha (0.015f));
        // 1px faint vertical lines every 3px across the 480px plate, 160 in all.
        for (float x = x0; x < x0 + 480.0f; x += 3.0f)
            g.fillRect (juce::Rectangle<float> (x, y0, 1.0f, 296.0f));
    }

    gfx::drawInnerShadow (g, plate, white.withAlpha (0.28f), 0.0f, 1.0f, 0.0f);
    g.setColour (white.withAlpha (0.12f));
    // 477 x 293 is the plate inset by 1.5px on each side; the darker outer rim below is inset by
    // 0.5px.
    g.drawRoundedRectangle (x0 + 1.5f, y0 + 1.5f, 477.0f, 293.0f, 9.0f, 1.0f);
    g.setColour (black.withAlpha (0.6f));
    g.drawRoundedRectangle (x0 + 0.5f, y0 + 0.5f, 479.0f, 295.0f, 10.0f, 1.0f);

    // One stud 17px in from each corner: 480 - 17 = 463, 296 - 17 = 279.
    for (auto [cx, cy] : { std::pair { 17.0f, 17.0f }, { 463.0f, 17.0f }, { 17.0f, 279.0f }, { 463.0f, 279.0f } })
        drawStud (g, x0 + cx, y0 + cy);

    gfx::drawTextAt (g, title.toUpperCase(), x0 + 34.0f, y0 + 24.0f, 18.0f, gfx::anchorLeft,
                     fonts::font (fonts::condensedBold, 15.0f, 0.16f), palette::text);

    // Transparent at both ends and brightest in the middle, across the same 412px span as the
    // wells.
    juce::ColourGradient divider (white.withAlpha (0.0f), x0 + 34.0f, 0.0f, white.withAlpha (0.0f), x0 + 446.0f, 0.0f, false);
    divider.addColour (0.5, white.withAlpha (0.22f));
    g.setGradientFill (divider);
    g.fillRect (juce::Rectangle<float> (x0 + 34.0f, y0 + 50.0f, 412.0f, 1.0f));

    const auto labelFont = fonts::font (fonts::condensedSemiBold, 9.0f, 0.3f);
    // The label x offsets line up with the fields: 34 for nameField, tagsRow and descriptionField,
    // 298 for categoryField.
    for (auto [text, dx, dy] : { std::tuple { "NAME", 34.0f, 64.0f }, { "CATEGORY", 298.0f, 64.0f },
                                 { "TAGS", 34.0f, 122.0f }, { "DESCRIPTION", 34.0f, 180.0f } })
        gfx::drawTextAt (g, text, x0 + dx, y0 + dy, 12.0f, gfx::anchorLeft, labelFont, palette::steel);

    // Passing true also counts focus held by a child of the box.
    const auto hasFocus = [] (juce::Component& c) { return c.hasKeyboardFocus (true); };
    drawWell (g, l.nameField.toFloat(), model.isNameEditable() && hasFocus (nameBox));
    // Hover code 4 is the category field, as returned by hoverAt.
    drawWell (g, l.categoryField.toFloat(), hover == 4);
    drawWell (g, l.tagsRow.toFloat(), hasFocus (tagBox));
    drawWell (g, l.descriptionField.toFloat(), hasFocus (descriptionBox));

    const auto category = l.categoryField.toFloat();
    gfx::drawTextAt (g, model.categoryText(), category.getX() + 10.0f, category.getY(), category.getHeight(),
                     gfx::anchorLeft, fonts::font (fonts::condensedBold, 15.0f, 0.02f), palette::text);
    // A glyph centred 12px in from the field's right edge.
    gfx::drawTextAt (g, juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xbe")), category.getRight() - 12.0f,
                     category.getY(), category.getHeight(), gfx::anchorCentre, fonts::font (fonts::regular, 13.0f, 0.0f),
                     palette::cream);

    // Tag chips.
    const auto chip = chipFont();
    const auto cross = fonts::font (fonts::regular, 12.0f, 0.0f);
    const auto& tags = model.tags();

    // l.chips can be shorter than tags. The layout places chips in order and stops at the first
    // one that doesn't fit, so chip i always shows tags[i]. Chip hover codes start at 10.
    for (size_t i = 0; i < l.chips.size(); ++i)
    {
        const auto r = l.chips[i].toFloat();
        const auto hovered = hover == 10 + (int) i;
        g.setColour (alpha (black, 76));
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (white.withAlpha (hovered ? 0.24f : 0.12f));
        // std::max keeps the inset outline from getting a negative size.
        g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, std::max (0.0f, r.getWidth() - 1.0f),
                                std::max (0.0f, r.getHeight() - 1.0f), 4.0f, 1.0f);
        gfx::drawTextAt (g, tags[(int) i].toUpperCase(), r.getX() + 8.0f, r.getY(), r.getHeight(), gfx::anchorLeft, chip,
                         palette::silver);

        const auto times = juce::String (juce::CharPointer_UTF8 ("\xc3\x97"));
        // The layout adds 26 to each chip's text width: 8px of left padding plus room for this
        // mark, centred 9px in from the chip's right edge.
        gfx::drawTextAt (g, times, r.getRight() - 9.0f, r.getY(), r.getHeight(), gfx::anchorCentre, cross,
                         hovered ? palette::cream : palette::steel);
    }

    if (l.overflow)
    {
        // Centres "+N" within the 34px overflow slot.
        const auto text = "+" + juce::String (l.hiddenTags);
        const auto tw = fonts::mixedWidth (text, chip) + 4.0f;
        gfx::drawTextAt (g, text, (float) l.overflow->getCentreX() - tw / 2.0f, (float) l.overflow->getY(), 20.0f,
                         gfx::anchorLeft, chip, palette::steel);
    }

    const auto v = l.entry.toFloat();
    const juce::Rectangle<float> inset (v.getX() + 0.5f, v.getY() + 0.5f, std::max (0.0f, v.getWidth() - 1.0f),
                                        std::max (0.0f, v.getHeight() - 1.0f));

    if (tagEntryOpen)
    {
        g.setColour (alpha (black, 76));
        g.fillRoundedRectangle (v, 4.0f);
        g.setColour (alpha (palette::accent, 115));
        g.drawRoundedRectangle (inset, 4.0f, 1.0f);

        // The hint is drawn only when a suggestion exists and some head of it fits in the room
        // completionHint computes.
        if (const auto suggestion = model.tagSuggestion (tagBox.getText()))
            if (const auto hint = PresetMetaPlateModel::completionHint (l, tagBox.getText(), *suggestion, measures()))
            {
                // Clipped to the well as well, so no glyph's overhang spills over its edge.
                juce::Graphics::ScopedSaveState state (g);
                // tagsRow trimmed by 5px is the same right limit completionHint measures against.
                g.reduceClipRegion (l.tagsRow.withTrimmedRight (5));
                gfx::drawTextAt (g, hint->text, (float) hint->area.getX(), v.getY(), v.getHeight(), gfx::anchorLeft,
                                 chip, palette::steel);
            }
    }
    else
    {
        juce::Path outline, dashes;
        outline.addRoundedRectangle (inset, 4.0f);
        // A dashed outline of 3px on and 2px off marks the closed entry slot. Hover code 3
        // brightens it.
        const float lengths[] = { 3.0f, 2.0f };
        juce::PathStrokeType (1.0f).createDashedStroke (dashes, outline, lengths, 2);
        g.setColour (white.withAlpha (hover == 3 ? 0.35f : 0.2f));
        g.fillPath (dashes);

        const juce::String add ("+ ADD TAG");
        const auto tw = fonts::mixedWidth (add, chip);
        gfx::drawTextAt (g, add, v.getCentreX() - (tw + 4.0f) / 2.0f, v.getY(), v.getHeight(), gfx::anchorLeft, chip,
                         hover == 3 ? palette::silver : palette::steel);
    }

    // Hover codes 2 and 1 are cancel and save, as returned by hoverAt.
    drawKey (g, l.cancelKey.toFloat(), "CANCEL", hover == 2, false);
    drawKey (g, l.saveKey.toFloat(), "SAVE", hover == 1, true);
}

//==================================================================================================
PresetMetaPlate* showPresetMetaPlate (juce::Component& host, const juce::String& title, bool nameEditable,
                                      const PresetMetaPlate::Values& values, PresetMetaPlate::Options options,
                                      std::function<void (const PresetMetaPlate::Values&)> onSave, float scale)
{
    juce::Image backdrop;

    // A host with no size gives an invalid backdrop, and paint then skips it.
    if (host.getWidth() > 0 && host.getHeight() > 0)
    {
        // The snapshot is taken at half scale and converted to a software ARGB image, so the
        // convolution can read and write its pixels. paint stretches the result back over the full
        // bounds.
        const auto source = juce::SoftwareImageType().convert (
            host.createComponentSnapshot (host.getLocalBounds(), true, 0.5f).convertedToFormat (juce::Image::ARGB));
        backdrop = juce::Image (juce::Image::ARGB, source.getWidth(), source.getHeight(), true,
                                juce::SoftwareImageType());
        juce::ImageConvolutionKernel kernel (13);
        kernel.createGaussianBlur (6.0f);
        kernel.applyToImage (backdrop, source, backdrop.getBounds());
    }

    auto* plate = new PresetMetaPlate (backdrop, title, nameEditable, values, std::move (options), std::move (onSave));
    // A scale of zero or less falls back to 1. For example, a 960 x 600 host at scale 1.5 gives a
    // 640 x 400 plate that the transform draws back at 960 x 600.
    const auto s = scale > 0.0f ? scale : 1.0f;
    plate->setBounds (0, 0, juce::roundToInt (host.getWidth() / s), juce::roundToInt (host.getHeight() / s));
    plate->setTransform (juce::AffineTransform::scale (s));
    host.addAndMakeVisible (plate);
    plate->attachTo (host);
    // The plate takes the focus only if it is already on screen.
    plate->toFront (plate->isShowing());

    if (nameEditable)
        plate->getNameBox().selectAll();

    if (plate->isShowing())
        (nameEditable ? plate->getNameBox() : plate->getDescriptionBox()).grabKeyboardFocus();

    return plate;
}
} // namespace orvu
