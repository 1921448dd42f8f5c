#include "kit/Dialogs.h"
#include "kit/OneShot.h"

#include "kit/EmbeddedFocus.h"
#include "kit/TextField.h"

namespace orvu
{
namespace
{
/** A row the window lays out as one of its own components: it takes the same 50 px of height as
    the framework's text box and 0.8 of the window's width, with the field 22 px high at its top.
    It has no name, so the window draws no label over it. The window does not delete the
    components it is given: the row goes with it. */
struct TextFieldRow : juce::Component,
                      private juce::ComponentListener
{
    TextFieldRow (juce::AlertWindow& window, const juce::String& name) : field (name)
    {
        addAndMakeVisible (field);
        setSize (0, 40);
        window.addComponentListener (this);
    }

    void componentBeingDeleted (juce::Component& window) override
    {
        window.removeComponentListener (this);
        delete this;
    }

    void parentSizeChanged() override
    {
        if (auto* window = getParentComponent())
            setSize (window->proportionOfWidth (0.8f), getHeight());
    }

    void resized() override { field.setBounds (0, 0, getWidth(), 22); }

    /** Gives the field the keyboard, its text selected. A window manager may map the dialog's
        window a moment after it opens, and the framework refuses the keyboard to a window that
        cannot take the X focus yet: asked again every 20 ms, for a second at most, while nothing
        in the dialog has the keyboard. */
    void takeKeyboard (int triesLeft = 50)
    {
        if (! field.isShowing())
            return;
        field.grabKeyboardFocus();
        if (field.hasKeyboardFocus (false))
        {
            field.selectAll();
            return;
        }
        auto* window = getParentComponent();
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (triesLeft > 0 && window != nullptr && (focused == nullptr || ! window->isParentOf (focused)))
            retry.callAfter (20, [this, triesLeft] { takeKeyboard (triesLeft - 1); });
    }

    TextField field;
    OneShot retry;
};
} // namespace

void addTextField (juce::AlertWindow& window, const juce::String& name, const juce::String& text)
{
    auto* row = new TextFieldRow (window, name);
    auto& field = row->field;
    // As the framework styles its own text boxes.
    field.setSelectAllWhenFocused (true);
    field.setEscapeAndReturnKeysConsumed (false);
    field.setColour (juce::TextEditor::outlineColourId, window.findColour (juce::ComboBox::outlineColourId));
    field.setFont (window.getLookAndFeel().getAlertWindowMessageFont());
    field.setText (text);
    field.setCaretPosition (text.length());

    window.addCustomComponent (row);
}

juce::TextEditor* findTextField (juce::AlertWindow& window, const juce::String& name)
{
    for (int i = 0; i < window.getNumCustomComponents(); ++i)
        if (auto* row = dynamic_cast<TextFieldRow*> (window.getCustomComponent (i)))
            if (row->field.getName() == name)
                return &row->field;

    return nullptr;
}
juce::AlertWindow* makeAlertWindow (juce::Component* associated, juce::LookAndFeel* look,
                                    const juce::String& title, const juce::String& message)
{
    auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, associated);

    if (look != nullptr && look != &window->getLookAndFeel())
        window->setLookAndFeel (look);

    return window;
}

void showAlert (juce::AlertWindow* window, juce::ModalComponentManager::Callback* callback)
{
    EmbeddedFocus::popupOpened (*window);
    window->enterModalState (true, callback, true);

    // The window gives the keyboard to its first key (the keys come first in its focus order): a
    // dialog that asks for a text gives it to its first field instead, the text selected, so that
    // typing at once replaces it and Return answers with it.
    for (int i = 0; i < window->getNumCustomComponents(); ++i)
        if (auto* row = dynamic_cast<TextFieldRow*> (window->getCustomComponent (i)))
        {
            row->takeKeyboard();
            break;
        }
}

void askYesNo (juce::Component* associated, juce::LookAndFeel* look, const juce::String& title,
               const juce::String& message, const juce::String& yesText, const juce::String& noText,
               std::function<void()> onYes)
{
    auto* window = makeAlertWindow (associated, look, title, message);
    window->addButton (yesText, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (noText, 0, juce::KeyPress (juce::KeyPress::escapeKey));

    showAlert (window, juce::ModalCallbackFunction::create ([yes = std::move (onYes)] (int result)
    {
        if (result == 1 && yes)
            yes();
    }));
}

void showInfo (juce::Component* associated, juce::LookAndFeel* look, const juce::String& title,
               const juce::String& message)
{
    auto* window = makeAlertWindow (associated, look, title, message);
    window->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    showAlert (window, nullptr);
}
} // namespace orvu
