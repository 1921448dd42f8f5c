#pragma once

#include "kit/TopBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The pieces the gallery fills with sample content. */
namespace gallery
{
/** Gives the bar the product's logos and header painter. */
void decorateTopBar (orvu::TopBar& bar);

/** A menu built like the main menu: switch rows, help rows, sub-menus, a ticked and a disabled row. */
juce::PopupMenu mainMenuSample();

/** The product's About card, or null when it cannot be built. */
std::unique_ptr<juce::Component> makeAboutCard();

/** The update notice for a sample update with a secure download link. */
void showUpdateAlert (juce::Component* associated, juce::LookAndFeel* look);
} // namespace gallery
