#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvu::online
{
struct UpdateInfo;
}

/** The kit's small message boxes: asynchronous modal alert windows without icon, drawn by the
    look-and-feel the caller passes, that delete themselves when dismissed. Each call returns at
    once; the callbacks keep copies of what they need and no pointer to the caller.
    Message thread only.
*/
namespace orvu
{
/** A new alert window (title, message, no icon, associated component) with the look applied when
    it is not null. The caller adds buttons and shows it.
*/
juce::AlertWindow* makeAlertWindow (juce::Component* associated, juce::LookAndFeel* look,
                                    const juce::String& title, const juce::String& message);

/** Adds a text field named `name` holding `text` where the framework lays out its own text boxes
    (addTextEditor), but one of the kit's (TextField), drawn in the kit's look (light text in a dark
    well, an amber selection) and whose right-click menu is drawn at the window's scale. */
void addTextField (juce::AlertWindow& window, const juce::String& name, const juce::String& text);

/** The text field that addTextField added with this name, or null. */
juce::TextEditor* findTextField (juce::AlertWindow& window, const juce::String& name);

/** Shows the window modally with the keyboard focus, in its first text field when it has one (the
    field's text selected); it calls back (callback may be null) and deletes itself when dismissed.
*/
void showAlert (juce::AlertWindow* window, juce::ModalComponentManager::Callback* callback);

/** A question: yesText (Return) calls onYes when it is set; noText, Escape or closing does nothing. */
void askYesNo (juce::Component* associated, juce::LookAndFeel* look, const juce::String& title,
               const juce::String& message, const juce::String& yesText, const juce::String& noText,
               std::function<void()> onYes);

/** The update notice. "DOWNLOAD" (Return) is offered only for a secure download link and opens it
    in the browser; "LATER" (Escape) closes.
*/
void showUpdateAlert (juce::Component* associated, juce::LookAndFeel* look, const online::UpdateInfo& info);

/** A notice with one "OK" key (Return and Escape). */
void showInfo (juce::Component* associated, juce::LookAndFeel* look, const juce::String& title,
               const juce::String& message);
} // namespace orvu
