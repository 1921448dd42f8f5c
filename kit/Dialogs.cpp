#include "kit/Dialogs.h"

namespace orvu
{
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
    window->enterModalState (true, callback, true);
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
