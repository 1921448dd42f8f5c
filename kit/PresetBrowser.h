#pragma once

#include "kit/GlassOverlay.h"
#include "kit/PresetBrowserLayout.h"
#include "kit/PresetBrowserModel.h"
#include "kit/TextField.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvu
{
/** The kit's preset list card: sections, a search field, the rows with favourite stars, a chip
    column and a settings column, a footer that describes the selection, and the keys FACTORY, USER,
    DELETE, SAVE AS..., LOAD and KEEP OPEN. What it lists and does is its model's (PresetBrowserModel,
    over the product's Callbacks record); this class draws it, places the children, forwards the mouse,
    keys and search text, and shows the row menu and the rename and delete dialogs.

    The owner shows it in a GlassOverlay at 1330 x 560 (any size works) and gives it the keyboard
    focus. It may be deleted from inside any of its own callbacks (close, load). Message thread only.
*/
class PresetBrowser : public juce::Component,
                      public juce::TooltipClient,
                      private juce::TextEditor::Listener
{
public:
    using Item = PresetBrowserModel::Item;
    using ChipLook = PresetBrowserModel::ChipLook;
    using Callbacks = PresetBrowserModel::Callbacks;

    explicit PresetBrowser (Callbacks callbacks);
    ~PresetBrowser() override;

    /** Re-reads everything from the record (after changes made outside the browser). */
    void refresh() { model.refresh(); }

    /** The menu of one row (what a right click shows). */
    juce::PopupMenu rowMenu (const Item& item) { return model.rowMenu (item); }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    juce::String getTooltip() override;

    /** The layout for the current size. */
    PresetBrowserLayout layout() const;

    // For the owner's tests and tools.
    const PresetBrowserModel& getModel() const noexcept { return model; }
    PresetBrowserModel& getModel() noexcept { return model; }
    juce::TextEditor& getSearchField() noexcept { return searchField; }
    GlassButton& getFactoryKey() noexcept { return factoryKey; }
    GlassButton& getUserKey() noexcept { return userKey; }
    GlassButton& getDeleteKey() noexcept { return deleteKey; }
    GlassButton& getSaveAsKey() noexcept { return saveAsKey; }
    GlassButton& getLoadKey() noexcept { return loadKey; }
    GlassButton& getKeepOpenKey() noexcept { return keepOpenKey; }

    /** The two dialog flows: asynchronous alert windows whose answer acts only while the browser lives. */
    void rename (const Item& item);
    void remove (const Item& item);

    /** Shows a row's menu at a screen position; a row chosen after the browser has gone does nothing. */
    void showRowMenu (const Item& item, juce::Point<int> screenPosition);

private:
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void updateKeys();
    void paintRows (juce::Graphics&, const PresetBrowserLayout&, const std::vector<Item>& rows);
    void paintFooter (juce::Graphics&, const PresetBrowserLayout&);

    PresetBrowserModel model;
    TextField searchField;
    GlassButton factoryKey { "FACTORY" }, userKey { "USER" }, deleteKey { "DELETE" }, saveAsKey { "SAVE AS..." },
        loadKey { "LOAD" }, keepOpenKey { "KEEP OPEN" };

    JUCE_DECLARE_NON_COPYABLE (PresetBrowser)
};
} // namespace orvu
