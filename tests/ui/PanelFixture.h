/*
 * Helpers that let the UI tests drive a panel the way a user and a host would. Messages are pumped
 * for a while, a snapshot is taken after a refresh, and every parameter gesture is logged so the
 * tests can check that begins and ends pair up. The PanelTest fixture builds a fresh processor and
 * a panel on it, then calls a control's mouse and wheel handlers directly with synthetic events
 * placed at the control's centre. GestureLog listens to the processor's parameters by reference,
 * so it must be destroyed before that processor.
 */
#pragma once

#include "core/TrelmProcessor.h"
#include "editor/HelpTexts.h"
#include "editor/TrelmPanel.h"
#include "tests/chrome/ChromeTestKit.h"
#include "tests/unit/ProcessorDriver.h"
#include "tools/hostkit/MessagePump.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>


namespace trelm::test
{

// Runs the host kit's message loop for the given time, so that timers and async updates queued by
// the panel get handled.
inline void pumpMessages (int milliseconds = 50)
{
    hostkit::pumpFor (milliseconds);
}

/** The panel as its next tick shows it: the changes made since are taken in first. */
inline juce::Image snapshot (trelm::ui::TrelmPanel& panel, float scale = 1.0f)
{
    // Refreshing first folds in pending changes, and the cast picks the Component overload instead
    // of calling this one again.
    panel.refresh();
    return snapshot (static_cast<juce::Component&> (panel), scale);
}

/** Records every parameter gesture of a processor and checks that they are balanced and never nested. */
class GestureLog : private juce::AudioProcessorParameter::Listener
{
public:
    // Subscribes to every parameter the processor lists, so gestures are logged for all of them.
    explicit GestureLog (TrelmProcessor& p) : processor (p)
    {
        for (auto* prm : processor.getParameters())
            prm->addListener (this);
    }
    // Unsubscribes from the same list, which needs the referenced processor to still be alive.
    ~GestureLog() override
    {
        for (auto* prm : processor.getParameters())
            prm->removeListener (this);
    }

    /** Number of gestures begun on the parameter with this id. */
    int begun (const juce::String& id) const
    {
        // Uses find rather than operator[], so asking about an id that was never begun returns 0
        // without adding an entry.
        auto it = begins.find (id);
        return it == begins.end() ? 0 : it->second;
    }

    ::testing::AssertionResult balanced() const
    {
        // Only the first open id in map key order is reported, and open depths are checked before
        // the recorded error.
        for (auto& [id, d] : depth)
            if (d != 0)
                return ::testing::AssertionFailure() << id << " left open (" << d << ")";
        if (! error.isEmpty())
            return ::testing::AssertionFailure() << error;
        return ::testing::AssertionSuccess();
    }

    int total() const
    {
        int n = 0;
        for (auto& [id, b] : begins)
            n += b;
        return n;
    }

private:
    // Value changes are ignored; only gestures are logged.
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int index, bool starting) override
    {
        const auto id = idOf (index);
        // operator[] starts an id that has not been seen before at depth 0.
        int& d = depth[id];
        if (starting)
        {
            // Only the first error is kept, and the depth still goes up, so a later end can
            // balance it.
            if (d != 0 && error.isEmpty())
                error = id + " nested";
            ++d;
            ++begins[id];
        }
        else
        {
            // An end without a begin drops the depth to -1, so balanced() then reports the id as
            // "left open (-1)" before this error.
            if (d == 0 && error.isEmpty())
                error = id + " ended without a begin";
            --d;
        }
    }

    juce::String idOf (int index) const
    {
        // Parameters that are not ranged are keyed by their index written as text.
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]))
            return r->paramID;
        return juce::String (index);
    }

    TrelmProcessor& processor;
    // depth holds the gestures open now for each id; begins counts every begin ever seen, and
    // total() sums it.
    std::map<juce::String, int> depth, begins;
    juce::String error;
};

// The values are JUCE's modifier flags, so they can be ORed together and passed to mouseButtons.
enum Mods
{
    none = 0,
    shift = juce::ModifierKeys::shiftModifier,
    ctrl = juce::ModifierKeys::ctrlModifier,
    alt = juce::ModifierKeys::altModifier,
};

/** The keys held with the left button, or with the right. */
inline juce::ModifierKeys mouseButtons (int mods, bool right = false)
{
    // For example, mouseButtons (shift | ctrl) yields shift, ctrl and the left-button flag.
    return juce::ModifierKeys (mods | (right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier));
}

/** A panel on a fresh processor, with helpers to drive its controls as a mouse would. */
class PanelTest : public ::testing::Test
{
protected:
    TrelmProcessor proc;
    // Declared after proc, so the panel is built on a constructed processor and destroyed before
    // it.
    trelm::ui::TrelmPanel panel { proc, trelm::ui::helpText };

    using Control = trelm::ui::TrelmPanel::Control;

    // A missing id is recorded as a test failure, with the id as its message.
    Control& control (const char* id)
    {
        auto* c = panel.findControl (id);
        EXPECT_NE (c, nullptr) << id;
        return *c;
    }

    juce::RangedAudioParameter& param (const juce::String& id)
    {
        auto* p = proc.apvts.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // value is the normalised 0..1 value; plain is the value in the parameter's own units.
    float value (const juce::String& id) { return param (id).getValue(); }
    float plain (const juce::String& id) { return plainOf (proc, id); }
    void setPlain (const juce::String& id, float v) { trelm::test::setPlain (proc, id, v); }
    // Takes a normalised value and notifies the host, as automation would.
    void setValue (const juce::String& id, float v) { param (id).setValueNotifyingHost (v); }

    static juce::Point<float> centre (juce::Component& c) { return c.getLocalBounds().getCentre().toFloat(); }

    void press (juce::Component& c, int mods = none, bool right = false)
    {
        c.mouseDown (mouseEventAt (c, centre (c), mouseButtons (mods, right)));
    }
    void release (juce::Component& c, float dy = 0.0f, int mods = none)
    {
        // The release always uses the left button. Its mouse-down position stays at the centre, so
        // the control sees the full dy offset.
        c.mouseUp (mouseEventAt (c, centre (c) + juce::Point<float> (0, dy), mouseButtons (mods), false, centre (c)));
    }
    void click (juce::Component& c, int mods = none, bool right = false)
    {
        press (c, mods, right);
        // A click ends at the press point with the same buttons, so nothing moves in between.
        c.mouseUp (mouseEventAt (c, centre (c), mouseButtons (mods, right)));
    }
    /** Drags to dy units below the press point (negative = up) while the button is held. */
    void dragTo (juce::Component& c, float dy, int mods = none)
    {
        // A single drag event: the control measures dy from the press at the centre.
        c.mouseDrag (mouseEventAt (c, centre (c) + juce::Point<float> (0, dy), mouseButtons (mods), false, centre (c)));
    }
    void drag (juce::Component& c, float dy, int mods = none)
    {
        // A complete gesture: press, one drag step, then release at the same offset.
        press (c, mods);
        dragTo (c, dy, mods);
        release (c, dy, mods);
    }
    void wheel (juce::Component& c, float deltaY, int mods = none, bool reversed = false, float deltaX = 0.0f)
    {
        juce::MouseWheelDetails w;
        w.deltaX = deltaX;
        w.deltaY = deltaY;
        w.isReversed = reversed;
        // A stepped, non-inertial wheel, so every call counts as one discrete notch.
        w.isSmooth = false;
        w.isInertial = false;
        c.mouseWheelMove (mouseEventAt (c, centre (c), mouseButtons (mods)), w);
    }
};

} // namespace trelm::test
