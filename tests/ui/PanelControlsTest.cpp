// The panel's controls: the control table from the layout, set mapping, drags, Alt-drags, wheel,
// double-click, the value editor, clicks, right clicks, hit areas, tooltips and host gestures.
#include "tests/ui/PanelFixture.h"

#include "editor/PanelMath.h"

using namespace trelm::test;
using Kind = trelm::ui::TrelmPanel::Control::Kind;

// Each row gives a control's id, its kind, its layout part name and its bounds in pixels on the
// 960 x 360 panel.
TEST_F (PanelTest, ControlTableFromTheLayout)
{
    struct Row
    {
        const char* id;
        Kind kind;
        const char* part;
        juce::Rectangle<int> bounds;
    };
    const Row rows[] = {
        { "Input", Kind::knob, "input", { 299, 61, 106, 106 } },
        { "Attack", Kind::knob, "attack", { 650, 72, 84, 84 } },
        { "Release", Kind::knob, "release", { 818, 72, 84, 84 } },
        { "Output", Kind::knob, "output", { 315, 239, 74, 74 } },
        { "Mode", Kind::knob, "mode", { 497, 246, 60, 60 } },
        { "ScHpf", Kind::knob, "sc", { 662, 246, 60, 60 } },
        { "Mix", Kind::knob, "mix", { 830, 246, 60, 60 } },
        { "stereo", Kind::knob, "stereo", { 86, 180, 52, 52 } },
        { "InHigh", Kind::toggle, "inhigh", { 234, 59, 42, 54 } },
        { "Thd", Kind::toggle, "thd", { 234, 235, 42, 54 } },
        { "edit", Kind::editSwitch, "edit", { 44, 279, 42, 54 } },
        { "delta", Kind::toggle, "delta", { 146, 292, 28, 28 } },
    };
    const auto& controls = panel.getControls();
    ASSERT_EQ (controls.size(), std::size (rows));
    // The panel has one child per control plus the meter's hit area, so there are rows + 1
    // children.
    ASSERT_EQ (panel.getNumChildComponents(), (int) std::size (rows) + 1);
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        SCOPED_TRACE (rows[i].id);
        EXPECT_EQ (controls[i]->id, rows[i].id);
        EXPECT_EQ (controls[i]->kind, rows[i].kind);
        EXPECT_EQ (controls[i]->part, rows[i].part);
        EXPECT_EQ (controls[i]->getBounds(), rows[i].bounds);
        EXPECT_EQ (panel.getChildComponent ((int) i), controls[i].get()); // child order is table order
    }
    EXPECT_EQ (panel.getChildComponent ((int) std::size (rows)), panel.getVuHit()); // the meter last
    EXPECT_EQ (panel.getVuHit()->getBounds(), juce::Rectangle<int> (459, 32, 136, 136));
    EXPECT_EQ (panel.getBounds().getWidth(), 960);
    EXPECT_EQ (panel.getBounds().getHeight(), 360);
}

// In Link (stereo 0) set 1 is shown whatever editSet holds. In the other three modes editSet picks
// the set. Labels are indexed by [stereo][shown], and Link has an empty label.
TEST_F (PanelTest, SetMappingUnderEveryStereoMode)
{
    const char* labels[4][2] = { { "", "" }, { "LEFT", "RIGHT" }, { "MID", "SIDE" }, { "STAGE 1", "STAGE 2" } };
    for (int stereo = 0; stereo < 4; ++stereo)
        for (int edit = 0; edit < 2; ++edit)
        {
            SCOPED_TRACE (juce::String (stereo) + " " + juce::String (edit));
            setPlain ("stereo", (float) stereo);
            proc.editSet = edit;
            // For example, stereo 2 with edit 1 gives shown 1. Input then maps to bInput, the
            // other set of Mix is aMix, and the label is "SIDE".
            const int shown = stereo == 0 ? 0 : edit;
            EXPECT_EQ (panel.shownSet(), shown);
            EXPECT_EQ (panel.controlParam ("Input")->paramID, shown == 0 ? "aInput" : "bInput");
            EXPECT_EQ (panel.controlParam ("ScHpf")->paramID, shown == 0 ? "aScHpf" : "bScHpf");
            EXPECT_EQ (panel.controlParam ("stereo")->paramID, "stereo");
            // The edit switch has no parameter, just as an unknown id has none, so both give null.
            EXPECT_EQ (panel.controlParam ("edit"), nullptr);
            EXPECT_EQ (panel.controlParam ("nothing"), nullptr);
            auto* other = panel.otherSetParam ("Mix");
            // In Link only one set is in use, so no other set exists. Otherwise the other set is
            // always the one not shown.
            if (stereo == 0)
                EXPECT_EQ (other, nullptr);
            else
                EXPECT_EQ (other->paramID, shown == 0 ? "bMix" : "aMix");
            EXPECT_EQ (panel.otherSetParam ("stereo"), nullptr);
            EXPECT_EQ (panel.otherSetParam ("delta"), nullptr);
            EXPECT_EQ (trelm::ui::setLabel (stereo, panel.shownSet()), labels[stereo][shown]);
            // The edit switch's frame is the shown set, 0 or 1.
            EXPECT_EQ (panel.frameIndex (control ("edit")), shown);
        }
}

TEST_F (PanelTest, FrameIndexOfEveryKind)
{
    setPlain ("aOutput", 0.0f); // normalised 0.5 of 128 frames
    EXPECT_EQ (panel.frameIndex (control ("Output")), 64);
    // Mode has four choices, so normalised 2/3 is choice 2 (Comp 2) and frame 2.
    setValue ("aMode", 2.0f / 3.0f);
    EXPECT_EQ (panel.frameIndex (control ("Mode")), 2);
    // Frames count from zero, so input step 13 is frame 12.
    EXPECT_EQ (panel.frameIndex (control ("Input")), 12); // step 13 of 21

    EXPECT_EQ (panel.frameIndex (control ("Thd")), 0);
    setValue ("aThd", 1.0f);
    EXPECT_EQ (panel.frameIndex (control ("Thd")), 1);

    // A parameter that is not there: a knob shows its first frame, a toggle nothing, and neither
    // takes any input.
    auto& mix = control ("Mix");
    auto& delta = control ("delta");
    // Emptying setParams leaves the control with no parameter behind it.
    mix.setParams = {};
    delta.setParams = {};
    EXPECT_EQ (panel.frameIndex (mix), 0);
    EXPECT_EQ (panel.frameIndex (delta), -1);
    GestureLog log (proc);
    drag (mix, -50.0f);
    click (delta);
    wheel (mix, 1.0f);
    // A total of zero shows that the drag, the click and the wheel each started no gesture.
    EXPECT_EQ (log.total(), 0);
}

// A plain drag moves 0.005 per pixel, so -100 px from 0.5 gives 1.0. With Shift it moves a fifth
// as far, so 0.5 gives 0.6. A drag past the end clamps: 0.9 gives 1.0, not 1.4.
TEST_F (PanelTest, DragArithmeticAndOneGesturePerDrag)
{
    GestureLog log (proc);
    auto& mix = control ("Mix");
    setValue ("aMix", 0.5f);
    drag (mix, -100.0f);
    EXPECT_NEAR (value ("aMix"), 1.0f, 1e-4f);

    setValue ("aMix", 0.5f);
    drag (mix, -100.0f, shift);
    EXPECT_NEAR (value ("aMix"), 0.6f, 1e-4f);

    setValue ("aMix", 0.9f);
    drag (mix, -100.0f);
    EXPECT_NEAR (value ("aMix"), 1.0f, 1e-4f);

    setValue ("aMix", 0.5f);
    press (mix);
    for (float dy : { 10.0f, 40.0f, 80.0f }) // each step is measured from the press, not the last move
        dragTo (mix, dy);
    release (mix, 80.0f);
    // Each move is measured from the press, so the result is 0.5 - 80 * 0.005 = 0.1. Summing the
    // moves would have clamped at 0.
    EXPECT_NEAR (value ("aMix"), 0.1f, 1e-4f);

    // Four drags begin four gestures on aMix. Balanced means each begin was matched by an end, and
    // release clears both flags.
    EXPECT_EQ (log.begun ("aMix"), 4);
    EXPECT_TRUE (log.balanced());
    EXPECT_FALSE (mix.dragged);
    EXPECT_FALSE (mix.gestureActive);
}

// Alt adds the same change to the other set: -40 px adds 0.2 to each, so aMix goes 0.3 to 0.5 and
// bMix goes 0.5 to 0.7.
TEST_F (PanelTest, AltDragMovesTheOtherSetOnlyOutsideLink)
{
    setPlain ("stereo", 1.0f); // L/R
    setValue ("aMix", 0.3f);
    setValue ("bMix", 0.5f);
    GestureLog log (proc);
    drag (control ("Mix"), -40.0f, alt);
    EXPECT_NEAR (value ("aMix"), 0.5f, 1e-4f);
    EXPECT_NEAR (value ("bMix"), 0.7f, 1e-4f);
    EXPECT_EQ (log.begun ("bMix"), 1);

    // Each set stops at its own end.
    setValue ("aMix", 0.9f);
    // aMix clamps at 1.0 while bMix still gets its full 0.2 (0.7 to 0.9), so each set clamps on
    // its own.
    drag (control ("Mix"), -40.0f, alt);
    EXPECT_NEAR (value ("aMix"), 1.0f, 1e-4f);
    EXPECT_NEAR (value ("bMix"), 0.9f, 1e-4f);

    // In Link, Alt has no other set to move, so bMix stays at 0.5.
    setPlain ("stereo", 0.0f); // Link: only the shown set
    setValue ("aMix", 0.3f);
    setValue ("bMix", 0.5f);
    drag (control ("Mix"), -40.0f, alt);
    EXPECT_NEAR (value ("aMix"), 0.5f, 1e-4f);
    EXPECT_NEAR (value ("bMix"), 0.5f, 1e-4f);
    EXPECT_TRUE (log.balanced());
}

TEST_F (PanelTest, ADragKeepsItsParameterWhenTheShownSetChanges)
{
    // Automation of "stereo", a learned controller or a state restore can change the shown set
    // while the mouse is held: the drag stays on the parameter it pressed.
    setPlain ("stereo", 2.0f); // M/S, set 1 shown
    setValue ("aMix", 0.5f);
    setValue ("bMix", 0.5f);
    GestureLog log (proc);
    auto& mix = control ("Mix");
    press (mix);
    dragTo (mix, -20.0f);
    proc.editSet = 1;
    EXPECT_EQ (panel.shownSet(), 1);
    dragTo (mix, -40.0f);
    EXPECT_EQ (mix.pressed, &param ("aMix")); // the value bubble shows it too
    release (mix, -40.0f);

    // The drag stays on the pressed aMix, 0.5 + 40 * 0.005 = 0.7, even though set 2 is shown by
    // the time the mouse is released.
    EXPECT_NEAR (value ("aMix"), 0.7f, 1e-4f);
    EXPECT_NEAR (value ("bMix"), 0.5f, 1e-4f);
    EXPECT_EQ (log.begun ("aMix"), 1);
    EXPECT_EQ (log.begun ("bMix"), 0);
    EXPECT_TRUE (log.balanced());

    // The same when the stereo mode itself changes to Link mid-drag with set 2 shown.
    press (mix);
    dragTo (mix, 20.0f);
    setPlain ("stereo", 0.0f);
    dragTo (mix, 40.0f);
    release (mix, 40.0f);
    EXPECT_NEAR (value ("bMix"), 0.3f, 1e-4f);
    EXPECT_NEAR (value ("aMix"), 0.7f, 1e-4f);
    EXPECT_TRUE (log.balanced());
}

// The panel is destroyed while the mouse is still held. Its destruction must end the open gesture,
// or the host keeps an unmatched begin.
TEST_F (PanelTest, ClosingThePanelMidDragEndsTheGesture)
{
    GestureLog log (proc);
    {
        trelm::ui::TrelmPanel other (proc, trelm::ui::helpText);
        auto& mix = *other.findControl ("Mix");
        press (mix);
        dragTo (mix, -10.0f);
    }
    EXPECT_EQ (log.begun ("aMix"), 1);
    EXPECT_TRUE (log.balanced());
}

TEST_F (PanelTest, DoubleClickReturnsToTheDefaultInOneGesture)
{
    setPlain ("aOutput", 6.5f);
    GestureLog log (proc);
    auto& out = control ("Output");
    // Here 6.5 dB returns to the 0 dB default in a single begin/end pair.
    out.mouseDoubleClick (mouseEventAt (out, centre (out), mouseButtons (none), false, std::nullopt, 2));
    EXPECT_FLOAT_EQ (plain ("aOutput"), 0.0f);
    EXPECT_EQ (log.begun ("aOutput"), 1);
    EXPECT_TRUE (log.balanced());

    setPlain ("aOutput", 6.5f);
    out.mouseDoubleClick (mouseEventAt (out, centre (out), mouseButtons (none, true), false, std::nullopt, 2)); // right button: nothing
    EXPECT_FLOAT_EQ (plain ("aOutput"), 6.5f);

    // As JUCE delivers it: two presses and releases, then the double-click after the second release.
    click (out);
    click (out);
    out.mouseDoubleClick (mouseEventAt (out, centre (out), mouseButtons (none), false, std::nullopt, 2));
    EXPECT_FLOAT_EQ (plain ("aOutput"), 0.0f);
    EXPECT_TRUE (log.balanced());
}

// One wheel notch moves one choice or step. A negative delta with reversed set counts as upward.
// The horizontal delta is used only when the vertical one is zero.
TEST_F (PanelTest, WheelNotches)
{
    GestureLog log (proc);
    setPlain ("aMode", 0.0f);
    wheel (control ("Mode"), 0.1f);
    EXPECT_EQ (param ("aMode").getCurrentValueAsText(), "Comp 1");
    wheel (control ("Mode"), -0.1f, none, true); // reversed: up
    EXPECT_EQ (param ("aMode").getCurrentValueAsText(), "Comp 2");
    wheel (control ("Mode"), 0.0f, none, false, -0.2f); // horizontal when there is no vertical movement
    EXPECT_EQ (param ("aMode").getCurrentValueAsText(), "Comp 1");

    // Input is already at its top step 21, so up stays at 21 and down gives 20.
    setPlain ("aInput", 21.0f);
    wheel (control ("Input"), 1.0f);
    EXPECT_FLOAT_EQ (plain ("aInput"), 21.0f);
    wheel (control ("Input"), -1.0f);
    EXPECT_FLOAT_EQ (plain ("aInput"), 20.0f);

    setPlain ("aOutput", 0.0f);
    wheel (control ("Output"), 1.0f);
    // One notch on Output moves 0.4 dB.
    EXPECT_NEAR (plain ("aOutput"), 0.4f, 1e-4f);
    wheel (control ("Output"), 1.0f, shift);
    EXPECT_NEAR (plain ("aOutput"), 0.5f, 1e-4f); // 0.08 dB lands on the 0.1 dB grid

    setPlain ("aAttack", 2.0f);
    wheel (control ("Attack"), 1.0f);
    EXPECT_FLOAT_EQ (plain ("aAttack"), 3.0f);
    setPlain ("aScHpf", 0.0f);
    wheel (control ("ScHpf"), 1.0f);
    EXPECT_EQ (param ("aScHpf").getCurrentValueAsText(), "20 Hz");

    // A zero-delta wheel event starts no gesture.
    const int before = log.total();
    wheel (control ("Mix"), 0.0f); // no movement, no gesture
    EXPECT_EQ (log.total(), before);
    EXPECT_TRUE (log.balanced());
}

// On a toggle, a Ctrl-click flips it like a plain click instead of opening the value editor. Each
// flip is one gesture.
TEST_F (PanelTest, TogglesFlipOnClickAndCtrlClick)
{
    GestureLog log (proc);
    auto& thd = control ("Thd");
    click (thd);
    EXPECT_EQ (value ("aThd"), 1.0f);
    click (thd, ctrl);
    EXPECT_EQ (value ("aThd"), 0.0f);
    EXPECT_EQ (panel.getValueEditor(), nullptr); // the value editor is for knobs
    click (control ("delta"));
    EXPECT_EQ (value ("delta"), 1.0f);
    EXPECT_EQ (log.begun ("aThd"), 2);
    EXPECT_EQ (log.begun ("delta"), 1);
    EXPECT_TRUE (log.balanced());
}

// In M/S each click on the switch alternates editSet between 0 and 1, and the knobs follow.
TEST_F (PanelTest, SetSwitchUnderEachMode)
{
    GestureLog log (proc);
    auto& edit = control ("edit");
    setPlain ("stereo", 2.0f); // M/S
    click (edit);
    EXPECT_EQ (proc.editSet.load(), 1);
    EXPECT_EQ (panel.shownSet(), 1);
    EXPECT_EQ (trelm::ui::setLabel (2, panel.shownSet()), "SIDE");
    EXPECT_EQ (panel.controlParam ("Input")->paramID, "bInput");
    click (edit);
    EXPECT_EQ (proc.editSet.load(), 0);

    // In Link the switch stores 1 instead of toggling, while set 1 stays shown with frame 0.
    setPlain ("stereo", 0.0f); // Link: every click stores 1, set 1 stays shown
    click (edit);
    click (edit);
    EXPECT_EQ (proc.editSet.load(), 1);
    EXPECT_EQ (panel.shownSet(), 0);
    EXPECT_EQ (panel.frameIndex (edit), 0);
    EXPECT_EQ (log.total(), 0); // the edit set is no parameter
}

// Right clicks on the two sets' Mix, the edit switch, stereo, the meter and the bare panel reach
// the callback only three times. The calls are the parameter id of the shown set, "stereo" and one
// empty id. None of them changes editSet or the meter source, or starts a gesture.
TEST_F (PanelTest, RightClickRouting)
{
    juce::StringArray calls;
    panel.onContextMenu = [&] (const juce::String& id) { calls.add (id); };
    setPlain ("stereo", 1.0f);
    proc.editSet = 1;
    GestureLog log (proc);

    click (control ("Mix"), none, true);
    click (control ("edit"), none, true);
    click (control ("stereo"), none, true);
    click (*panel.getVuHit(), none, true);
    panel.mouseDown (mouseEventAt (panel, { 20.0f, 20.0f }, mouseButtons (none, true)));
    panel.mouseDown (mouseEventAt (panel, { 20.0f, 20.0f }, mouseButtons (none))); // left: nothing

    EXPECT_EQ (calls, juce::StringArray ({ "bMix", "stereo", "" }));
    EXPECT_EQ (proc.editSet.load(), 1);
    EXPECT_FLOAT_EQ (plain ("meterSrc"), 0.0f);
    EXPECT_EQ (log.total(), 0);

    // With no callback, right clicks must simply do nothing.
    panel.onContextMenu = nullptr; // no callback: nothing happens
    panel.mouseDown (mouseEventAt (panel, { 20.0f, 20.0f }, mouseButtons (none, true)));
    click (control ("Mix"), none, true);
}

// Knobs and the meter take hits only inside the circle drawn in their bounds. For example, (2,2)
// on the 106 px Input lies about 72 px from its centre, past the radius of 53. Toggles take hits
// over their whole rectangle.
TEST_F (PanelTest, RoundHitAreas)
{
    auto& input = control ("Input"); // 106 x 106
    EXPECT_TRUE (input.hitTest (53, 53));
    EXPECT_TRUE (input.hitTest (53, 0));
    EXPECT_TRUE (input.hitTest (0, 53));
    EXPECT_FALSE (input.hitTest (2, 2));
    EXPECT_FALSE (input.hitTest (104, 104));
    auto& thd = control ("Thd");
    EXPECT_TRUE (thd.hitTest (0, 0));
    EXPECT_TRUE (thd.hitTest (41, 53));
    auto& vu = *panel.getVuHit();
    EXPECT_TRUE (vu.hitTest (68, 68));
    EXPECT_FALSE (vu.hitTest (3, 3));
    // Clicks in a knob's corner reach the panel, not the knob.
    panel.setVisible (true);
    // (300, 62) is one pixel inside Input's corner at (299, 61), outside its circle, so the panel
    // gets it. (352, 114) is Input's centre, 299 + 53 and 61 + 53.
    EXPECT_EQ (panel.getComponentAt (300, 62), &panel);
    EXPECT_EQ (panel.getComponentAt (352, 114), &input);
}

// Knob tooltips come from the help texts of the shown set's parameter. Set 2 shows after the
// switch in L/R, and set 1 shows again in Link, though editSet still holds 1.
TEST_F (PanelTest, TooltipsFollowTheShownSet)
{
    auto& input = control ("Input");
    EXPECT_TRUE (input.getTooltip().startsWith ("SET 1 INPUT"));
    setPlain ("stereo", 1.0f);
    click (control ("edit"));
    EXPECT_TRUE (input.getTooltip().startsWith ("SET 2 INPUT"));
    setPlain ("stereo", 0.0f);
    EXPECT_TRUE (input.getTooltip().startsWith ("SET 1 INPUT"));

    EXPECT_EQ (control ("edit").getTooltip(), trelm::ui::helpText ("edit"));
    EXPECT_EQ (control ("stereo").getTooltip(), trelm::ui::helpText ("stereo"));
    EXPECT_EQ (panel.getVuHit()->getTooltip(), "METER: click to show gain reduction, input or output level");

    // A panel made without a help function shows empty tooltips.
    trelm::ui::TrelmPanel bare (proc, nullptr);
    EXPECT_TRUE (bare.findControl ("Input")->getTooltip().isEmpty());
}

TEST_F (PanelTest, MeterFaceClickCyclesTheSource)
{
    GestureLog log (proc);
    auto& vu = *panel.getVuHit();
    // The source starts on GR, so four clicks give In, Out, back to GR, then In, each as its own
    // gesture.
    const char* expected[] = { "In", "Out", "GR", "In" };
    for (auto* text : expected)
    {
        click (vu);
        EXPECT_EQ (param ("meterSrc").getCurrentValueAsText(), text);
    }
    EXPECT_EQ (log.begun ("meterSrc"), 4);
    EXPECT_TRUE (log.balanced());
}

//==============================================================================
class ValueEditorTest : public PanelTest
{
protected:
    // A Ctrl-press on a knob opens the value editor, and the test works on that editor.
    juce::TextEditor& open (const char* controlId)
    {
        press (control (controlId), ctrl);
        EXPECT_NE (panel.getValueEditor(), nullptr);
        return *panel.getValueEditor();
    }

    void type (juce::TextEditor& ed, const juce::String& text, int key)
    {
        ed.setText (text);
        ed.keyPressed (juce::KeyPress (key));
        // The editor's close is posted, not run at once, so messages are pumped before the result
        // is checked.
        pumpMessages();
    }
};

TEST_F (ValueEditorTest, CtrlClickShowsTheValueTextAllSelected)
{
    GestureLog log (proc);
    setPlain ("aMix", 37.5f);
    auto& ed = open ("Mix");
    EXPECT_EQ (ed.getText(), "37.5");
    // The whole "37.5" is selected, characters 0 to 4, so typing replaces it.
    EXPECT_EQ (ed.getHighlightedRegion(), juce::Range<int> (0, 4));
    auto& mix = control ("Mix");
    // The editor is 100 x 22 and centred on the control.
    EXPECT_EQ (ed.getBounds(), juce::Rectangle<int> (mix.getX() + mix.getWidth() / 2 - 50, mix.getY() + mix.getHeight() / 2 - 11, 100, 22));
    EXPECT_EQ (log.total(), 0); // opening it starts no gesture
}

TEST_F (ValueEditorTest, ReturnCommitsClampedTypedValues)
{
    GestureLog log (proc);
    type (open ("Output"), "-20", juce::KeyPress::returnKey);
    // Output runs from -10 to +10 dB, so a typed -20 is clamped to -10.
    EXPECT_FLOAT_EQ (plain ("aOutput"), -10.0f);
    EXPECT_EQ (panel.getValueEditor(), nullptr);

    type (open ("Output"), "4.5", juce::KeyPress::returnKey);
    EXPECT_FLOAT_EQ (plain ("aOutput"), 4.5f);

    type (open ("Input"), "+4 dB", juce::KeyPress::returnKey); // the leading step number, not a gain
    EXPECT_FLOAT_EQ (plain ("aInput"), 4.0f);
    // Each committed value is one gesture, and the two Output commits give two begins.
    EXPECT_EQ (log.begun ("aOutput"), 2);
    EXPECT_TRUE (log.balanced());
}

// Blank text with Return, Escape, and a loss of focus each close the editor without writing the
// value or starting a gesture.
TEST_F (ValueEditorTest, BlankTextEscapeAndFocusLossChangeNothing)
{
    setPlain ("aOutput", 2.0f);
    GestureLog log (proc);
    type (open ("Output"), "   ", juce::KeyPress::returnKey);
    EXPECT_EQ (panel.getValueEditor(), nullptr);

    type (open ("Output"), "7", juce::KeyPress::escapeKey);
    EXPECT_EQ (panel.getValueEditor(), nullptr);

    auto& ed = open ("Output");
    ed.setText ("8");
    ed.focusLost (juce::Component::focusChangedByMouseClick);
    pumpMessages();
    EXPECT_EQ (panel.getValueEditor(), nullptr);

    EXPECT_FLOAT_EQ (plain ("aOutput"), 2.0f);
    EXPECT_EQ (log.total(), 0);
}

// The editor remembers the parameter it opened on (aMix). Switching the shown set before Return
// still commits 50 to aMix and leaves bMix at 100.
TEST_F (ValueEditorTest, CommitsToTheSetShownWhenItOpened)
{
    setPlain ("stereo", 1.0f);
    setPlain ("aMix", 100.0f);
    setPlain ("bMix", 100.0f);
    auto& ed = open ("Mix");
    proc.editSet = 1;
    type (ed, "50", juce::KeyPress::returnKey);
    EXPECT_FLOAT_EQ (plain ("aMix"), 50.0f);
    EXPECT_FLOAT_EQ (plain ("bMix"), 100.0f);
}

// The first editor's close is already posted when the second opens. The late close must leave the
// newer editor (Mix, showing 100) open.
TEST_F (ValueEditorTest, ALateCloseLeavesANewerEditorOpen)
{
    auto& first = open ("Output");
    first.focusLost (juce::Component::focusChangedByMouseClick); // its close is posted...
    open ("Mix");                                                 // ...and another opens before it runs
    pumpMessages();
    ASSERT_NE (panel.getValueEditor(), nullptr);
    EXPECT_EQ (panel.getValueEditor()->getText(), "100");
}

// In M/S with set 1 shown, bMix is refused and aMix opens. Any kind with a parameter may open,
// which is why delta opens. The edit switch and aScBell, which has no control, are refused. Once
// set 2 is shown, bMix opens.
TEST_F (ValueEditorTest, ShowValueEditorForTheShownSetOnly)
{
    setPlain ("stereo", 2.0f);
    EXPECT_FALSE (panel.showValueEditorFor ("bMix"));
    EXPECT_EQ (panel.getValueEditor(), nullptr);
    EXPECT_TRUE (panel.showValueEditorFor ("aMix"));
    ASSERT_NE (panel.getValueEditor(), nullptr);
    EXPECT_TRUE (panel.showValueEditorFor ("delta")); // any kind, when the menu asks
    EXPECT_FALSE (panel.showValueEditorFor ("edit"));
    EXPECT_FALSE (panel.showValueEditorFor ("aScBell")); // no control shows it
    proc.editSet = 1;
    EXPECT_TRUE (panel.showValueEditorFor ("bMix"));
}

// Escape posts the close, then the panel is destroyed. Running the posted close afterwards must do
// nothing, and the typed 3 is never committed.
TEST_F (ValueEditorTest, AClosePostedAfterThePanelIsGoneDoesNothing)
{
    auto other = std::make_unique<trelm::ui::TrelmPanel> (proc, trelm::ui::helpText);
    ASSERT_TRUE (other->showValueEditorFor ("aOutput"));
    other->getValueEditor()->setText ("3");
    other->getValueEditor()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    other.reset();
    pumpMessages();
    EXPECT_FLOAT_EQ (plain ("aOutput"), 0.0f);
}
