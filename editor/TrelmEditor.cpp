#include "editor/TrelmEditor.h"

#include "core/TrelmProcessor.h"
#include "editor/AboutInformation.h"
#include "editor/EditorRules.h"
#include "editor/HelpTexts.h"
#include "editor/PresetCallbacks.h"
#include "kit/Dialogs.h"
#include "kit/Palette.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetStore.h"
#include "services/UpdateChecker.h"
#include "services/Diagnostics.h"
#include "services/Settings.h"

namespace
{
using trelm::ui::designHeight;
using trelm::ui::designWidth;

/** The user area of the display showing the component (or the main display), in whole pixels. */
juce::Rectangle<int> displayAreaFor (const juce::Component& c)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* d = c.isShowing() ? displays.getDisplayForRect (c.getScreenBounds()) : nullptr;
    if (d == nullptr)
        d = displays.getPrimaryDisplay();
    if (d == nullptr)
        return { 0, 0, 1920, 1040 };
    const auto a = d->userArea;
    const int x = juce::roundToInt (a.getX()), y = juce::roundToInt (a.getY());
    return { x, y, juce::roundToInt (a.getRight()) - x, juce::roundToInt (a.getBottom()) - y };
}

/** Sets a flag for the lifetime of the object, restoring the previous value after. */
struct FlagScope
{
    explicit FlagScope (bool& f) : flag (f), previous (f) { flag = true; }
    ~FlagScope() { flag = previous; }
    bool& flag;
    bool previous;
};
} // namespace

//==============================================================================
struct TrelmEditor::Tips : juce::TooltipWindow
{
    explicit Tips (TrelmEditor& editor) : juce::TooltipWindow (&editor, 700) {}

    /** The framework's tooltip window looks for a tip with a clock of its own and hears every press
        through the desktop's pointer watch, which asks the display where the pointer is ten to fifty
        times a second. Both are for a pointer over the editor only. */
    void setAwake (bool awake)
    {
        auto& desktop = juce::Desktop::getInstance();
        if (awake == isAwake() || (awake && ! desktop.getMainMouseSource().canHover()))
            return;
        if (awake)
        {
            desktop.addGlobalMouseListener (this);
            clock().startTimer (lookMs);
        }
        else
        {
            hideTip();
            desktop.removeGlobalMouseListener (this);
            clock().stopTimer();
        }
    }

    bool isAwake() const { return clock().isTimerRunning(); }

private:
    static constexpr int lookMs = 123; // the framework's own

    // The clock is the window's private base: the cast that may name a private base reaches it.
    juce::Timer& clock() { return (juce::Timer&) *this; }
    const juce::Timer& clock() const { return (const juce::Timer&) *this; }
};

void TrelmEditor::Hover::mouseEnter (const juce::MouseEvent&)
{
    if (editor.tooltipWindow != nullptr)
        editor.tooltipWindow->setAwake (true);
}

void TrelmEditor::Hover::mouseExit (const juce::MouseEvent&)
{
    // From one part of the editor to another the pointer leaves one before it enters the next:
    // whether it left the editor is known once the move is done.
    juce::MessageManager::callAsync ([weak = juce::Component::SafePointer<TrelmEditor> (&editor)] {
        if (weak != nullptr && weak->tooltipWindow != nullptr && ! weak->isMouseOver (true))
            weak->tooltipWindow->setAwake (false);
    });
}

void TrelmEditor::View::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

//==============================================================================
void TrelmEditor::PressShield::arm()
{
    setVisible (true);
    toFront (false);
}

void TrelmEditor::PressShield::disarm()
{
    setVisible (false);
}

bool TrelmEditor::PressShield::hitTest (int x, int y)
{
    // Where and while a press still counts as part of the last click: within the framework's
    // distance for a multiple click, and no long press or drag since (its own rule, by event time) or
    // still inside the double-click interval by the clock.
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto offset = localPointToGlobal (juce::Point<float> ((float) x, (float) y)) - source.getLastMouseDownPosition();
    if (std::abs (offset.x) >= 8.0f || std::abs (offset.y) >= 8.0f)
        return false;
    const auto sincePress = juce::Time::getCurrentTime() - source.getLastMouseDownTime();
    return ! source.isLongPressOrDrag() || sincePress.inMilliseconds() < juce::MouseEvent::getDoubleClickTimeout();
}

void TrelmEditor::PressShield::mouseDown (const juce::MouseEvent& e)
{
    // The shield also hears every press in the view: one elsewhere ends the click. Its own presses
    // that continue the click go nowhere, with their drag and release; a new click that reaches it
    // (the clocks disagreed) is dropped once, never passed on as a double click.
    if (e.eventComponent != this || e.getNumberOfClicks() <= 1)
        disarm();
}

//==============================================================================
TrelmEditor::TrelmEditor (TrelmProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      panel (p, [] (const juce::String& id) { return trelm::ui::helpText (id); })
{
    view.setOpaque (true);
    orvu::setAccent (orvu::palette::accent);

    setLookAndFeel (&menuLook);
    juce::LookAndFeel::setDefaultLookAndFeel (&menuLook);
    setTooltipsShown (tooltipsSetting());

    topBar.paintBackground = [] (juce::Graphics& g, juce::Rectangle<float> area, float bottom) {
        trelm::ui::paintHeaderBackground (g, area, bottom);
    };
    topBar.setLogos (trelm::ui::drawableFromAsset ("monogram-cream.svg"), trelm::ui::makeWordmark (1));
    topBar.repaint();

    auto& platform = processor.platform;
    topBar.onUndo = [this] { processor.platform.undo(); };
    topBar.onRedo = [this] { processor.platform.redo(); };
    topBar.onSlot = [this] (int slot) {
        if (slot != processor.platform.currentSlot())
            processor.platform.selectSlot (slot);
    };
    topBar.onCopy = [this] { copySlot(); };
    topBar.onPrev = [this] { processor.platform.step (-1); };
    topBar.onNext = [this] { processor.platform.step (1); };
    topBar.onDefault = [this] { processor.platform.loadFactory (0, false); };
    topBar.onMenu = [this] { showMainMenu (false); };
    topBar.onSave = [this] { saveCurrentUserPreset(); };
    topBar.onSaveAs = [this] { showSaveAs(); };
    topBar.onNameClick = [this] { showPresetBrowser (browser == nullptr); };
    topBar.onBadgeClick = [this] { onBadgeClick(); };
    // A window the host hid costs nothing: no top-bar upkeep (it rides the panel's tick, which
    // stops), no tooltip window asking where the mouse is. Shown again, both come back and the top
    // bar catches up.
    panel.onShownChanged = [this] (bool shown) {
        if (shown)
        {
            refreshTopBar();
            setTooltipsShown (tooltipsSetting());
        }
        else
        {
            setTooltipsShown (false);
        }
    };
    panel.onUpkeep = [this] { timerCallback(); };
    panel.onContextMenu = [this] (const juce::String& id) {
        if (id.isEmpty())
            showMainMenu (true);
        else
            showControlMenu (id);
    };

    view.addAndMakeVisible (topBar);
    view.addAndMakeVisible (panel);
    view.addChildComponent (pressShield);
    view.addMouseListener (&pressShield, true);
    addMouseListener (&hover, true);
    addAndMakeVisible (view);

    platform.broadcaster.addChangeListener (this);
    processor.undoManager.addChangeListener (this);
    platform.midiLearn().addChangeListener (this);

    editorLink.onUpdateChanged = [this] {
        refreshTopBar();
        if (aboutCard != nullptr)
            aboutCard->refreshRows();
    };
    editorLink.onUpdateInfo = [this] (const orvu::online::UpdateInfo& info) { showUpdateNotice (info); };
    editorLink.onUpdateMessage = [this] (const juce::String& text) {
        if (pendingUpdateResult)
        {
            auto answer = std::exchange (pendingUpdateResult, nullptr);
            answer (text);
        }
        else
        {
            showNotice (text);
        }
    };

    setWantsKeyboardFocus (true);
    setResizable (true, true);

    layoutChildren();
    setUiSize (platform.getUiScale(), true);
    refreshTopBar();
    refreshLearnTarget();
    editorLink.opened();
    // No timer of its own: its upkeep rides the panel's tick, so an open window wakes the process
    // for one clock.
}

TrelmEditor::~TrelmEditor()
{
    stopTimer();
    if (auto* top = keyTop.getComponent())
        top->removeKeyListener (&topKeys);
    processor.platform.broadcaster.removeChangeListener (this);
    processor.undoManager.removeChangeListener (this);
    processor.platform.midiLearn().removeChangeListener (this);
    view.removeMouseListener (&pressShield);
    removeMouseListener (&hover);
    closeOverlay();
    fileChooser.reset();
    dismissOwnMenus();
    setTooltipsShown (false);
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &menuLook)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

//==============================================================================
void TrelmEditor::layoutChildren()
{
    view.setBounds (0, 0, designWidth, designHeight);
    topBar.setBounds (0, 0, designWidth, 40);
    panel.setBounds (0, 40, designWidth, designHeight - 40);
    pressShield.setBounds (0, 0, designWidth, designHeight);

    // On a still empty editor JUCE resizes at once when limits are set: not a size to remember.
    FlagScope guard (settingUiSize);
    setResizeLimits (720, 300, 1920, 800);
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio (2.4);
}

void TrelmEditor::setUiSize (float scale, bool fitToScreen)
{
    const float s = fitToScreen ? trelm::ui::openingUiScale (scale, displayAreaFor (*this))
                                : (scale <= 0.0f ? 1.0f : juce::jlimit (0.75f, 2.0f, scale));
    uiScale = s;
    view.setTransform (juce::AffineTransform::scale (s));

    FlagScope guard (settingUiSize);
    setBounds (getX(), getY(), juce::roundToInt ((float) designWidth * s), juce::roundToInt ((float) designHeight * s));
    view.repaint();
}

void TrelmEditor::setUiSizeFromMenu (float scale)
{
    setUiSize (scale, false);
    processor.platform.setUiScale (uiScale);
}

void TrelmEditor::paint (juce::Graphics& g)
{
    g.fillAll (menuLook.findColour (juce::ResizableWindow::backgroundColourId));
}

void TrelmEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    // A host may size the window without keeping its proportions: the whole view stays in sight.
    const auto place = trelm::ui::viewPlacement (w, h);
    const float s = place.scale;
    view.setTransform (juce::AffineTransform::scale (s).translated ((float) place.x, (float) place.y));
    if (! settingUiSize && std::abs (s - uiScale) > 0.0001f)
    {
        uiScale = s;
        processor.platform.setUiScale (s);
    }
}

void TrelmEditor::listenForKeysAtTop()
{
    auto* top = getTopLevelComponent();
    if (top == this)
        top = nullptr;
    if (keyTop.getComponent() == top)
        return;
    if (auto* old = keyTop.getComponent())
        old->removeKeyListener (&topKeys);
    keyTop = top;
    if (top != nullptr)
        top->addKeyListener (&topKeys);
}

void TrelmEditor::parentHierarchyChanged()
{
    listenForKeysAtTop();
    keyboardFocus.peerChanged();

    if (! peerSeen && getPeer() != nullptr)
    {
        peerSeen = true;
        closeLater (*this, [] (TrelmEditor& e) {
            if (e.isShowing())
                e.setUiSize (e.uiScale, true);
        });
    }

    auto* top = getTopLevelComponent();
    auto* peer = top != nullptr ? top->getPeer() : nullptr;
    // JUCE 7 has no per-window platform scale override; the decision stays, the action waits for it.
    if (trelm::ui::shouldPinPeerScale (orvu::diagnostics::wrapperTypeName (processor), top == this, peer != nullptr,
#if JUCE_MAJOR_VERSION >= 8
                                       peer != nullptr && peer->getCustomPlatformScaleFactor().has_value()))
    {
        peer->setCustomPlatformScaleFactor (1.0f);
        peer->setBounds (top->getBounds(), false);
    }
#else
                                       true))
    {
    }
#endif
}

bool TrelmEditor::keyPressed (const juce::KeyPress& key)
{
    using trelm::ui::Shortcut;
    const auto mods = key.getModifiers();
    switch (trelm::ui::shortcutFor (key.getKeyCode(), mods.isCtrlDown(), mods.isShiftDown()))
    {
        case Shortcut::undo: processor.platform.undo(); return true;
        case Shortcut::redo: processor.platform.redo(); return true;
        case Shortcut::learnToggle: toggleLearn(); return true;
        case Shortcut::copySlot: copySlot(); return true;
        case Shortcut::none: break;
    }
    return false;
}

//==============================================================================
juce::String TrelmEditor::learnTargetId() const
{
    return processor.platform.midiLearn().learnParamId();
}

void TrelmEditor::timerCallback()
{
    // The top bar follows the processor about four times a second, from the panel's tick. (That
    // tick also pulses the MIDI-learn outline, repainting the outlined control alone.)
    ++ticks;
    refreshTopBar();
}

void TrelmEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &processor.platform.midiLearn())
    {
        refreshLearnTarget();
        return;
    }
    refreshTopBar();
    // The open browser marks the current preset.
    if (source == &processor.platform.broadcaster && browser != nullptr)
        browser->repaint();
}

void TrelmEditor::refreshLearnTarget()
{
    panel.setLearnTarget (learnTargetId());
}

void TrelmEditor::refreshTopBar()
{
    auto& platform = processor.platform;
    const auto kind = platform.currentKind();
    const juce::String bank = kind == trelm::PresetKind::user ? "USER" : kind == trelm::PresetKind::file ? "FILE" : "FACTORY";
    topBar.setPresetName (platform.currentName(), bank);
    topBar.setUndoRedoEnabled (platform.canUndo(), platform.canRedo());
    topBar.setSlot (platform.currentSlot(), platform.copySlotLabel());
    const auto badge = orvu::online::currentBadge();
    if (badge != topBar.getBadge())
        topBar.setBadge (badge);
}

//==============================================================================
void TrelmEditor::setTooltipsShown (bool show)
{
    if (show && tooltipWindow == nullptr)
    {
        tooltipWindow = std::make_unique<Tips> (*this);
        tooltipWindow->setLookAndFeel (&tooltipLook);
        tooltipWindow->setAlwaysOnTop (true);
        tooltipWindow->setAwake (isMouseOver (true));
    }
    else if (! show && tooltipWindow != nullptr)
    {
        tooltipWindow->setLookAndFeel (nullptr);
        tooltipWindow.reset();
    }
}

bool TrelmEditor::tooltipsAwake() const noexcept
{
    return tooltipWindow != nullptr && tooltipWindow->isAwake();
}

juce::TooltipWindow* TrelmEditor::getTooltipWindow() noexcept
{
    return tooltipWindow.get();
}

bool TrelmEditor::tooltipsSetting()
{
    return orvu::settings::file().getBoolValue (orvu::settings::keys::tooltips, true);
}

void TrelmEditor::setTooltipsSetting (bool show)
{
    orvu::settings::store (orvu::settings::keys::tooltips, show);
    setTooltipsShown (show);
}

//==============================================================================
void TrelmEditor::openOverlay (std::unique_ptr<juce::Component> card, juce::Point<int> size)
{
    closeOverlay();
    pressShield.disarm();
    overlayClicks = juce::Desktop::getInstance().getMouseButtonClickCounter();
    overlay = std::make_unique<orvu::GlassOverlay> (view, std::move (card), size, [this] {
        closeLater (*this, [] (TrelmEditor& e) {
            e.closeOverlay();
            if (e.isShowing())
                e.grabKeyboardFocus();
        });
    });
    view.addAndMakeVisible (*overlay);
    const float e = std::min ({ 936.0f / (float) size.x, 388.0f / (float) size.y, 6.0f / 7.0f });
    overlay->setBounds (0, 0, juce::roundToInt ((float) designWidth / e), juce::roundToInt ((float) designHeight / e));
    overlay->setTransform (juce::AffineTransform::scale (e));
    overlay->toFront (overlay->isShowing());
}

void TrelmEditor::closeOverlay()
{
    if (overlay != nullptr)
    {
        // The press that closed the card may be the first of a double click.
        if (juce::Desktop::getInstance().getMouseButtonClickCounter() != overlayClicks)
            pressShield.arm();
        view.removeChildComponent (overlay.get());
        overlay.reset();
    }
    aboutCard = nullptr;
    browser = nullptr;
    pendingUpdateResult = nullptr;
}

void TrelmEditor::showPresetBrowser (bool show)
{
    if (! show)
    {
        if (browser != nullptr)
            closeOverlay();
        return;
    }
    if (browser != nullptr)
        return;

    auto callbacks = trelm::ui::presetCallbacks (processor, [this] (const juce::String& text) { showNotice (text); });
    callbacks.load = [this] (const orvu::PresetBrowser::Item& item) {
        // A name gone from the folder or the factory table is refused by the Platform.
        if (item.isUser())
            processor.platform.loadUserPreset (item.name);
        else
            processor.platform.loadFactoryByName (item.name);
    };
    callbacks.saveAs = [this] { showSaveAs(); };
    callbacks.editMeta = [this] (const orvu::PresetBrowser::Item& item) { showEditMeta (item.name); };
    // The browser asks from inside its own event handling: close after it has returned.
    callbacks.close = [this] {
        closeLater (*this, [] (TrelmEditor& e) {
            if (e.browser != nullptr)
                e.closeOverlay();
        });
    };
    callbacks.getKeepOpen = [] { return orvu::settings::file().getBoolValue (orvu::settings::keys::presetKeepOpen, false); };
    callbacks.setKeepOpen = [] (bool keep) { orvu::settings::store (orvu::settings::keys::presetKeepOpen, keep); };

    auto card = std::make_unique<orvu::PresetBrowser> (std::move (callbacks));
    auto* raw = card.get();
    openOverlay (std::move (card), { 1330, 560 });
    browser = raw;
    if (browser->isShowing())
        browser->grabKeyboardFocus();
}

void TrelmEditor::refreshBrowser()
{
    if (browser != nullptr)
        browser->refresh();
}

void TrelmEditor::showAbout()
{
    if (aboutCard != nullptr)
        return;
    auto info = trelm::ui::aboutInfo();
    info.openManual = [weak = juce::Component::SafePointer<TrelmEditor> (this)] {
        trelm::ui::openUserManual ([weak] (const juce::String& text) {
            if (weak != nullptr)
                weak->showNotice (text);
        });
    };
    info.checkNow = [this] (std::function<void (const juce::String&)> answer) {
        pendingUpdateResult = std::move (answer);
        editorLink.checkNow();
    };
    auto card = std::make_unique<orvu::AboutCard> (std::move (info));
    auto* raw = card.get();
    openOverlay (std::move (card), { 960, 420 });
    aboutCard = raw;
}

void TrelmEditor::showNotice (const juce::String& text)
{
    orvu::showInfo (this, &menuLook, "TRELM LIMITER", text);
}

void TrelmEditor::showUpdateAlert (const orvu::online::UpdateInfo& info)
{
    orvu::showUpdateAlert (this, &menuLook, info);
}

void TrelmEditor::showUpdateNotice (const orvu::online::UpdateInfo& info)
{
    if (pendingUpdateResult)
    {
        auto answer = std::exchange (pendingUpdateResult, nullptr);
        answer ("Version " + info.latest + " is available.");
    }
    showUpdateAlert (info);
}

void TrelmEditor::onBadgeClick()
{
    if (topBar.getBadge().startsWith ("UPDATE"))
        showUpdateAlert (orvu::online::UpdateChecker::instance().getInfo());
}

void TrelmEditor::dismissOwnMenus()
{
    // An open menu draws with this editor's looks: it goes with the editor at once (the framework
    // closes a menu whose target has gone only later, and one shown at the mouse never), while another
    // open editor keeps its own. A menu window draws with the look its menu was given: this editor's
    // are the menu windows drawn with menuLook.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
    {
        auto* c = desktop.getComponent (i);
        if (c == nullptr || c->getName() != "menu" || &c->getLookAndFeel() != &menuLook)
            continue;
        c->setLookAndFeel (nullptr);
        c->setVisible (false);
        c->exitModalState (0); // the framework deletes it with its sub-menus, and chooses no row
    }
}

void TrelmEditor::closeLater (TrelmEditor& editor, std::function<void (TrelmEditor&)> f)
{
    juce::Component::SafePointer<TrelmEditor> weak (&editor);
    juce::MessageManager::callAsync ([weak, f = std::move (f)] {
        if (auto* e = weak.getComponent())
            f (*e);
    });
}

juce::AudioProcessorEditor* TrelmProcessor::createEditor()
{
    return new TrelmEditor (*this);
}
