#include "kit/Dialogs.h"
#include "kit/OneShot.h"

#include "kit/EmbeddedFocus.h"
#include "kit/Fonts.h"
#include "kit/Palette.h"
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
                      private juce::ComponentListener,
                      private juce::FocusChangeListener,
                      private juce::KeyListener
{
    TextFieldRow (juce::AlertWindow& window, const juce::String& name) : field (name)
    {
        addAndMakeVisible (field);
        setSize (0, 40);
        window.addComponentListener (this);
        window.addKeyListener (this);
        juce::Desktop::getInstance().addFocusChangeListener (this);
    }

    ~TextFieldRow() override { juce::Desktop::getInstance().removeFocusChangeListener (this); }

    void componentBeingDeleted (juce::Component& window) override
    {
        window.removeComponentListener (this);
        window.removeKeyListener (this);
        delete this;
    }

    /** A key typed while the field does not have the keyboard yet (the window manager has not
        given the dialog the X focus, and the keys come to the plug-in's window) reaches the dialog
        and none of its keys answers it: it goes into the field, as if the field had it. Return and
        Escape stay the dialog's. */
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override
    {
        if (field.hasKeyboardFocus (false) || key.getTextCharacter() < ' ' || ! field.isShowing())
            return false;
        if (! selectedOnce)
            selectOnce();
        return field.keyPressed (key);
    }

    void selectOnce()
    {
        field.selectAll();
        // Taken back later, the field keeps what the user has typed and where.
        field.setSelectAllWhenFocused (false);
        selectedOnce = true;
    }

    void parentSizeChanged() override
    {
        if (auto* window = getParentComponent())
            setSize (window->proportionOfWidth (0.8f), getHeight());
    }

    void resized() override { field.setBounds (0, 0, getWidth(), 22); }

    /** Gives the field the keyboard, its text selected the first time. A window manager may map
        the dialog's window a moment after it opens, and the framework refuses the keyboard to a
        window that cannot take the X focus yet: asked again every 20 ms, for a second at most,
        while the field does not have it and no other field of the dialog does. */
    void takeKeyboard (int triesLeft = 50)
    {
        auto* window = getParentComponent();
        if (! field.isShowing() || window == nullptr)
            return;
        if (! field.hasKeyboardFocus (false))
            field.grabKeyboardFocus();
        if (field.hasKeyboardFocus (false))
        {
            if (! selectedOnce)
                selectOnce();
            return;
        }
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        const bool otherField = focused != nullptr && window->isParentOf (focused) && EmbeddedFocus::isTypingTarget (focused);
        if (triesLeft > 0 && ! otherField)
            retry.callAfter (20, [this, triesLeft] { takeKeyboard (triesLeft - 1); });
    }

    /** The dialog is modal: nothing outside it takes the keyboard from it by a user's hand. When the
        host's window gets the X focus back, the framework gives the keyboard to what had it in the
        plug-in's window (the browser under the dialog), and the typing that follows would be lost:
        the field takes it back. */
    void globalFocusChanged (juce::Component* focused) override
    {
        auto* window = getParentComponent();
        if (window == nullptr || ! window->isCurrentlyModal (false) || ! field.isShowing())
            return;
        if (focused != nullptr && window->isParentOf (focused))
            return;
        retry.callAfter (0, [this] { takeKeyboard(); });
    }

    bool selectedOnce = false;
    TextField field;
    OneShot retry;
};
} // namespace

void addTextField (juce::AlertWindow& window, const juce::String& name, const juce::String& text)
{
    auto* row = new TextFieldRow (window, name);
    auto& field = row->field;
    field.setSelectAllWhenFocused (true);
    field.setEscapeAndReturnKeysConsumed (false);
    // Drawn as the kit's cards draw their fields: light text in a dark well, the selection an
    // amber wash under the same light text, and the kit's font at the framework's box height.
    const auto white = juce::Colours::white;
    field.setFont (fonts::font (fonts::condensedBold, window.getLookAndFeel().getAlertWindowMessageFont().getHeight(), 0.02f));
    field.setColour (juce::TextEditor::backgroundColourId, palette::deep.withAlpha ((juce::uint8) 0x8c));
    field.setColour (juce::TextEditor::textColourId, palette::text);
    field.setColour (juce::TextEditor::highlightedTextColourId, palette::text);
    field.setColour (juce::TextEditor::highlightColourId, palette::accent.withAlpha ((juce::uint8) 0x4c));
    field.setColour (juce::TextEditor::outlineColourId, white.withAlpha ((juce::uint8) 0x17));
    field.setColour (juce::TextEditor::focusedOutlineColourId, palette::accent.withAlpha ((juce::uint8) 0x8c));
    field.setColour (juce::CaretComponent::caretColourId, palette::cream);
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

namespace
{
/** Runs the dialog's own callback, then gives the keyboard back to the component that had it
    before the dialog opened (a browser answers Escape again), while it is still shown. The window
    deletes itself after its callbacks, and its deletion leaves a focus outside it alone. */
struct KeyboardBack : juce::ModalComponentManager::Callback
{
    KeyboardBack (juce::ModalComponentManager::Callback* inner, juce::Component* previous)
        : callback (inner), previous (previous)
    {
    }

    void modalStateFinished (int result) override
    {
        if (callback != nullptr)
            callback->modalStateFinished (result);
        if (previous != nullptr && previous->isShowing() && ! previous->hasKeyboardFocus (false))
            previous->grabKeyboardFocus();
    }

    std::unique_ptr<juce::ModalComponentManager::Callback> callback;
    juce::Component::SafePointer<juce::Component> previous;
};
} // namespace

void showAlert (juce::AlertWindow* window, juce::ModalComponentManager::Callback* callback)
{
    EmbeddedFocus::popupOpened (*window);
    window->enterModalState (true, new KeyboardBack (callback, juce::Component::getCurrentlyFocusedComponent()), true);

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
