#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvu
{
/** Shows a text field's own right-click menu (the framework's rows, and its actions when one is
    chosen) with the field's look, at the field's scale: the framework shows it with no target, so
    it would be drawn at 100 % whatever the UI size. The caret and selection stay as they are.
    Message thread only. */
void showTextFieldMenu (juce::TextEditor& field, const juce::MouseEvent* event);

/** The kit's text field: a juce::TextEditor whose right-click menu is shown by showTextFieldMenu. */
class TextField : public juce::TextEditor
{
public:
    using juce::TextEditor::TextEditor;

    void mouseDown (const juce::MouseEvent&) override;
};
} // namespace orvu
