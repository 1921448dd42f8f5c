/*
 * Draws the preset browser card and connects its children to the PresetBrowserModel that holds all
 * list state and actions. Paint, resized and every mouse handler build a fresh PresetBrowserLayout
 * from the current size, so drawing and hit testing always agree on the geometry. The keys and
 * search field call into the model. The model calls back through onChange, onRenameRequest and
 * onRemoveRequest, which the constructor sets and the destructor clears. The dialogs and the row
 * menu act only while the browser still exists, because a load or close can delete it from inside
 * its own callbacks.
 */
#include "kit/PresetBrowser.h"

#include "kit/ChromeText.h"
#include "kit/Dialogs.h"
#include "kit/Fonts.h"
#include "kit/Gfx.h"
#include "kit/Palette.h"

namespace orvu
{
namespace
{
// Short alias for the translucent white used by the highlights, rules and outlines below.
const juce::Colour white = juce::Colours::white;

// Reads the bytes as UTF-8, so the non-ASCII literals in this file become single characters.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

/** One line in a box in a colour; symbols the face lacks are drawn in the symbol font. */
void drawLine (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<float> box,
               juce::Justification justification, bool ellipsis, juce::Colour colour)
{
    // Callers clamp their widths with std::max, so a column squeezed to zero width ends here and
    // nothing is drawn.
    if (text.isEmpty() || box.isEmpty())
        return;

    g.setColour (colour);
    chrome::drawLine (g, text, font, box, justification, ellipsis);
}

// Chip widths are measured through the kit's font helper, which keeps sizing in the same place as
// the drawing helpers.
float textWidth (const juce::String& text, const juce::Font& font)
{
    return fonts::mixedWidth (text, font);
}
} // namespace

//==================================================================================================
PresetBrowser::PresetBrowser (Callbacks callbacks)
    : model (std::move (callbacks))
{
    gfx::styleTextField (searchField, {}, true);
    searchField.applyFontToAllText (fonts::font (fonts::condensedSemiBold, 17.0f, 0.02f), true);
    // The placeholder is drawn in a dimmed steel, so it reads as a hint rather than as typed text.
    searchField.setTextToShowWhenEmpty ("Search presets, tags, descriptions...", palette::steel.withAlpha (0.75f));
    // Paired with removeListener in the destructor; edits and Escape reach the model through the
    // two TextEditor callbacks.
    searchField.addListener (this);
    addAndMakeVisible (searchField);

    // Separator placed between a key's name and its tip in the tooltip, e.g. "LOAD", the
    // separator, then "Load the selected preset...".
    const auto dot = utf8 (" \xc2\xb7 ");
    // Holds a reference to the key, so the loop below configures the member buttons themselves and
    // not copies.
    struct KeySetup
    {
        GlassButton& key;
        const char* name;
        const char* tip;
    };

    for (const auto& k : { KeySetup { factoryKey, "FACTORY", "Show the factory presets." },
                           KeySetup { userKey, "USER", "Show your own presets." },
                           KeySetup { deleteKey, "DELETE", "Move the selected user preset to the recycle bin." },
                           KeySetup { saveAsKey, "SAVE AS", "Save the current settings as a new user preset." },
                           KeySetup { loadKey, "LOAD", "Load the selected preset and close the list." },
                           KeySetup { keepOpenKey, "KEEP OPEN",
                                      "On: a click loads the preset and the list stays open, the arrow keys load as "
                                      "you go. Off: a click loads it and closes the list." } })
    {
        k.key.setTooltip (juce::String (k.name) + dot + k.tip);
        // Added hidden: the next loop shows five keys, and KEEP OPEN is shown only when the model
        // offers it.
        addChildComponent (k.key);
    }

    loadKey.primary = true;

    for (auto* key : { &factoryKey, &userKey, &deleteKey, &saveAsKey, &loadKey })
        key->setVisible (true);

    // Any of these may end with the browser deleted (close, load): nothing may follow the call.
    factoryKey.onClick = [this] { model.clickFactoryKey(); };
    // Each lambda hands the click to the model, which decides what it means for the current
    // selection and source.
    userKey.onClick = [this] { model.clickUserKey(); };
    deleteKey.onClick = [this] { model.clickDelete(); };
    saveAsKey.onClick = [this] { model.clickSaveAs(); };
    loadKey.onClick = [this] { model.loadAndClose(); };
    // After toggling, the lit state is read back from the model rather than flipped locally, so
    // the key always shows the model's value.
    keepOpenKey.onClick = [this]
    {
        model.clickKeepOpen();
        keepOpenKey.lit = model.keepOpen();
        keepOpenKey.repaint();
    };

    // Initial state, before any click.
    keepOpenKey.lit = model.keepOpen();
    // Hidden keys still get bounds in resized, but they take no clicks and are not drawn.
    keepOpenKey.setVisible (model.hasKeepOpenKey());

    // Any change in the model's state re-syncs the keys and repaints the whole card.
    model.onChange = [this] { updateKeys(); };
    // The model asks for confirmation through these hooks, and the browser answers with its own
    // dialogs.
    model.onRenameRequest = [this] (const Item& item) { rename (item); };
    model.onRemoveRequest = [this] (const Item& item) { remove (item); };

    // Needed so keyPressed below receives the arrow and other keys that the model handles.
    setWantsKeyboardFocus (true);
    updateKeys();   // the model read everything when it was built; one catalogue read per opening
}

// The model is declared first, so it is destroyed last. Clearing its hooks stops it calling back
// into a browser whose other children are already gone.
PresetBrowser::~PresetBrowser()
{
    searchField.removeListener (this);
    model.onChange = nullptr;
    model.onRenameRequest = nullptr;
    model.onRemoveRequest = nullptr;
}

// A cheap value rebuilt on each call, so it always matches the current size and the model's two
// column and key flags.
PresetBrowserLayout PresetBrowser::layout() const
{
    return { (float) getWidth(), (float) getHeight(), model.hasChipColumn(), model.hasKeepOpenKey() };
}

// lit is a plain field on GlassButton, so the two toggle keys are repainted by hand. The card is
// repainted because the selection or counts may also have changed.
void PresetBrowser::updateKeys()
{
    factoryKey.lit = model.showFactory();
    userKey.lit = model.showUser();
    deleteKey.setEnabled (model.deleteEnabled());
    loadKey.setEnabled (model.loadEnabled());
    factoryKey.repaint();
    userKey.repaint();
    repaint();
}

//==================================================================================================
void PresetBrowser::resized()
{
    // Every child, including hidden KEEP OPEN, takes its rounded bounds from the layout table.
    const auto l = layout();

    for (auto [child, area] : { std::pair<juce::Component*, juce::Rectangle<float>> { &searchField, l.searchField },
                                { &factoryKey, l.factoryKey }, { &userKey, l.userKey }, { &deleteKey, l.deleteKey },
                                { &saveAsKey, l.saveAsKey }, { &loadKey, l.loadKey },
                                { &keepOpenKey, l.keepOpenKeyBounds } })
        child->setBounds (area.toNearestInt());

    // Tells the model the new height once the children are placed.
    model.laidOut ((float) getHeight());
}

void PresetBrowser::paint (juce::Graphics& g)
{
    const auto l = layout();
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Inset 18 px at each side, from y 98 down to 70 px above the bottom. At 1330 x 560 that gives
    // 18, 98, 1294, 392.
    const juce::Rectangle<float> card (18.0f, 98.0f, w - 36.0f, h - 168.0f);

    // The card over the overlay's blurred backdrop.
    g.setColour (palette::deep.withAlpha (0.76f));
    g.fillRoundedRectangle (card, 8.0f);
    // Sheen laid over the fill that fades out over the card's top 120 px (y 98 to 218).
    g.setGradientFill (juce::ColourGradient (white.withAlpha (0.04f), 0.0f, 98.0f, white.withAlpha (0.0f), 0.0f, 218.0f, false));
    g.fillRoundedRectangle (card, 8.0f);
    g.setColour (white.withAlpha (0.08f));
    // Half-pixel offsets put the 1 px stroke on whole pixels; std::max keeps the size non-negative
    // when the card is tiny.
    g.drawRoundedRectangle ({ 18.5f, 98.5f, std::max (0.0f, w - 37.0f), std::max (0.0f, h - 169.0f) }, 8.0f, 1.0f);
    g.setColour (white.withAlpha (0.1f));
    // Highlight along the card's top edge, inset 8 px from each rounded corner.
    g.fillRect (juce::Rectangle<float> (26.0f, 98.5f, w - 52.0f, 1.0f));

    drawLine (g, "PRESETS", fonts::font (fonts::condensedBold, 16.0f, 0.3f), { 28.0f, 22.0f, 300.0f, 22.0f },
              juce::Justification::centredLeft, false, palette::steel);

    // Search plate and magnifier.
    const auto field = searchField.getBounds().toFloat();
    // The parent draws the frame under the field's bounds, so the field itself stays flat.
    gfx::drawPlateFrame (g, field);
    {
        // The magnifier's lens centre sits 17 px in from the field's left edge and 1 px above its
        // middle. The handle runs out along the diagonal.
        const auto cx = field.getX() + 17.0f, cy = field.getY() + field.getHeight() / 2.0f - 1.0f;
        g.setColour (palette::slate);
        g.drawEllipse (cx - 6.0f, cy - 6.0f, 12.0f, 12.0f, 1.6f);
        g.drawLine (cx + 4.3f, cy + 4.3f, cx + 8.5f, cy + 8.5f, 1.8f);
    }

    // Sections with their counts.
    const auto& sections = model.sectionList();
    const auto sectionFont = fonts::font (fonts::condensedSemiBold, 18.0f, 0.03f);
    const auto countFont = fonts::font (fonts::condensedSemiBold, 16.0f, 0.0f);

    for (int i = 0; i < sections.size(); ++i)
    {
        // Same 108 + 31 i rows as PresetBrowserLayout::sectionBounds, so the highlights and the
        // hit tests line up; section 2 sits at y 170.
        const auto y = 108.0f + 31.0f * (float) i;
        // The current section is matched by its name, not by its index.
        const auto current = sections[i] == model.currentSection();

        // The current section takes the stronger fill even while it is hovered.
        if (current || i == model.hoverSection())
        {
            g.setColour (white.withAlpha (current ? 0.14f : 0.08f));
            g.fillRoundedRectangle (l.sectionBounds (i), 6.0f);
        }

        // The name starts 12 px inside the 28 to 238 highlight box. The count is right-aligned in
        // the same row and ends at x 226.
        drawLine (g, sections[i], sectionFont, { 40.0f, y, 198.0f, 29.0f }, juce::Justification::centredLeft, false,
                  current ? palette::text : palette::text.withAlpha (0.92f));
        drawLine (g, juce::String (model.sectionCount (sections[i])), countFont, { 28.0f, y, 198.0f, 29.0f },
                  juce::Justification::centredRight, false, palette::steel.withAlpha (0.8f));
    }

    g.setColour (white.withAlpha (0.08f));
    // Divider between the sections and the list; it is h - 180 high, matching listBounds.
    g.fillRect (juce::Rectangle<float> (250.0f, 108.0f, 1.0f, h - 180.0f));

    // Column headers and their rule.
    const auto headerFont = fonts::font (fonts::condensedBold, 14.0f, 0.2f);
    const auto headerColour = palette::steel.withAlpha (0.85f);
    // Headers truncate with an ellipsis, and a negative width from a narrow card is clamped to
    // zero.
    const auto header = [&] (const juce::String& text, float x, float width)
    {
        drawLine (g, text, headerFont, { x, 108.0f, std::max (0.0f, width), 26.0f }, juce::Justification::centredLeft,
                  true, headerColour);
    };

    // NAME starts 4 px right of the name column (296 = list left 262 plus star width 34), and its
    // width is cut by the same 4 px, so it ends on the column's right edge.
    header ("NAME", 300.0f, l.nameColumn().width - 4.0f);
    header ("CATEGORY", l.categoryColumn().x, l.categoryColumn().width);
    // The chip header exists only when the layout has a chip column; its title comes from the
    // product's Callbacks record.
    if (l.chipColumn)
        header (model.callbacks().chipColumnTitle, l.chipColumnBounds().x, l.chipColumnBounds().width);
    header ("SETTINGS", l.settingsColumn().x, l.settingsColumn().width);

    g.setColour (white.withAlpha (0.08f));
    // Rule under the headers at y 136, as wide as the list.
    g.fillRect (juce::Rectangle<float> (262.0f, 136.0f, l.listWidth(), 1.0f));

    const auto rows = model.visibleRows();
    paintRows (g, l, rows);

    g.setColour (white.withAlpha (0.08f));
    // Rule above the footer band, which takes the card's bottom 68 px.
    g.fillRect (juce::Rectangle<float> (28.0f, h - 68.0f, w - 56.0f, 1.0f));
    paintFooter (g, l);
}

void PresetBrowser::paintRows (juce::Graphics& g, const PresetBrowserLayout& l, const std::vector<Item>& rows)
{
    // Rows are drawn as a window of up to slots entries, starting at the model's first visible
    // row.
    const auto count = (int) rows.size();
    const auto first = model.firstRow();
    const auto slots = l.visibleRowCount();

    // With no rows, the model's message is centred where the list would be, and no scroll thumb is
    // drawn.
    if (count == 0)
    {
        drawLine (g, model.emptyListText(), fonts::font (fonts::condensedSemiBold, 17.0f, 0.0f),
                  { 262.0f, 140.0f, l.listWidth(), 80.0f }, juce::Justification::centred, false, palette::steel);
        return;
    }

    const auto starFont = fonts::font (fonts::condensedBold, 19.0f, 0.0f);
    const auto nameFont = fonts::font (fonts::condensedSemiBold, 19.0f, 0.02f);
    const auto smallFont = fonts::font (fonts::condensedSemiBold, 17.0f, 0.03f);
    const auto chipFont = fonts::font (fonts::condensedBold, 12.5f, 0.12f);
    const auto& record = model.callbacks();

    // Both limits apply. With 25 rows, first row 20 and 8 slots, only slots 0 to 4 are drawn.
    for (int m = 0; m < slots && first + m < count; ++m)
    {
        const auto& row = rows[(size_t) (first + m)];
        // Same 140 + 40 m rows as PresetBrowserLayout::rowBounds; each row is 38 high, leaving a 2
        // px gap.
        const auto y = 140.0f + 40.0f * (float) m;

        // The selection is matched by item key, so the highlight does not depend on the row's
        // position in the window.
        if (row.key() == model.selectedKey())
        {
            g.setColour (accent().withAlpha (0.3f));
            g.fillRoundedRectangle (l.rowBounds (m), 6.0f);
            g.setColour (accent().withAlpha (0.85f));
            // Accent outline inset half a pixel, 37 px high inside the 38 px row.
            g.drawRoundedRectangle ({ 262.5f, y + 0.5f, std::max (0.0f, l.listWidth() - 1.0f), 37.0f }, 6.0f, 1.0f);
        }
        else if (m == model.hoverRow())
        {
            g.setColour (white.withAlpha (0.09f));
            g.fillRoundedRectangle (l.rowBounds (m), 6.0f);
        }

        const auto favourite = model.isFavourite (row);
        drawLine (g, utf8 (favourite ? "\xe2\x98\x85" : "\xe2\x98\x86"), starFont, l.starCell (m),
                  juce::Justification::centred, false, favourite ? palette::accent : palette::slate.withAlpha (0.8f));

        // Hidden presets are listed at half alpha rather than left out.
        drawLine (g, row.name, nameFont, { 300.0f, y, std::max (0.0f, l.nameColumn().width - 4.0f), 38.0f },
                  juce::Justification::centredLeft, true, row.hidden ? palette::text.withAlpha (0.5f) : palette::text);

        const auto category = l.categoryColumn();
        drawLine (g, row.category, smallFont, { category.x, y, category.width, 38.0f }, juce::Justification::centredLeft,
                  true, palette::silver);

        if (l.chipColumn && row.chip.isNotEmpty())
        {
            // chipLook is optional in the Callbacks record; without it every chip gets a
            // translucent white fill with the normal text colour.
            const auto look = record.chipLook != nullptr ? record.chipLook (row)
                                                         : ChipLook { white.withAlpha (0.12f), palette::text };
            const auto column = l.chipColumnBounds();
            // The chip width is text width plus 14 px of padding, capped at the column width less
            // 4. Text 40 px wide in a 100 px column gives 54; in a 30 px column it gives 26.
            const juce::Rectangle<float> chip (column.x, y + 9.0f,
                                               std::min (column.width - 4.0f, textWidth (row.chip, chipFont) + 14.0f), 20.0f);

            // A column of 4 px or less leaves no room, and the chip is skipped.
            if (chip.getWidth() > 0.0f)
            {
                g.setColour (look.fill);
                g.fillRoundedRectangle (chip, 4.0f);
                drawLine (g, row.chip, chipFont, chip, juce::Justification::centred, false, look.text);
            }
        }

        const auto settings = l.settingsColumn();
        // The summary stops 8 px short of the column end, which keeps it clear of the scroll
        // thumb.
        drawLine (g, row.summary, smallFont, { settings.x, y, std::max (0.0f, settings.width - 8.0f), 38.0f },
                  juce::Justification::centredLeft, true, palette::silver.withAlpha (0.9f));
    }

    // Present only when there are more rows than slots.
    if (const auto thumb = l.scrollThumb (count, first))
    {
        g.setColour (white.withAlpha (0.18f));
        g.fillRoundedRectangle (*thumb, 1.5f);
    }
}

void PresetBrowser::paintFooter (juce::Graphics& g, const PresetBrowserLayout& l)
{
    const auto h = (float) getHeight();
    const auto width = l.footerWidth();
    // The footer either describes the selected item (description above, tag line below) or shows
    // the list counts centred in the band. Its width comes from footerWidth, so the text stops
    // before the bottom keys.
    const auto footer = model.footer();

    if (footer.describesSelection)
    {
        drawLine (g, footer.description, fonts::font (fonts::condensedSemiBold, 16.0f, 0.03f),
                  { 28.0f, h - 66.0f, width, 34.0f }, juce::Justification::bottomLeft, true,
                  palette::text.withAlpha (0.85f));
        drawLine (g, footer.tagLine, fonts::font (fonts::condensedSemiBold, 14.0f, 0.04f),
                  { 28.0f, h - 34.0f, width, 34.0f }, juce::Justification::topLeft, true, palette::steel);
    }
    else
    {
        drawLine (g, footer.counts, fonts::font (fonts::condensedSemiBold, 16.0f, 0.03f),
                  { 28.0f, h - 68.0f, width, 68.0f }, juce::Justification::centredLeft, true, palette::steel);
    }
}

//==================================================================================================
void PresetBrowser::mouseMove (const juce::MouseEvent& e)
{
    // Hit testing is done by the model against a fresh layout; the model decides what to repaint.
    model.mouseMove (layout(), e.position);
}

void PresetBrowser::mouseExit (const juce::MouseEvent&)
{
    // Lets the model drop its hover state once the pointer leaves.
    model.mouseExit();
}

void PresetBrowser::mouseDown (const juce::MouseEvent& e)
{
    // A left click may load and close, deleting this browser: nothing may touch it afterwards.
    if (const auto item = model.mouseDown (layout(), e.position, e.mods.isRightButtonDown()))
        showRowMenu (*item, e.getScreenPosition());
}

void PresetBrowser::mouseDoubleClick (const juce::MouseEvent& e)
{
    model.mouseDoubleClick (layout(), e.position, e.mods.isRightButtonDown());
}

// Only the vertical wheel delta is used.
void PresetBrowser::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    model.wheel (wheel.deltaY);
}

bool PresetBrowser::keyPressed (const juce::KeyPress& key)
{
    // Returns the model's verdict, so keys it does not handle pass on to the parent components.
    return model.keyPressed (key);
}

juce::String PresetBrowser::getTooltip()
{
    // The tooltip is that of the hovered slot, so it changes as the pointer moves over the rows.
    return model.tooltipForSlot (model.hoverRow());
}

void PresetBrowser::textEditorTextChanged (juce::TextEditor& editor)
{
    // Each edit passes the whole field text to the model.
    model.setSearchText (editor.getText());
}

void PresetBrowser::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    model.escape();
}

//==================================================================================================
void PresetBrowser::showRowMenu (const Item& item, juce::Point<int> screenPosition)
{
    // The model builds the menu items and their actions; the browser only gives the menu its look
    // and its position.
    auto menu = model.rowMenu (item);
    menu.setLookAndFeel (&getLookAndFeel());

    // The framework keeps a menu open when its browser goes; the deletion check drops a row chosen
    // afterwards (and the model's own actions hold only a weak reference). The target component
    // gives the menu its scale (without one it is drawn at 100 % whatever the UI size): what the
    // overlay covers, as for the dialogs, since the overlay shrinks the browser card to fit.
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (&GlassOverlay::coveredBy (*this))
                            .withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 })
                            .withDeletionCheck (*this));
}

void PresetBrowser::remove (const Item& item)
{
    // The alert is placed over what the overlay covers, the same target the row menu uses.
    auto* window = makeAlertWindow (&GlassOverlay::coveredBy (*this), &getLookAndFeel(), "Delete preset",
                                    "Move \"" + item.name + "\" to the recycle bin?");
    // Result 1 means delete; Cancel returns 0 and is also bound to Escape.
    window->addButton ("Delete", 1);
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The lambda copies the item and holds only a SafePointer to the browser, so an answer given
    // after the browser is deleted does nothing.
    juce::Component::SafePointer<PresetBrowser> self (this);
    showAlert (window, juce::ModalCallbackFunction::create ([self, item] (int result)
    {
        if (result == 1 && self != nullptr)
            self->model.removeConfirmed (item);
    }));
}

void PresetBrowser::rename (const Item& item)
{
    // The name field is pre-filled with the current name. Return confirms and Escape cancels.
    auto* window = makeAlertWindow (&GlassOverlay::coveredBy (*this), &getLookAndFeel(), "Rename preset", "New name:");
    addTextField (*window, "name", item.name);
    window->addButton ("Rename", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The window deletes itself after this callback has run, so it may read the field here.
    juce::Component::SafePointer<PresetBrowser> self (this);
    juce::Component::SafePointer<juce::AlertWindow> dialog (window);
    showAlert (window, juce::ModalCallbackFunction::create ([self, dialog, item] (int result)
    {
        if (result != 1 || self == nullptr || dialog == nullptr)
            return;

        // The text is trimmed before the model sees it; a missing field ends the flow without a
        // call.
        if (auto* field = findTextField (*dialog, "name"))
            self->model.renameConfirmed (item, field->getText().trim());
    }));
}
} // namespace orvu
