#pragma once

#include "kit/PresetMetaPlateModel.h"
#include "kit/TextField.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvu
{
/** The card for a preset's name, category, tags and description: a 480 x 296 glass plate over a
    blurred snapshot of its host, with a name field, a category menu, tag chips with an entry box and
    completion, a description field and the keys CANCEL and SAVE. What it decides is its model's
    (PresetMetaPlateModel); this class draws, places the three text boxes and forwards keys and mouse.

    Open it with showPresetMetaPlate: it owns itself, closes by hiding and deleting itself through a
    posted message, and deletes itself at once when its host goes. Message thread only.
*/
class PresetMetaPlate : public juce::Component,
                        public juce::TextEditor::Listener,
                        public juce::ComponentListener
{
public:
    using Values = PresetMetaPlateModel::Values;
    using Options = PresetMetaPlateModel::Options;

    static juce::StringArray splitTags (const juce::String& text) { return PresetMetaPlateModel::splitTags (text); }

    /** A text box that repaints the plate when it gains or loses the focus (the plate draws its ring). */
    class Box : public TextField
    {
    public:
        void focusGained (FocusChangeType) override;
        void focusLost (FocusChangeType) override;
    };

    PresetMetaPlate (juce::Image backdrop, const juce::String& title, bool nameEditable, const Values& values,
                     Options options, std::function<void (const Values&)> onSave);
    ~PresetMetaPlate() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void componentBeingDeleted (juce::Component&) override;

    /** Covers the host (weakly held) and listens for its deletion. */
    void attachTo (juce::Component& host);

    /** SAVE: collects the values and calls onSave at most once, then closes; an empty editable name
        keeps the plate open and focuses the name. */
    void save();
    /** Hides the plate and deletes it through a posted message; only the first call counts. */
    void close();

    /** The layout for the current size and entry state. */
    PresetMetaPlateModel::Layout currentLayout() const;
    static PresetMetaPlateModel::Measures measures();

    // For tests and tools.
    const PresetMetaPlateModel& getModel() const noexcept { return model; }
    Box& getNameBox() noexcept { return nameBox; }
    Box& getDescriptionBox() noexcept { return descriptionBox; }
    Box& getTagBox() noexcept { return tagBox; }
    bool isTagEntryOpen() const noexcept { return tagEntryOpen; }
    int getHover() const noexcept { return hover; }
    const juce::Image& getBackdrop() const noexcept { return backdrop; }
    void showCategoryMenu();

private:
    void commitTagEntry();
    void openTagEntry();
    void closeTagEntry();
    void takeSuggestion();
    void clearTagBox();
    void relayout();

    juce::WeakReference<juce::Component> host;
    juce::Image backdrop;
    juce::String title;
    PresetMetaPlateModel model;
    Box nameBox, descriptionBox, tagBox;
    bool tagEntryOpen = false;
    int hover = 0;

    JUCE_DECLARE_NON_COPYABLE (PresetMetaPlate)
};

/** Opens a plate over the host (a blurred half-size snapshot of it behind the plate) at the editor's
    UI scale and returns it; the plate owns itself. onSave gets the values at most once, just before
    the plate closes; nothing is reported on cancel.
*/
PresetMetaPlate* showPresetMetaPlate (juce::Component& host, const juce::String& title, bool nameEditable,
                                      const PresetMetaPlate::Values& values, PresetMetaPlate::Options options,
                                      std::function<void (const PresetMetaPlate::Values&)> onSave, float scale);
} // namespace orvu
