#include "kit/TextField.h"

#include "kit/GlassOverlay.h"

namespace orvu
{
void showTextFieldMenu (juce::TextEditor& field, const juce::MouseEvent* event)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&field.getLookAndFeel());
    field.addPopupMenuItems (menu, event);

    // The target gives the menu its scale: the field's own, or in a card that an overlay shrinks to
    // fit, what the overlay covers, as for the card's other menus.
    juce::Component::SafePointer<juce::TextEditor> safeField (&field);
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (&GlassOverlay::coveredBy (field))
                            .withMousePosition(),
                        [safeField] (int result)
                        {
                            if (result != 0 && safeField != nullptr)
                                safeField->performPopupMenuAction (result);
                        });
}

void TextField::mouseDown (const juce::MouseEvent& e)
{
    if (! (isPopupMenuEnabled() && e.mods.isPopupMenu()))
    {
        juce::TextEditor::mouseDown (e);
        return;
    }

    // What the framework does before its menu; the caret stays where it is, so a selection can be copied.
    beginDragAutoRepeat (100);
    newTransaction();
    showTextFieldMenu (*this, &e);
}
} // namespace orvu
