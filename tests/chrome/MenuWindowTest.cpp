// A menu shown the way the editor shows it, in a real window under Xvfb: a tip row's help
// appears as a tooltip while the pointer rests on it, and a click runs its action once.
#include "tests/chrome/ChromeTestKit.h"

#include "kit/Looks.h"
#include "kit/MenuRows.h"

using namespace trelm::test;

namespace
{
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

/** Stands in for the editor: a desktop window with the menu key and its own parented tooltip window. */
struct EditorStandIn : juce::Component
{
    EditorStandIn()
    {
        setLookAndFeel (&menuLook);
        addAndMakeVisible (menuKey);
        menuKey.setBounds (900, 8, 29, 25);
        setBounds (100, 100, 960, 400);
        setOpaque (true);
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
        tips = std::make_unique<juce::TooltipWindow> (this, 700);
        tips->setLookAndFeel (&tooltipLook);
    }

    ~EditorStandIn() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        tips->setLookAndFeel (nullptr);
        tips.reset();
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }

    orvu::MenuLook menuLook;
    orvu::TooltipLook tooltipLook;
    juce::TextButton menuKey { "menu" };
    std::unique_ptr<juce::TooltipWindow> tips;
};

orvu::TipRow* showingTipRow()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* row = findChild<orvu::TipRow> (*desktop.getComponent (i)))
            if (row->isShowing())
                return row;

    return nullptr;
}

orvu::MenuTipWindow* visibleMenuTip()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* tip = dynamic_cast<orvu::MenuTipWindow*> (desktop.getComponent (i)))
            if (tip->isVisible())
                return tip;

    return nullptr;
}

/** Delivers a mouse event to the component's window the way the X event loop does. */
void send (juce::Component& c, juce::ModifierKeys mods, juce::int64 time)
{
    auto* peer = c.getPeer();
    ASSERT_NE (peer, nullptr);
    juce::ModifierKeys::currentModifiers = mods;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                            peer->globalToLocal (c.getScreenBounds().getCentre().toFloat()), mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
}

void moveOnto (juce::Component& c)
{
    juce::Desktop::setMousePosition (c.getScreenBounds().getCentre());
    send (c, {}, juce::Time::currentTimeMillis());
}

void click (juce::Component& c)
{
    auto* peer = c.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto at = peer->globalToLocal (c.getScreenBounds().getCentre().toFloat());
    const auto time = juce::Time::currentTimeMillis();
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::currentModifiers,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    pumpFor (60);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::currentModifiers,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time + 60);
}
} // namespace

TEST (MenuWindow, TipRowShowsItsHelpAndFiresOnce)
{
    EditorStandIn editor;
    ASSERT_TRUE (pumpUntil ([&] { return editor.isShowing(); }));
    // As in a host, the editor's window has the keyboard focus: a menu closes itself when no window
    // of the process is focused.
    editor.toFront (true);
    ASSERT_TRUE (pumpUntil ([] { return juce::Process::isForegroundProcess(); }));

    int fired = 0, other = 0;
    const auto help = utf8 ("TOOLTIPS \xc2\xb7 show or hide these help balloons");

    juce::PopupMenu menu;
    menu.addItem (orvu::menuItem ("Open preset file...", {}, [&] { ++other; }));
    menu.addSeparator();
    menu.addItem (orvu::addTipRowItem (orvu::menuItem ("Tooltips", "ON", [&] { ++fired; }), help));
    menu.addItem (orvu::menuItem ("About", {}, [&] { ++other; }));
    menu.setLookAndFeel (&editor.menuLook);

    orvu::showMenu (menu, juce::PopupMenu::Options().withTargetComponent (&editor.menuKey).withMinimumWidth (236),
                    &editor.tooltipLook, 700);

    ASSERT_TRUE (pumpUntil ([] { return showingTipRow() != nullptr; })) << "the menu did not open";
    EXPECT_EQ (orvu::liveMenuTipWindows(), 1);
    auto* row = showingTipRow();
    EXPECT_NE (row->getTopLevelComponent(), editor.getTopLevelComponent()) << "the menu is its own window";
    EXPECT_EQ (row->getBounds(), row->getParentComponent()->getLocalBounds()) << "lined up with the ordinary rows";

    // Rest the pointer on the row: after the delay its help shows in the menu's tip window, and the
    // editor's own tooltip window (parented, so blind to the menu's window) stays hidden.
    moveOnto (*row);
    ASSERT_TRUE (pumpUntil ([] { return visibleMenuTip() != nullptr; }, 4000)) << "no tooltip appeared over the tip row";

    auto* tip = visibleMenuTip();
    const auto expected = editor.tooltipLook.getTooltipBounds (help, {}, { 0, 0, 4000, 4000 });
    EXPECT_EQ (tip->getWidth(), expected.getWidth()) << "the tip is sized for the row's help text";
    EXPECT_EQ (tip->getHeight(), expected.getHeight());
    EXPECT_FALSE (editor.tips->isVisible());

    click (*row);
    ASSERT_TRUE (pumpUntil ([&] { return fired > 0; })) << "the row's action did not run";
    pumpFor (300);
    EXPECT_EQ (fired, 1);
    EXPECT_EQ (other, 0);
    EXPECT_EQ (showingTipRow(), nullptr) << "the menu closed";
    EXPECT_EQ (orvu::liveMenuTipWindows(), 0) << "the menu's tip window goes with the menu";
    menu.setLookAndFeel (nullptr);
}

TEST (MenuWindow, NoTipWindowWhenTooltipsAreOff)
{
    EditorStandIn editor;
    juce::PopupMenu menu;
    menu.addItem (orvu::addTipRowItem (orvu::menuItem ("Tooltips", "OFF", [] {}), "TOOLTIPS"));

    editor.toFront (true);
    ASSERT_TRUE (pumpUntil ([] { return juce::Process::isForegroundProcess(); }));

    orvu::showMenu (menu, juce::PopupMenu::Options().withTargetComponent (&editor.menuKey), nullptr);
    ASSERT_TRUE (pumpUntil ([] { return showingTipRow() != nullptr; }));
    EXPECT_EQ (orvu::liveMenuTipWindows(), 0);

    // The editor's parented tooltip window never answers a component of the menu's own window.
    moveOnto (*showingTipRow());
    pumpFor (1500);
    EXPECT_FALSE (editor.tips->isVisible());
    EXPECT_EQ (visibleMenuTip(), nullptr);

    juce::PopupMenu::dismissAllActiveMenus();
    pumpUntil ([] { return showingTipRow() == nullptr; });
}

TEST (MenuWindow, MenuTipWindowAnswersOnlyTipRows)
{
    orvu::MenuTipWindow tips;
    juce::TextButton button ("b");
    button.setTooltip ("button tip");
    EXPECT_EQ (tips.getTipFor (button), juce::String());
}
