/*
 * Draws the limiter's front panel from pre-rendered pictures and turns presses, drags, wheel moves
 * and typed values on its knobs, toggles, edit switch and meter face into parameter changes
 * wrapped in host gestures. Each Control reaches its parameter through paramFor, which picks set 0
 * or set 1 from the stereo choice and the processor's editSet, so one knob can edit either set.
 * refreshAt compares what every control, label, needle angle and face fade would show against the
 * `shown` record and repaints only the areas that changed, counting each request in repaintsAsked.
 * step is driven by the window's vertical blank while things move, by a 100 ms timer once nothing
 * has changed for a while, and by a 500 ms timer while the window is hidden; a paint wakes it from
 * there. Pictures are resampled once per device size into cached cells and copied on later paints.
 */
#include "editor/TrelmPanel.h"

#include "core/TrelmProcessor.h"
#include "editor/MappedPicture.h"
#include "editor/PanelAssets.h"
#include "editor/PanelMath.h"
#include "editor/WindowShown.h"
#include "kit/Fonts.h"
#include "kit/Palette.h"
#include "kit/TextField.h"

#include <algorithm>
#include <cmath>

namespace trelm::ui
{
namespace
{
/** The round hit rule of knobs and the meter face: within half the width of the bounds' centre. */
bool insideRound (const juce::Component& c, int x, int y)
{
    // The radius is half the width even when the height differs: in a 40 x 50 box, the point (20,
    // 5) lies 20 from the centre (20, 25) and still counts as inside.
    const float dx = (float) x - (float) c.getWidth() * 0.5f, dy = (float) y - (float) c.getHeight() * 0.5f;
    return std::sqrt (dx * dx + dy * dy) <= (float) c.getWidth() * 0.5f;
}

constexpr int tickMs = TrelmPanel::tickMs;
// A display refreshing faster than this is followed on every other refresh or so: the needle's
// steps go by the clock, and more paints would show nothing more.
constexpr int shortestTickMs = TrelmPanel::shortestTickMs;
// In seconds, the unit of the hi-res clock values that step and onVBlank pass around.
constexpr double shortestTickSeconds = shortestTickMs * 0.001;
// The least gap between two onUpkeep calls from step, a little over a quarter second.
constexpr double upkeepSeconds = 0.264;
constexpr int ticksPerLook = 16; // whether the window still shows, about four times a second
// At rest (the needle settled, nothing else changing) the panel only looks for changes, ten times a
// second: at 16 ms an open window would wake the host's process some 200 times a second for nothing.
constexpr int restLookMs = 100;
// Counted in ticks: quietTicks reaching this puts the panel to rest.
constexpr int quietTicksBeforeRest = 30; // half a second with nothing to show
// While resting, every fourth 100 ms tick checks visibility and forgets old cells, so about every
// 400 ms.
constexpr int restLooksPerLook = 4;
constexpr int dormantLookMs = 500; // an uncovering paint wakes it at once anyway

// A missing parameter reads as 0, so stereoChoice, meterSource and bypass all fall back to their
// first choice.
float plainOf (const std::atomic<float>* value)
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}
} // namespace

//==============================================================================
juce::String scaleSuffix (const juce::Component& component)
{
    // The approximate factor counts component transforms only; the display's own scale is the peer's.
    float s = juce::Component::getApproximateScaleFactorForComponent (&component);
    // Without a peer (not yet on screen), only the transform factor decides the suffix.
    if (auto* peer = component.getPeer())
        s *= (float) peer->getPlatformScaleFactor();
    // The suffix picks which density of the pictures paint loads and draws.
    return scaleSuffixForScale (s);
}

// A square around the knob's centre whose half side is 1.15 times the layout radius: a radius of
// 40 gives a 92 x 92 box, larger than the drawn knob.
juce::Rectangle<float> knobHitBox (const juce::var& parts, const juce::String& partName)
{
    // Parts are looked up by name in the layout's "parts" object; centre and radius come from that
    // entry.
    const auto& p = parts[juce::Identifier (partName)];
    const auto c = layoutPoint (p["centre"]);
    const float k = 1.15f * (float) p["radius"];
    return juce::Rectangle<float>::leftTopRightBottom (c.x - k, c.y - k, c.x + k, c.y + k);
}

//==============================================================================
VuHit::VuHit (std::function<void()> clickAction) : onClick (std::move (clickAction))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("METER: click to show gain reduction, input or output level");
}

void VuHit::mouseDown (const juce::MouseEvent& e)
{
    // Right presses leave the meter source alone.
    if (! e.mods.isRightButtonDown() && onClick)
        onClick();
}

bool VuHit::hitTest (int x, int y)
{
    // Only presses on the round face cycle the meter, not the corners of the square component.
    return insideRound (*this, x, y);
}

//==============================================================================
TrelmPanel::Control::Control (TrelmPanel& owner, juce::String controlId, Kind controlKind, juce::String layoutPart)
    : panel (owner), id (std::move (controlId)), kind (controlKind), part (std::move (layoutPart))
{
    // Knobs, toggles and the edit switch share this class; kind decides how each reacts.
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

TrelmPanel::Control::~Control()
{
    // The window may close in the middle of a drag: the host must still see the gesture end.
    endGesture();
}

// Ends the gesture on both the pressed parameter and its twin, then clears all drag state whether
// or not a gesture was open, so a second call does nothing more.
void TrelmPanel::Control::endGesture()
{
    if (gestureActive)
    {
        if (pressed != nullptr)
            pressed->endChangeGesture();
        if (twin != nullptr)
            twin->endChangeGesture();
    }
    pressed = nullptr;
    twin = nullptr;
    gestureActive = false;
    dragged = false;
}

void TrelmPanel::Control::setParamValue (juce::RangedAudioParameter* parameter, float normalised)
{
    // Moves under 1e-7 do not reach the host, but the panel refreshes either way so the frame and
    // value bubble stay current.
    if (parameter != nullptr && std::abs (normalised - parameter->getValue()) > 1e-7f)
        parameter->setValueNotifyingHost (normalised);
    panel.refresh();
}

void TrelmPanel::Control::mouseDown (const juce::MouseEvent& e)
{
    // A right press opens no gesture; it asks for the menu of the parameter in the set shown now,
    // if the control has one there.
    if (e.mods.isRightButtonDown())
    {
        if (panel.onContextMenu)
            if (auto* p = panel.paramFor (*this))
                panel.onContextMenu (p->paramID);
        return;
    }

    // The edit switch has no parameter: it stores the opposite of the set shown now as the set to
    // edit.
    if (kind == Kind::editSwitch)
    {
        panel.processor.editSet.store (1 - panel.shownSet());
        panel.refresh();
        return;
    }

    auto* p = panel.paramFor (*this);
    if (p == nullptr)
        return;

    // Ctrl on a knob opens text entry instead of a drag; no gesture is begun for it.
    if (kind == Kind::knob && e.mods.isCtrlDown())
    {
        panel.showValueEditor (*this);
        return;
    }

    endGesture(); // a press without its release must not leave a gesture open
    p->beginChangeGesture();
    pressed = p;
    gestureActive = true;
    // Drags are measured from this value and the total distance from the press, so rounding does
    // not accumulate across mouse events.
    startValue = p->getValue();

    // Alt on a knob also moves the same control of the other set, by the same drag distance from
    // its own start value; otherSetParam gives null when the control is not per set or the stereo
    // choice is 0, and then only one set moves.
    if (kind == Kind::knob && e.mods.isAltDown())
    {
        twin = panel.otherSetParam (id);
        if (twin != nullptr)
        {
            twin->beginChangeGesture();
            twinStartValue = twin->getValue();
        }
    }

    // Toggles flip at the press: a value of 0.3 becomes 1, 0.7 becomes 0. The gesture stays open
    // until the release.
    if (kind == Kind::toggle)
        setParamValue (p, startValue >= 0.5f ? 0.0f : 1.0f);
}

void TrelmPanel::Control::mouseDrag (const juce::MouseEvent& e)
{
    // Toggles changed their value at the press; a drag moves only knobs.
    if (kind != Kind::knob || ! gestureActive || pressed == nullptr)
        return;

    dragged = true;
    // Distance from where the press began, not from the last event.
    const int dy = e.getDistanceFromDragStartY();
    const bool fine = e.mods.isShiftDown();
    setParamValue (pressed, dragValue (startValue, dy, fine));

    if (twin != nullptr)
    {
        const float v = dragValue (twinStartValue, dy, fine);
        // The twin is set directly: setParamValue already refreshed the panel for the pressed
        // parameter.
        if (std::abs (v - twin->getValue()) > 1e-7f)
            twin->setValueNotifyingHost (v);
    }
}

void TrelmPanel::Control::mouseUp (const juce::MouseEvent&)
{
    if (! gestureActive)
        return;
    // Clearing dragged before the refresh makes the value bubble disappear.
    endGesture();
    panel.refresh();
}

void TrelmPanel::Control::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto* p = panel.paramFor (*this);
    // The two presses of the double click each opened and closed their own gesture; the reset to
    // default is one more.
    if (kind != Kind::knob || p == nullptr || e.mods.isRightButtonDown())
        return;
    p->beginChangeGesture();
    setParamValue (p, p->getDefaultValue());
    p->endChangeGesture();
}

void TrelmPanel::Control::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto* p = panel.paramFor (*this);
    if (kind != Kind::knob || p == nullptr)
        return;

    // Vertical wheel movement wins; horizontal is used only when vertical is 0, and a reversed
    // wheel turns the sign round.
    float a = wheel.deltaY != 0.0f ? wheel.deltaY : wheel.deltaX;
    if (wheel.isReversed)
        a = -a;
    if (a == 0.0f)
        return;

    p->beginChangeGesture();
    // wheelValue gets the current value, the movement, the parameter's step count and the Shift
    // state; each wheel event is a gesture of its own.
    setParamValue (p, wheelValue (p->getValue(), a, p->getNumSteps(), e.mods.isShiftDown()));
    p->endChangeGesture();
}

bool TrelmPanel::Control::hitTest (int x, int y)
{
    // Toggles and the edit switch take presses anywhere in their rectangle.
    return kind != Kind::knob || insideRound (*this, x, y);
}

juce::String TrelmPanel::Control::getTooltip()
{
    // The tooltip follows the shown set, since tooltipFor looks up the parameter of that set.
    return panel.tooltipFor (id);
}

//==============================================================================
TrelmPanel::TrelmPanel (TrelmProcessor& p, std::function<juce::String (const juce::String&)> helpText)
    : processor (p), helpLookup (std::move (helpText))
{
    // Kept as functions: meterTarget treats an empty audioFlowingSource as audio flowing, and
    // refreshAt treats an empty learnStateSource as state 0.
    learnStateSource = [&p] { return p.learn.state(); };
    audioFlowingSource = [&p] { return p.platform.audioRecentlyActive(); };
    setOpaque (true);

    const auto& layout = uiLayout();
    const auto& parts = layout["parts"];

    using Kind = Control::Kind;
    // The eight knobs; each hit box comes from knobHitBox, while the drawing box is read from the
    // layout in addControl.
    for (auto [controlId, part] : { std::pair { "Input", "input" }, { "Attack", "attack" }, { "Release", "release" },
                                    { "Output", "output" }, { "Mode", "mode" }, { "ScHpf", "sc" }, { "Mix", "mix" },
                                    { "stereo", "stereo" } })
        addControl (controlId, Kind::knob, part, knobHitBox (parts, part));
    addControl ("InHigh", Kind::toggle, "inhigh", layoutBox (parts["inhigh"]["box"]));
    addControl ("Thd", Kind::toggle, "thd", layoutBox (parts["thd"]["box"]));
    addControl ("edit", Kind::editSwitch, "edit", layoutBox (parts["edit"]["box"]));
    // The delta toggle's hit area is one unit smaller on each side than its layout box.
    addControl ("delta", Kind::toggle, "delta", layoutBox (parts["delta"]["box"]).reduced (1.0f));

    const auto& vu = layout["vu"];
    // Angles and the gain reduction span of the meter scale, as the layout gives them;
    // meterTargetAngle turns readings into needle angles with these.
    vuScale = { (float) vu["angle0"], (float) vu["angleSpan"], (float) vu["grAngle0"], (float) vu["grAngleSpan"],
                (float) vu["grMax"] };
    vuCentre = layoutPoint (vu["centre"]);
    vuPivot = layoutPoint (vu["pivot"]);
    vuFace = (float) vu["face"];
    vuCover = (float) vu["cover"];
    needleBox = layoutBox (layout["needle"]["box"]);
    vuBox = layoutBox (parts["vu"]["box"]);
    vuFrames = (int) parts["vu"]["frames"];
    editBox = layoutBox (parts["edit"]["box"]);

    // The meter's click area is a child square of the face's diameter over the face; VuHit's own
    // hit test keeps it round.
    vuHit = std::make_unique<VuHit> ([this] { cycleMeterSource(); });
    vuHit->setBounds (juce::roundToInt (vuCentre.x - vuFace), juce::roundToInt (vuCentre.y - vuFace),
                      juce::roundToInt (2.0f * vuFace), juce::roundToInt (2.0f * vuFace));
    addAndMakeVisible (*vuHit);

    // Cached raw values, read on every tick without locks; a missing id leaves a null pointer,
    // which plainOf reads as 0.
    stereoValue = processor.apvts.getRawParameterValue ("stereo");
    meterSrcValue = processor.apvts.getRawParameterValue ("meterSrc");
    bypassValue = processor.apvts.getRawParameterValue ("bypass");
    // The face starts at its final fade so opening the window does not fade it in.
    activeFade = plainOf (bypassValue) >= 0.5f ? 0.0f : 1.0f;
    shown.fade = activeFade;
    // Fills the `shown` record and each control's frame before the first paint.
    refresh();

    // The panel's size in layout units; the editor scales this view.
    setSize (960, 360);
    // The timer drives ticks until resumeTicking can ride the window's refresh instead.
    startTimer (tickMs);
}

TrelmPanel::~TrelmPanel()
{
    // The timer stops and the vertical blank listener is removed first, so no tick runs while the
    // controls and caches are torn down.
    stopTimer();
    rideRefresh (false);
    valueEditor.reset();
    controls.clear();
    // What the window held goes with it; with the last panel of the process, the store too.
    images.clear();
    deviceCells.clear();
    faceSprite = {};
    // Releasing only after this panel's own images are dropped lets the store free pictures no
    // other panel holds.
    pictures->releaseUnused();
    pictures.reset();
}

void TrelmPanel::addControl (const juce::String& id, Control::Kind kind, const juce::String& part,
                             juce::Rectangle<float> box)
{
    auto c = std::make_unique<Control> (*this, id, kind, part);
    const auto& p = uiLayout()["parts"][juce::Identifier (part)];
    // At least one frame, so frame arithmetic never divides by 0.
    c->frames = juce::jmax (1, (int) p["frames"]);
    // The drawing box comes from the layout part; the box argument is only the hit area used for
    // the bounds.
    c->box = layoutBox (p["box"]);
    if (p.hasProperty ("shadowBox"))
        c->shadowBox = layoutBox (p["shadowBox"]);
    // The key of this knob's shadow cells in deviceCells, separate from the knob's own part key.
    c->shadowSlot = part + "_shadows";
    // An empty parameter id for a set leaves that set's pointer null, and the control does nothing
    // while that set is shown.
    for (int set = 0; set < 2; ++set)
        if (const auto paramId = controlParamId (id, set); paramId.isNotEmpty())
            c->setParams[(size_t) set] = processor.apvts.getParameter (paramId);

    c->setBounds (box.getSmallestIntegerContainer());
    addAndMakeVisible (*c);
    controls.push_back (std::move (c));
}

//==============================================================================
int TrelmPanel::stereoChoice() const { return juce::roundToInt (plainOf (stereoValue)); }

int TrelmPanel::meterSource() const { return juce::roundToInt (plainOf (meterSrcValue)); }

int TrelmPanel::shownSet() const
{
    return shownSetFor (stereoChoice(), processor.editSet.load (std::memory_order_relaxed));
}

juce::RangedAudioParameter* TrelmPanel::paramFor (const Control& control) const
{
    // May be null when the control has no parameter in the shown set; every caller checks.
    return control.setParams[(size_t) shownSet()];
}

juce::RangedAudioParameter* TrelmPanel::controlParam (const juce::String& id) const
{
    const auto paramId = controlParamId (id, shownSet());
    // Looks the parameter up by id in the tree each time, unlike paramFor, which uses the pointers
    // stored at construction.
    return paramId.isEmpty() ? nullptr : processor.apvts.getParameter (paramId);
}

juce::RangedAudioParameter* TrelmPanel::otherSetParam (const juce::String& id) const
{
    // Only per-set controls have a twin, and only when the stereo choice is not 0; the twin is the
    // set not shown.
    if (! isPerSetId (id) || stereoChoice() == 0)
        return nullptr;
    return processor.apvts.getParameter (controlParamId (id, 1 - shownSet()));
}

TrelmPanel::Control* TrelmPanel::findControl (const juce::String& id) const
{
    for (auto& c : controls)
        if (c->id == id)
            return c.get();
    return nullptr;
}

int TrelmPanel::frameIndex (const Control& c) const
{
    // The edit switch shows frame 1 while set 1 is shown.
    if (c.kind == Control::Kind::editSwitch)
        return shownSet() == 1 ? 1 : 0;
    auto* p = paramFor (c);
    if (c.kind == Control::Kind::toggle)
        return p != nullptr ? toggleFrame (p->getValue()) : -1;
    return p != nullptr ? knobFrame (p->getValue(), c.frames) : 0;
}

juce::String TrelmPanel::tooltipFor (const juce::String& controlId) const
{
    // Without a lookup there are no tooltips at all.
    if (! helpLookup)
        return {};
    // The edit switch has no parameter, so its help is found under its own id.
    if (controlId == "edit")
        return helpLookup ("edit");
    if (auto* p = controlParam (controlId))
        return helpLookup (p->paramID);
    return {};
}

void TrelmPanel::setLearnTarget (const juce::String& parameterId)
{
    // Setting the same target again does nothing, not even a refresh.
    if (parameterId == learnTarget)
        return;
    learnTarget = parameterId;
    refresh();
}

void TrelmPanel::mouseDown (const juce::MouseEvent& e)
{
    // An empty id tells the handler that the press fell on no control.
    if (e.mods.isRightButtonDown() && onContextMenu)
        onContextMenu ({});
}

void TrelmPanel::cycleMeterSource()
{
    if (auto* p = processor.apvts.getParameter ("meterSrc"))
    {
        // nextMeterSource gets the current normalised value and the step count and returns the
        // next choice; the change goes to the host as one gesture.
        const float next = nextMeterSource (p->getValue(), p->getNumSteps());
        p->beginChangeGesture();
        p->setValueNotifyingHost (next);
        p->endChangeGesture();
    }
    refresh();
}

//==============================================================================
void TrelmPanel::showValueEditor (Control& control)
{
    auto* p = paramFor (control);
    if (p == nullptr)
        return;
    // The id is copied: the shown set may change before Return is pressed, and the commit must go
    // to the parameter the field was opened for.
    const auto paramId = p->paramID;

    valueEditor = std::make_unique<orvu::TextField>();
    auto& ed = *valueEditor;
    ed.setFont (orvu::fonts::font (1, 14.0f, 0.04f));
    ed.setJustification (juce::Justification::centred);
    ed.setText (p->getCurrentValueAsText(), false);
    ed.selectAll();
    // A 100 x 22 field centred on the control.
    ed.setBounds (control.getX() + control.getWidth() / 2 - 50, control.getY() + control.getHeight() / 2 - 11, 100, 22);
    ed.onReturnKey = [this, paramId] { commitValueEditor (paramId); };
    ed.onEscapeKey = [this] { closeValueEditorLater(); };
    // Closing is always deferred, so the field is not destroyed while its own key or focus handler
    // is still running.
    ed.onFocusLost = [this] { closeValueEditorLater(); };
    addAndMakeVisible (ed);
    ed.grabKeyboardFocus();
}

void TrelmPanel::commitValueEditor (const juce::String& parameterId)
{
    auto* p = processor.apvts.getParameter (parameterId);
    // If the field is already gone, the text is empty and nothing changes.
    const auto text = valueEditor != nullptr ? valueEditor->getText() : juce::String();
    if (p != nullptr && text.trim().isNotEmpty())
    {
        p->beginChangeGesture();
        // The typed text is parsed by the parameter and clamped to 0..1, so out-of-range entries
        // land on the nearest end.
        p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, p->getValueForText (text)));
        p->endChangeGesture();
        refresh();
    }
    // Closes even when nothing was written, for example after an empty entry.
    closeValueEditorLater();
}

void TrelmPanel::closeValueEditorLater()
{
    // Only the editor that asked goes: a late focus loss must not close one opened since.
    juce::Component::SafePointer<TrelmPanel> self (this);
    juce::Component::SafePointer<juce::TextEditor> asking (valueEditor.get());
    // Both pointers are weak: the panel or the field may be gone by the time this runs.
    juce::MessageManager::callAsync ([self, asking] {
        if (self != nullptr && asking != nullptr && self->valueEditor.get() == asking.getComponent())
            self->valueEditor.reset();
    });
}

bool TrelmPanel::showValueEditorFor (const juce::String& parameterId)
{
    // The first control whose shown-set parameter has this id gets the field; false when none
    // matches.
    for (auto& c : controls)
        if (auto* p = paramFor (*c); p != nullptr && p->paramID == parameterId)
        {
            showValueEditor (*c);
            return true;
        }
    return false;
}

//==============================================================================
void TrelmPanel::timerCallback()
{
    // Timer ticks use the same clock as vertical blank ticks, in seconds.
    step (juce::Time::getMillisecondCounterHiRes() * 0.001);
}

void TrelmPanel::onVBlank()
{
    if (dormant || resting)
        return; // let go of on the way there
    const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    // At most one step per shortestTickMs; a clock that reads earlier than the last tick also
    // steps, so a reset clock cannot stall the panel.
    if (now - lastTickSeconds >= shortestTickSeconds || now < lastTickSeconds)
        step (now);
}

void TrelmPanel::parentHierarchyChanged()
{
    // Another window (or none): the tick follows, or the panel's own timer takes it over.
    if (! dormant && ! resting)
        resumeTicking();
}

bool TrelmPanel::rideRefresh (bool ride)
{
    // Asking not to ride gives a null peer, which detaches from the old one.
    auto* peer = ride ? getPeer() : nullptr;
    if (peer != refreshPeer)
    {
        // The old peer may already be deleted with its window; isValidPeer keeps it from being
        // touched then.
        if (refreshPeer != nullptr && juce::ComponentPeer::isValidPeer (refreshPeer))
        {
            // Its pacing is set back to 0 before the panel stops listening to it.
            paceRefresh (*refreshPeer, *this, 0);
            refreshPeer->removeVBlankListener (this);
        }
        refreshPeer = peer;
        if (peer != nullptr)
        {
            peer->addVBlankListener (this);
            paceRefresh (*peer, *this, shortestTickMs); // no refresh in between wakes the host for nothing
            peer->repaint ({}); // a window with nothing to paint may have stopped its refresh: it starts again
        }
    }
    // True when the panel now listens to a window's vertical blank; resumeTicking then stops its
    // own timer.
    return peer != nullptr;
}

void TrelmPanel::step (double now)
{
    // While dormant, each 500 ms tick only checks whether the panel shows again.
    if (dormant)
    {
        if (! hiddenOnDisplay (*this))
            wake (now, false);
        return;
    }
    // Visibility is checked, and old cells are dropped, every 16 ticks while active and every 4
    // while resting.
    if (++ticksSinceLook >= (resting ? restLooksPerLook : ticksPerLook))
    {
        ticksSinceLook = 0;
        forgetOldCells (juce::Time::getMillisecondCounter());
        if (hiddenOnDisplay (*this))
        {
            sleep();
            return;
        }
    }
    // If tick asked for any repaint, something moved: the quiet count starts over and a resting
    // panel speeds up again.
    const int asked = repaintsAsked;
    tick (now);
    if (repaintsAsked != asked)
    {
        quietTicks = 0;
        if (resting)
            resumeTicking();
    }
    else if (! resting && ++quietTicks >= quietTicksBeforeRest)
    {
        resting = true;
        rideRefresh (false);
        startTimer (restLookMs);
    }
    // onUpkeep runs from here at most every upkeepSeconds, or at once when the clock went back.
    if (onUpkeep && (now - lastUpkeepSeconds >= upkeepSeconds || now < lastUpkeepSeconds))
    {
        lastUpkeepSeconds = now;
        onUpkeep();
    }
}

void TrelmPanel::resumeTicking()
{
    // Rides the window's refresh when there is a peer; otherwise the timer ticks at tickMs.
    resting = false;
    quietTicks = 0;
    if (rideRefresh (true))
        stopTimer();
    else
        startTimer (tickMs);
}

void TrelmPanel::sleep()
{
    // Dormant until step finds the panel on display again or a paint arrives; onShownChanged
    // (false) tells the owner it is hidden.
    dormant = true;
    resting = false;
    quietTicks = 0;
    rideRefresh (false);
    startTimer (dormantLookMs);
    if (onShownChanged)
        onShownChanged (false);
}

void TrelmPanel::wake (double nowSeconds, bool whilePainting)
{
    dormant = false;
    ticksSinceLook = 0;
    bool active = true;
    // The needle is put straight on its target with no speed, instead of swinging from an angle
    // that is out of date; the jitter and the face fade are reset too.
    spring = { meterTarget (active), 0.0f };
    jitter = 0.0f;
    needleAngle = spring.position * 0.017453292f;
    activeFade = active ? 1.0f : 0.0f;
    lastTickSeconds = nowSeconds;
    // Repaints whatever changed while the panel was hidden.
    refreshAt (nowSeconds * 1000.0);
    resumeTicking();
    if (! onShownChanged)
        return;
    if (! whilePainting)
    {
        onShownChanged (true);
        return;
    }
    // Not from inside a paint: what it starts may open windows.
    juce::MessageManager::callAsync ([self = juce::Component::SafePointer<TrelmPanel> (this)] {
        if (self != nullptr && ! self->dormant && self->onShownChanged)
            self->onShownChanged (true);
    });
}

float TrelmPanel::meterTarget (bool& active)
{
    // The face is active unless bypass is on; the meters read are those of the set shown.
    active = plainOf (bypassValue) < 0.5f;
    const auto& m = processor.engine.meters[(size_t) shownSet()];
    const bool flowing = ! audioFlowingSource || audioFlowingSource();
    // When no audio has flowed recently, a fixed stopped reading replaces the meter values.
    const auto reading = flowing ? cleanReading ({ m.grDb.load (std::memory_order_relaxed), m.inDb.load (std::memory_order_relaxed),
                                                   m.outDb.load (std::memory_order_relaxed) })
                                 : readingWhileStopped();
    // The jitter moves on every call, with a fresh random number and the input level.
    jitter = nextJitter (jitter, random.nextFloat(), reading.inDb);
    return meterTargetAngle (vuScale, meterSource(), active, reading);
}

void TrelmPanel::tick (double nowSeconds)
{
    // tickStep turns the time since the last tick into the step the spring and the fade advance
    // by.
    const float dt = tickStep (nowSeconds, lastTickSeconds);
    lastTickSeconds = nowSeconds;
    bool active = true;
    const float target = meterTarget (active);
    // The jitter is added to the target, scaled by 100, before the spring moves toward it.
    spring.advance (target + 100.0f * jitter, dt);
    needleAngle = spring.position * 0.017453292f;
    activeFade = nextFaceFade (activeFade, dt, active);
    refreshAt (nowSeconds * 1000.0);
}

void TrelmPanel::refresh()
{
    const int asked = repaintsAsked;
    // The outline alpha is computed from milliseconds here, as tick does with seconds times 1000.
    refreshAt (juce::Time::getMillisecondCounterHiRes());
    if (resting && repaintsAsked != asked) // a change made here: what follows it moves at once
        resumeTicking();
}

void TrelmPanel::refreshAt (double nowMs)
{
    // One alpha for the whole pass, so every outlined control shows the same phase.
    const int outlineAlpha = learnOutlineAlpha ((float) nowMs);
    for (auto& c : controls)
    {
        auto& k = *c;
        if (const int frame = frameIndex (k); frame != k.shownFrame)
        {
            k.shownFrame = frame;
            // A knob repaints its shadow box too, because the shadow has its own frame per knob
            // frame.
            repaintUnits (k.kind == Control::Kind::knob ? k.box.getUnion (k.shadowBox) : k.box);
        }

        // The value bubble shows only while a knob is being dragged.
        const auto bubble = k.dragged && k.pressed != nullptr ? k.pressed->getCurrentValueAsText() : juce::String();
        if (bubble != k.shownBubble)
        {
            // The old area is repainted before the new one is computed, so a bubble that shrinks
            // or vanishes leaves nothing behind.
            repaintUnits (k.shownBubbleArea);
            k.shownBubble = bubble;
            k.shownBubbleArea = bubble.isEmpty() ? juce::Rectangle<float>() : bubbleArea (k, bubble);
            repaintUnits (k.shownBubbleArea);
        }

        auto* p = learnTarget.isEmpty() ? nullptr : paramFor (k);
        // -1 means no outline; a learn target outlines only the control whose shown-set parameter
        // has that id.
        if (const int outline = p != nullptr && p->paramID == learnTarget ? outlineAlpha : -1; outline != k.shownOutline)
        {
            k.shownOutline = outline;
            repaintUnits (k.getBounds().toFloat());
        }
    }

    if (const int stereo = stereoChoice(), set = shownSet(); stereo != shown.stereo || set != shown.set)
    {
        shown.stereo = stereo;
        shown.set = set;
        repaintUnits (setLabelArea());
    }

    // The learn state and the meter source share one label under the pivot, so a change in either
    // repaints it.
    if (const int learn = learnStateSource ? learnStateSource() : 0, source = meterSource();
        learn != shown.learnState || source != shown.meterSource)
    {
        shown.learnState = learn;
        shown.meterSource = source;
        repaintUnits (meterLabelArea());
    }

    // A step far below a device pixel at the needle's tip is not worth a paint: a settling spring
    // would otherwise repaint for seconds.
    if (std::abs (needleAngle - shown.needleAngle) > 1.0e-4f)
    {
        // Both the old and the new needle areas are repainted, so the needle is erased where it
        // was and drawn where it is.
        repaintUnits (needleArea (shown.needleAngle).getUnion (needleArea (needleAngle)));
        shown.needleAngle = needleAngle;
    }

    if (activeFade != shown.fade)
    {
        shown.fade = activeFade;
        repaintUnits (vuBox);
    }
}

void TrelmPanel::repaintUnits (juce::Rectangle<float> r)
{
    if (r.isEmpty())
        return;
    // One unit wider on each side to cover antialiased edges; every request adds to repaintsAsked,
    // which step reads to tell motion from rest.
    repaint (r.getSmallestIntegerContainer().expanded (1));
    ++repaintsAsked;
}

juce::Rectangle<float> TrelmPanel::needleArea (float angle) const
{
    const auto rotation = juce::AffineTransform::rotation (angle, vuPivot.x, vuPivot.y);
    const juce::Rectangle<float> face (vuCentre.x - vuFace, vuCentre.y - vuFace, 2.0f * vuFace, 2.0f * vuFace);
    // Clipped to the face: the needle is never drawn past the face's edge.
    return needleBox.transformedBy (rotation).expanded (1.0f).getIntersection (face);
}

juce::Rectangle<float> TrelmPanel::bubbleArea (const Control& c, const juce::String& text) const
{
    // The text width plus 16 units of padding, centred over the control, 20 units tall and 26
    // above its top.
    const float w = orvu::fonts::font (1, 13.0f, 0.04f).getStringWidthFloat (text) + 16.0f;
    return { (float) c.getX() + (float) c.getWidth() / 2.0f - w / 2.0f, (float) c.getY() - 26.0f, w, 20.0f };
}

juce::Rectangle<float> TrelmPanel::setLabelArea() const
{
    // A 46 x 12 area just right of the edit switch, vertically centred on it.
    return { editBox.getRight() + 2.0f, editBox.getY() + editBox.getHeight() / 2.0f - 6.0f, 46.0f, 12.0f };
}

juce::Rectangle<float> TrelmPanel::meterLabelArea() const
{
    return { vuPivot.x - 60.0f, vuPivot.y + 11.0f, 120.0f, 11.0f };
}

//==============================================================================
juce::Image TrelmPanel::cachedImage (const juce::String& name, const juce::String& extension, const juce::String& suffix)
{
    // A part, a suffix and an extension give the file name, for example part "vu", suffix S and
    // "jpg" give "vu_S.jpg".
    return cachedFile (name + "_" + suffix + "." + extension);
}

juce::Image TrelmPanel::cachedShadow (const juce::String& part)
{
    return cachedFile (part + "_shadows.png"); // one density only
}

juce::Image TrelmPanel::cachedFile (const juce::String& fileName)
{
    auto it = images.find (fileName);
    if (it == images.end())
        it = images.emplace (fileName, pictures->get (fileName)).first; // a null picture stays cached: no retry
    return it->second;
}

juce::StringArray TrelmPanel::picturesFor (const juce::String& suffix) const
{
    // The pictures paint needs at this density: background, meter face, needle, each control's
    // filmstrip and each knob's shadow strip.
    juce::StringArray names { "bg_" + suffix + ".jpg", "vu_" + suffix + ".jpg", "needle_" + suffix + ".png" };
    for (auto& c : controls)
    {
        names.addIfNotAlreadyThere (c->part + "_" + suffix + ".jpg");
        if (c->kind == Control::Kind::knob)
            names.add (c->part + "_shadows.png");
    }
    return names;
}

int TrelmPanel::keptCells() const noexcept
{
    size_t n = 0;
    // The number of resampled cells kept over all slots.
    for (auto& [slot, cells] : deviceCells)
        n += cells.byRow.size();
    return (int) n;
}

void TrelmPanel::forgetOldCells (juce::uint32 nowMs)
{
    // In each slot the most recently drawn cell always stays; any other cell not drawn for over 2
    // s goes. The nowMs > drawnMs test keeps a counter that wrapped from dropping cells.
    constexpr juce::uint32 keepMs = 2000;
    for (auto& [slot, cells] : deviceCells)
    {
        auto newest = cells.byRow.end();
        for (auto it = cells.byRow.begin(); it != cells.byRow.end(); ++it)
            if (newest == cells.byRow.end() || it->second.drawn > newest->second.drawn)
                newest = it;
        for (auto it = cells.byRow.begin(); it != cells.byRow.end();)
            if (it != newest && nowMs > it->second.drawnMs && nowMs - it->second.drawnMs > keepMs)
                it = cells.byRow.erase (it);
            else
                ++it;
    }
}

juce::StringArray TrelmPanel::cachedImageNames() const
{
    juce::StringArray names;
    for (auto& [key, image] : images)
        names.add (key);
    return names;
}

void TrelmPanel::drawFilmstripFrame (juce::Graphics& g, const juce::String& part, int frames, juce::Rectangle<float> box,
                                     int frame, float opacity, const juce::String& suffix)
{
    const auto image = cachedImage (part, "jpg", suffix);
    if (! image.isValid())
        return;

    // Frames are stacked vertically: 100 frames in a picture 10000 pixels tall give a pitch of
    // 100.
    const int pitch = image.getHeight() / juce::jmax (frames, 1);
    // Rows to take so the source keeps the box's proportions, capped at one frame: a 200 pixel
    // wide picture for a 100 x 50 box takes 100 rows.
    const int sourceHeight = juce::jmin (juce::roundToInt ((float) image.getWidth() * box.getHeight() / box.getWidth()), pitch);
    drawRegion (g, part, image, { 0, pitch * frame, image.getWidth(), sourceHeight },
                { (int) box.getX(), (int) box.getY(), (int) box.getWidth(), (int) box.getHeight() }, opacity);
}

void TrelmPanel::drawRegion (juce::Graphics& g, const juce::String& slot, const juce::Image& source,
                             juce::Rectangle<int> sourceArea, juce::Rectangle<int> destination, float opacity)
{
    // Regions outside the area being painted are skipped before any resampling.
    if (sourceArea.isEmpty() || ! g.clipRegionIntersects (destination))
        return;

    // Resampling a picture on every paint is what would make the panel expensive (shadows scaled
    // up, 2x pictures scaled down at 125 % or at whatever width the host chose). Each region is
    // resampled once per size to whole device pixels and then copied; at a picture's own density it
    // is copied straight from the picture.
    const auto device = devicePixels (destination.toFloat());
    const int width = device.getWidth(), height = device.getHeight();
    if (width <= 0 || height <= 0)
        return;

    // A single-channel picture always goes through the cell path, even at its own size, so it is
    // drawn from whole ARGB pixels.
    const bool alphaOnly = source.getFormat() == juce::Image::SingleChannel;
    // When the device size equals the source area, the picture is copied as it is.
    const bool sameSize = width == sourceArea.getWidth() && height == sourceArea.getHeight();
    juce::Image cell;
    if (sameSize && ! alphaOnly)
    {
        cell = source.getClippedImage (sourceArea);
    }
    else
    {
        auto& cells = deviceCells[slot];
        // A slot's cells are thrown away when its picture or its device size changes; within a
        // slot, cells are keyed by the source row, one per frame.
        if (cells.source != source.getPixelData() || cells.width != width || cells.height != height)
            cells = { source.getPixelData(), width, height, {} };

        auto it = cells.byRow.find (sourceArea.getY());
        if (it == cells.byRow.end())
        {
            if (cells.byRow.size() >= 32) // a knob swept through its frames quickly: the oldest goes
                cells.byRow.erase (std::min_element (cells.byRow.begin(), cells.byRow.end(), [] (auto& a, auto& b) {
                    return a.second.drawn < b.second.drawn;
                }));
            // A picture of alpha alone is made whole pixels first: the very pixels it was decoded from.
            const auto region = alphaOnly ? PanelPictures::fromAlpha (source, sourceArea) : source.getClippedImage (sourceArea);
            juce::Image image;
            if (sameSize)
            {
                image = region;
            }
            else
            {
                image = mappedPicture (region.hasAlphaChannel() ? juce::Image::ARGB : juce::Image::RGB, width, height);
                juce::Graphics cg (image);
                cg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
                cg.drawImage (region, 0, 0, width, height, 0, 0, region.getWidth(), region.getHeight());
                // resampled counts fresh resamplings, as faceBuffers counts face rebuilds.
                ++resampled;
            }
            it = cells.byRow.emplace (sourceArea.getY(), DeviceCell { image, 0, 0 }).first;
        }
        // Stamps for forgetOldCells and the 32-cell limit: wall time and a running draw order.
        it->second.drawnMs = juce::Time::getMillisecondCounter();
        it->second.drawn = ++cellDraws;
        cell = it->second.image;
    }

    drawDevicePixels (g, cell, device.getPosition(), opacity);
}

juce::Rectangle<int> TrelmPanel::devicePixels (juce::Rectangle<float> r) const
{
    const float s = deviceScale;
    const auto o = deviceOrigin;
    // Each edge is rounded on its own, so neighbouring regions share their edges without gaps: a
    // left of 10.4 and a right of 20.6 give 10 and a width of 11.
    const int left = juce::roundToInt (o.x + r.getX() * s), top = juce::roundToInt (o.y + r.getY() * s);
    return { left, top, juce::roundToInt (o.x + r.getRight() * s) - left, juce::roundToInt (o.y + r.getBottom() * s) - top };
}

void TrelmPanel::drawDevicePixels (juce::Graphics& g, const juce::Image& image, juce::Point<int> at, float opacity) const
{
    // The renderer copies an image untransformed only when it lands within an eighth of a pixel
    // above a whole pixel: aim a thirty-second above, so float error cannot tip it below.
    constexpr float bias = 1.0f / 32.0f;
    const float s = deviceScale;
    g.setOpacity (opacity);
    // Scales by the inverse of the device scale and places the image so device pixel `at` lands
    // where the panel's origin mapping puts it.
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / s)
                                       .translated (((float) at.x - deviceOrigin.x + bias) / s,
                                                    ((float) at.y - deviceOrigin.y + bias) / s));
    // Opacity is set back for whatever is drawn next.
    g.setOpacity (1.0f);
}

void TrelmPanel::paint (juce::Graphics& g)
{
    if (dormant) // shown again before the slow tick noticed (an uncovering paint)
        wake (juce::Time::getMillisecondCounterHiRes() * 0.001, true);
    // The suffix can change when the window moves to a display of another scale.
    const auto suffix = scaleSuffix (*this);
    if (suffix != paintedSuffix)
    {
        // Another density: the pictures of the last one go, and this one's are decoded.
        paintedSuffix = suffix;
        images.clear();
        deviceCells.clear();
        faceSprite = {};
        pictures->releaseUnused();
        pictures->load (picturesFor (suffix));
    }
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // Where the panel lands in the pixels of the window it is painted for: its position in the
    // top-level component, through every transform, at the display's scale. (A snapshot of another
    // component lands elsewhere; its pictures are then only resampled instead of copied.)
    deviceScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    auto* top = getTopLevelComponent();
    deviceOrigin = top->getLocalPoint (this, juce::Point<float>());
    if (top->isTransformed())
        deviceOrigin = deviceOrigin.transformedBy (top->getTransform());
    if (auto* peer = top->getPeer())
        deviceOrigin *= (float) peer->getPlatformScaleFactor();

    const auto background = cachedImage ("bg", "jpg", suffix);
    // The background is drawn through drawRegion like every other picture, so it is copied once
    // resampled.
    if (background.isValid())
        drawRegion (g, "bg", background, background.getBounds(), getLocalBounds(), 1.0f);
    else
        g.fillAll (juce::Colour (0xff1b1c1f)); // opaque: never leave the area undrawn

    // While the face is inactive or fading, frame 1 of the meter strip is laid over with opacity 1
    // minus the fade; a fade of 1 draws nothing here.
    if (shown.fade < 1.0f)
        drawFilmstripFrame (g, "vu", vuFrames, vuBox, 1, 1.0f - shown.fade, suffix);

    // Toggles and the edit switch draw only their lit frame; frame 0 is left to the background.
    for (auto& c : controls)
        if (c->kind != Control::Kind::knob && c->shownFrame == 1)
            drawFilmstripFrame (g, c->part, c->frames, c->box, 1, 1.0f, suffix);

    paintNeedle (g, suffix);

    // Every shadow before any knob, so no shadow falls across a neighbouring knob.
    for (auto& c : controls)
    {
        if (c->kind != Control::Kind::knob)
            continue;
        const auto shadow = cachedShadow (c->part);
        if (! shadow.isValid())
            continue;
        // Shadow frames are a full pitch tall, unlike knob frames, whose height follows their box.
        const int pitch = shadow.getHeight() / c->frames;
        const auto& sb = c->shadowBox;
        drawRegion (g, c->shadowSlot, shadow, { 0, pitch * c->shownFrame, shadow.getWidth(), pitch },
                    { (int) sb.getX(), (int) sb.getY(), (int) sb.getWidth(), (int) sb.getHeight() }, 1.0f);
    }

    for (auto& c : controls)
        if (c->kind == Control::Kind::knob)
            drawFilmstripFrame (g, c->part, c->frames, c->box, c->shownFrame, 1.0f, suffix);

    paintOverlays (g);
}

void TrelmPanel::paintNeedle (juce::Graphics& g, const juce::String& suffix)
{
    const juce::Rectangle<float> faceBox (vuCentre.x - vuFace, vuCentre.y - vuFace, 2.0f * vuFace, 2.0f * vuFace);
    if (! g.clipRegionIntersects (faceBox.getSmallestIntegerContainer()))
        return;

    // The renderer's pixels of a rotated picture, and of a path clipped at the right edge of the
    // area being painted, depend slightly on that area: drawn straight into a partial repaint, the
    // face would differ from a full paint by a shade here and there. So its layers are drawn whole
    // into device pixels of their own once per needle angle and label, and those are copied.
    const auto needle = cachedImage ("needle", "png", suffix);
    const auto area = devicePixels (faceBox);
    auto& f = faceSprite;
    // The sprite and its mask are kept while the needle picture, the device area, the scale and
    // the origin are unchanged.
    const bool sameGeometry = f.image.isValid() && f.source == needle.getPixelData() && f.area == area
                              && f.scale == deviceScale && f.origin == deviceOrigin;
    // Within the same geometry, only a new angle, learn state or meter source redraws the face.
    if (! sameGeometry || f.angle != shown.needleAngle || f.learnState != shown.learnState
        || f.meterSource != shown.meterSource)
    {
        // Maps panel units into the sprite's own pixels, whose top-left is the face's device area
        // origin.
        const auto toDevice = juce::AffineTransform::scale (deviceScale)
                                  .translated (deviceOrigin.x - (float) area.getX(), deviceOrigin.y - (float) area.getY());
        if (! sameGeometry)
        {
            // The face's round edge is kept as a coverage mask of its own: clipping every layer to
            // the circle anew costs far more than the layers, the more so the larger the window.
            f = { needle.getPixelData(), 0.0f, 0, 0, area, deviceScale, deviceOrigin,
                  mappedPicture (juce::Image::ARGB, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight())),
                  mappedPicture (juce::Image::SingleChannel, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight())) };
            juce::Graphics mg (f.mask);
            mg.addTransform (toDevice);
            mg.setColour (juce::Colours::white);
            mg.fillEllipse (faceBox);
            ++faceBuffers;
        }
        else
        {
            // A reused sprite is cleared before the face is drawn into it again.
            f.image.clear (f.image.getBounds());
        }
        f.angle = shown.needleAngle;
        f.learnState = shown.learnState;
        f.meterSource = shown.meterSource;
        juce::Graphics fg (f.image);
        fg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        fg.addTransform (toDevice);
        paintFace (fg, needle, f.image, f.mask);
    }
    drawDevicePixels (g, f.image, area.getPosition(), 1.0f);
}

void TrelmPanel::paintFace (juce::Graphics& g, const juce::Image& needle, juce::Image& target, const juce::Image& mask) const
{
    if (needle.isValid())
    {
        // The needle picture is scaled to the needle box's width, moved to its top-left, then
        // rotated about the pivot by the shown angle.
        const auto t = juce::AffineTransform::scale (needleBox.getWidth() / (float) juce::jmax (needle.getWidth(), 1))
                           .translated (needleBox.getX(), needleBox.getY())
                           .rotated (shown.needleAngle, vuPivot.x, vuPivot.y);
        g.drawImageTransformed (needle, t);
    }

    g.setFont (orvu::fonts::font (2, 9.0f, 0.14f));
    g.setColour (juce::Colour (0xffb23a22).withAlpha (0.9f));
    // The meter source is clamped to 0..2 before choosing its label.
    g.drawText (meterLabel (shown.learnState, juce::jlimit (0, 2, shown.meterSource)), meterLabelArea(),
                juce::Justification::centred, true);

    // What lies beyond the face's edge goes: the needle's ends and a long label.
    {
        const juce::Image::BitmapData pixels (target, juce::Image::BitmapData::readWrite);
        const juce::Image::BitmapData edge (mask, juce::Image::BitmapData::readOnly);
        // Each pixel's alpha is multiplied by the mask's coverage: 255 leaves it whole, 128 halves
        // it, 0 clears it.
        for (int y = 0; y < juce::jmin (pixels.height, edge.height); ++y)
            for (int x = 0; x < juce::jmin (pixels.width, edge.width); ++x)
                if (const auto m = *edge.getPixelPointer (x, y); m != 255)
                    reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->multiplyAlpha (m);
    }

    // The pivot cover is drawn after the mask and lies within the face.
    const float c = vuCover;
    g.setColour (juce::Colour (0xff121314));
    g.fillEllipse (vuPivot.x - c, vuPivot.y - c, 2.0f * c, 2.0f * c);
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawEllipse (vuPivot.x - c + 0.8f, vuPivot.y - c + 0.8f, 2.0f * c - 1.6f, 2.0f * c - 1.6f, 0.8f);
}

void TrelmPanel::paintOverlays (juce::Graphics& g)
{
    for (auto& c : controls)
    {
        if (c->shownBubble.isEmpty())
            continue;
        // Bubbles are drawn over everything else, as dark rounded boxes with their text centred.
        g.setColour (juce::Colour (0xf0141518));
        g.fillRoundedRectangle (c->shownBubbleArea, 4.0f);
        g.setColour (juce::Colour (0xffeadfc6));
        g.setFont (orvu::fonts::font (1, 13.0f, 0.04f));
        g.drawText (c->shownBubble, c->shownBubbleArea, juce::Justification::centred, true);
    }

    for (auto& c : controls)
    {
        // Only controls with a learn outline are drawn here; its alpha comes from refreshAt.
        if (c->shownOutline < 0)
            continue;
        g.setColour (orvu::palette::accent.withAlpha ((juce::uint8) c->shownOutline));
        const auto r = juce::Rectangle<float> ((float) c->getX() + 1.0f, (float) c->getY() + 1.0f,
                                               (float) juce::jmax (c->getWidth() - 2, 0),
                                               (float) juce::jmax (c->getHeight() - 2, 0));
        // Knobs are outlined with a circle, the others with a rounded rectangle, one unit inside
        // their bounds.
        if (c->kind == Control::Kind::knob)
            g.drawEllipse (r, 2.0f);
        else
            g.drawRoundedRectangle (r, 3.0f, 2.0f);
    }

    // The set label shows only while the stereo choice is not 0.
    if (shown.stereo != 0)
    {
        g.setColour (orvu::palette::accent);
        g.setFont (orvu::fonts::font (2, 9.0f, 0.12f));
        g.drawText (setLabel (shown.stereo, shown.set), setLabelArea(), juce::Justification::centredLeft, true);
    }
}

} // namespace trelm::ui
