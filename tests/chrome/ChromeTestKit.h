#pragma once

#include "tools/hostkit/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace trelm::test
{
using hostkit::pumpFor;
using hostkit::pumpUntil;

/** A component painted into an ARGB image at a scale. */
inline juce::Image snapshot (juce::Component& c, float scale = 1.0f)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

/** Paints with a function into a cleared ARGB image. */
inline juce::Image render (int w, int h, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    paint (g);
    return image;
}

/** Channels differ by at most the tolerance (alpha included). */
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
        && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
        && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance
        && std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance;
}

/** Pixels inside area (clipped to the pictures) that differ between two pictures of the same size by
    more than the tolerance in some channel. */
inline int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int tolerance = 0)
{
    int n = 0;
    area = area.getIntersection (a.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! near (a.getPixelAt (x, y), b.getPixelAt (x, y), tolerance))
                ++n;
    return n;
}

/** Number of pixels in the area whose alpha is above zero. */
inline int inkIn (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (data.getPixelColour (x, y).getAlpha() > 0)
                ++count;

    return count;
}

/** A mouse event on a component, as the framework would deliver it: pressed at down (p when not given),
    a drag when asked or when p is away from the press; clicks counts a double click. */
inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                      bool dragged = false, std::optional<juce::Point<float>> down = std::nullopt, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    const auto from = down.value_or (p);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, from, now, clicks, dragged || from != p);
}

/** Whether a click on the row chooses it and closes the menu: the framework's rule (enabled, a
    result id, not a header, and a custom component, if any, that triggers on a click). */
inline bool triggeredByAClick (const juce::PopupMenu::Item& item)
{
    return item.isEnabled && item.itemID != 0 && ! item.isSectionHeader
        && (item.customComponent == nullptr || item.customComponent->isTriggeredAutomatically());
}

/** The currently modal components, newest last. */
inline int modalCount()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

/** The modal component in front, or null. */
inline juce::Component* topModal()
{
    return juce::Component::getCurrentlyModalComponent();
}

/** The alert window in front, if any. */
inline juce::AlertWindow* currentAlert()
{
    return dynamic_cast<juce::AlertWindow*> (topModal());
}

/** The texts of an alert window's buttons, in order. */
inline juce::StringArray alertButtons (const juce::AlertWindow& alert)
{
    juce::StringArray texts;
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            texts.add (button->getButtonText());
    return texts;
}

/** Waits until more components than `before` are modal with an alert in front, and returns it (null
    when none came in time). */
inline juce::AlertWindow* waitForAlert (int before = 0, int timeoutMs = 10000)
{
    pumpUntil ([before] { return modalCount() > before && currentAlert() != nullptr; }, timeoutMs);
    return modalCount() > before ? currentAlert() : nullptr;
}

/** Presses a key in the alert in front and waits until nothing is modal any more and the alert's
    callback has run (it runs after the alert left the modal state). */
inline void answerAlert (const juce::KeyPress& key)
{
    auto* alert = currentAlert();
    ASSERT_NE (alert, nullptr) << "no alert to answer";
    static_cast<juce::Component*> (alert)->keyPressed (key);
    ASSERT_TRUE (pumpUntil ([] { return modalCount() == 0; })) << "the alert did not close";
    pumpFor (100);
}
} // namespace trelm::test
