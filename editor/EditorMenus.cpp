// The editor's main menu and per-control menu.
#include "editor/TrelmEditor.h"

#include "core/TrelmProcessor.h"
#include "editor/AboutInformation.h"
#include "editor/EditorRules.h"
#include "editor/HelpTexts.h"
#include "editor/PanelMath.h"
#include "kit/Dialogs.h"
#include "kit/MenuRows.h"
#include "presets/PresetFile.h"
#include "presets/PresetStore.h"
#include "services/Diagnostics.h"
#include "services/FileAccess.h"
#include "services/Launch.h"
#include "services/Log.h"
#include "services/Settings.h"
#include "services/UpdateChecker.h"

namespace
{
// Reads the bytes as UTF-8. The menu texts below hold their non-ASCII characters as escaped UTF-8
// bytes, and this is how they are read back correctly.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
// Gives the right-hand column text of every toggle row.
juce::String onOffText (bool on) { return on ? "ON" : "OFF"; }

/** An action that runs only while the editor exists. */
std::function<void()> act (TrelmEditor& editor, std::function<void (TrelmEditor&)> f)
{
    // The SafePointer is cleared when the editor is deleted, so a menu callback that fires after
    // the editor has closed does nothing. The lambdas receive the live editor as their argument
    // and should use it rather than capture this.
    juce::Component::SafePointer<TrelmEditor> weak (&editor);
    return [weak, f = std::move (f)] {
        if (auto* e = weak.getComponent())
            f (*e);
    };
}

/** Sets a parameter in one whole gesture, told to the host. */
void setInGesture (juce::RangedAudioParameter& p, float normalised)
{
    // Begin, set and end in one call, so the host sees a single complete change instead of an open
    // drag.
    p.beginChangeGesture();
    p.setValueNotifyingHost (normalised);
    p.endChangeGesture();
}

// Gives null for an unknown id; every caller in this file checks for it.
juce::RangedAudioParameter* findParam (TrelmProcessor& processor, const juce::String& id)
{
    return processor.apvts.getParameter (id);
}

// Reads the settings file on each call. The toggle actions below therefore flip the value stored
// at click time, not the value shown when the menu was built.
bool settingToggle (const char* key, bool fallback)
{
    return orvu::settings::file().getBoolValue (key, fallback);
}

// The folder is created first, so a fresh install still opens it. It is launched only when the
// path is non-empty and really is a directory.
void openFolder (const juce::File& folder)
{
    orvu::files::makeFolder (folder);
    if (folder.getFullPathName().isNotEmpty() && folder.isDirectory())
        orvu::launch::openFile (folder); // no shell between us and the path
}

// An empty help text adds the plain item; otherwise the item is wrapped as a row that carries the
// tip.
void addTip (juce::PopupMenu& menu, juce::PopupMenu::Item item, const juce::String& help)
{
    menu.addItem (help.isEmpty() ? std::move (item) : orvu::addTipRowItem (std::move (item), help));
}

/** Normalised value of choice index i. */
float choiceValue (juce::RangedAudioParameter& p, int index)
{
    // The index is snapped to a legal value of the range and then normalised. For example, on a
    // choice range of 0..2, index 1 gives 0.5, and an index above 2 is clamped first.
    const auto range = p.getNormalisableRange();
    return range.convertTo0to1 (range.snapToLegalValue ((float) index));
}

int currentIndex (juce::RangedAudioParameter& p)
{
    // The inverse of choiceValue: 0.5 on a 0..2 range rounds back to index 1.
    return juce::roundToInt (p.convertFrom0to1 (p.getValue()));
}
} // namespace

//==============================================================================
void TrelmEditor::toggleLearn()
{
    // Any state other than idle counts as running, so a press at any stage of learning stops it.
    if (processor.learn.state() != trelm::LevelLearn::idle)
        processor.stopLearn();
    else
        processor.startLearn();
}

void TrelmEditor::copySlot()
{
    // topBar.showCopied gives the visible feedback after the copy.
    processor.platform.copySlotToOther();
    topBar.showCopied();
}

void TrelmEditor::copySet (int from, int to)
{
    // Only sets 0 and 1 exist. Copying a set onto itself, or using any other index, does nothing.
    if (from == to || from < 0 || from > 1 || to < 0 || to > 1)
        return;
    // The whole preset as it stands, with the target set replaced: applied as one undo step, as a
    // preset load is, so one copy is undone at once and unchanged parameters are not touched.
    auto values = trelm::presets::currentValues (processor.apvts);

    // Stays false when every per-set control already matches, so no empty undo step is pushed.
    bool differs = false;
    for (auto* name : trelm::ui::perSetControlIds)
    {
        auto* source = findParam (processor, trelm::ui::controlParamId (name, from));
        auto* target = findParam (processor, trelm::ui::controlParamId (name, to));
        // Missing parameters are skipped, and so are values equal within 1e-7 normalised, so those
        // entries keep the values taken from the current preset.
        if (source == nullptr || target == nullptr || std::abs (source->getValue() - target->getValue()) <= 1.0e-7f)
            continue;
        // values holds plain values keyed by id, so the source's normalised value is converted
        // through the target's range.
        values.set (target->getParameterID(), target->convertFrom0to1 (source->getValue()));
        differs = true;
    }
    // The undo name numbers the sets from 1: copySet (0, 1) is named with 1 and 2 on either side
    // of the UTF-8 separator.
    if (differs)
        processor.platform.applyWithUndo (values, processor.platform.currentIdentity(),
                                          "Copy set " + juce::String (from + 1) + utf8 (" \xe2\x86\x92 ") + juce::String (to + 1));
}

//==============================================================================
juce::PopupMenu TrelmEditor::buildControlMenu (const juce::String& id)
{
    juce::PopupMenu menu;
    // An unknown id returns an empty menu, and showControlMenu then declines to show it.
    auto* param = findParam (processor, id);
    if (param == nullptr)
        return menu;

    // The parameter name is cut to at most 40 characters for the header.
    menu.addSectionHeader (param->getName (40));
    // Parameter rows act only while the editor lives: the processor may be gone once it is not.
    const auto setTo = [this, param] (float v) { return act (*this, [param, v] (TrelmEditor&) { setInGesture (*param, v); }); };

    // Choice parameters get one row per choice, with the current choice ticked.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
    {
        const int current = currentIndex (*param);
        for (int i = 0; i < choice->choices.size(); ++i)
            menu.addItem (orvu::menuItem (choice->choices[i], {}, setTo (choiceValue (*param, i)), true, i == current));
    }
    else if (dynamic_cast<juce::AudioParameterBool*> (param) != nullptr)
    {
        // A normalised value above 0.5 counts as on, and the matching row is ticked.
        const bool on = param->getValue() > 0.5f;
        menu.addItem (orvu::menuItem ("Off", {}, setTo (0.0f), true, ! on));
        menu.addItem (orvu::menuItem ("On", {}, setTo (1.0f), true, on));
    }
    else
    {
        // Any other parameter gets a row that sets its default value and a row that opens the
        // panel's value editor for this id.
        const auto defaultText = param->getText (param->getDefaultValue(), 24);
        menu.addItem (orvu::menuItem ("Default (" + defaultText + ")", "Dbl-click", setTo (param->getDefaultValue())));
        menu.addItem (orvu::menuItem (utf8 ("Type a value\xe2\x80\xa6"), "Ctrl-click",
                                      act (*this, [id] (TrelmEditor& e) { e.getPanel().showValueEditorFor (id); })));
    }

    // Matches every id ending in "Input", per-set ones included. The label reflects the learn
    // state at the moment the menu is built.
    if (id.endsWith ("Input"))
    {
        const bool running = processor.learn.state() != trelm::LevelLearn::idle;
        menu.addItem (orvu::menuItem (running ? "Cancel LEARN" : utf8 ("LEARN input and level\xe2\x80\xa6"), "Ctrl+L",
                                      act (*this, [] (TrelmEditor& e) { e.toggleLearn(); })));
    }

    menu.addSeparator();
    auto& map = processor.platform.midiLearn();
    // A negative CC means this control has no mapping.
    const int cc = map.ccForParam (id);
    // While this very control is waiting for MIDI learn, the row cancels learning instead of
    // starting it again.
    if (map.learnParamId() != id)
        menu.addItem (orvu::menuItem (cc < 0 ? juce::String ("MIDI learn") : "MIDI learn (now CC " + juce::String (cc) + ")", {},
                                      act (*this, [id] (TrelmEditor& e) { e.processor.platform.midiLearn().startLearn (id); })));
    else
        menu.addItem (orvu::menuItem ("Cancel MIDI learn", {},
                                      act (*this, [] (TrelmEditor& e) { e.processor.platform.midiLearn().cancelLearn(); })));
    // The clear row appears only when a CC is mapped to this control.
    if (cc >= 0)
        menu.addItem (orvu::menuItem ("Clear MIDI (CC " + juce::String (cc) + ")", {},
                                      act (*this, [id] (TrelmEditor& e) { e.processor.platform.midiLearn().unmapParam (id); })));

    const auto help = trelm::ui::helpText (id);
    if (help.isNotEmpty())
    {
        menu.addSeparator();
        // The help text is added as a disabled row with no action, so it reads as text only.
        menu.addItem (orvu::menuItem (help, {}, {}, false, false));
    }
    return menu;
}

void TrelmEditor::showControlMenu (const juce::String& id)
{
    const auto menu = buildControlMenu (id);
    bool hasRow = false;
    // Rows other than separators are counted. The section header counts as a row, so only the
    // empty menu from an unknown id is skipped.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        hasRow = hasRow || ! it.getItem().isSeparator;
    if (! hasRow)
        return;

    // The built menu is const, so a copy takes the look and feel.
    auto shown = menu;
    shown.setLookAndFeel (&menuLook);
    // The deletion check dismisses the menu if the editor goes away. The tooltip look is passed
    // only while tooltips are showing.
    orvu::showMenu (shown,
                    juce::PopupMenu::Options().withTargetComponent (&panel).withMousePosition().withDeletionCheck (*this),
                    tooltipsShown() ? &tooltipLook : nullptr);
}

//==============================================================================
juce::PopupMenu TrelmEditor::buildMainMenu()
{
    juce::PopupMenu menu;
    auto& platform = processor.platform;
    auto& checker = orvu::online::UpdateChecker::instance();

    // The update row appears only once the checker reports that a newer version is available.
    if (checker.isAvailable())
        addTip (menu,
                orvu::menuItem ("Update available: " + checker.getInfo().latest + utf8 ("\xe2\x80\xa6"), {},
                                act (*this, [] (TrelmEditor& e) {
                                    e.showUpdateAlert (orvu::online::UpdateChecker::instance().getInfo());
                                })),
                utf8 ("UPDATE \xc2\xb7 what is new, and the download link"));
    // Loads factory entry 0 as the init preset.
    addTip (menu, orvu::menuItem ("Init preset", {}, act (*this, [] (TrelmEditor& e) { e.processor.platform.loadFactory (0, false); })),
            utf8 ("INIT \xc2\xb7 every musical control back to its default (the session settings stay)"));
    addTip (menu,
            orvu::menuItem ("Copy " + platform.copySlotLabel(), "Ctrl+Shift+C", act (*this, [] (TrelmEditor& e) { e.copySlot(); })),
            utf8 ("COPY \xc2\xb7 copies the slot you are on into the other one, to compare a variation with A / B"));
    menu.addSeparator();

    addTip (menu, orvu::menuItem (utf8 ("Load preset file\xe2\x80\xa6"), {}, act (*this, [] (TrelmEditor& e) { e.loadPresetFile(); })),
            utf8 ("LOAD FILE \xc2\xb7 opens a .trelm preset file from anywhere"));
    addTip (menu, orvu::menuItem (utf8 ("Save preset file\xe2\x80\xa6"), {}, act (*this, [] (TrelmEditor& e) { e.savePresetFile(); })),
            utf8 ("SAVE FILE \xc2\xb7 saves the current settings as a .trelm file to share"));
    addTip (menu, orvu::menuItem ("Open presets folder", {}, [] { openFolder (trelm::presets::userPresetFolder()); }),
            utf8 ("PRESETS FOLDER \xc2\xb7 opens the folder with your user presets"));
    {
        // The current value is used only for the label; the action rereads the setting, stores the
        // opposite and refreshes the preset browser.
        const bool shown = settingToggle (orvu::settings::keys::showHiddenPresets, false);
        addTip (menu,
                orvu::menuItem ("Show hidden presets", onOffText (shown),
                                act (*this, [] (TrelmEditor& e) {
                                    orvu::settings::store (orvu::settings::keys::showHiddenPresets,
                                                  ! settingToggle (orvu::settings::keys::showHiddenPresets, false));
                                    e.refreshBrowser();
                                })),
                utf8 ("HIDDEN PRESETS \xc2\xb7 show the factory presets you hid (right-click a preset > Hide)"));
        // Toggled in the same way, but nothing needs refreshing here.
        const bool keepOpen = settingToggle (orvu::settings::keys::presetKeepOpen, false);
        addTip (menu,
                orvu::menuItem ("Keep preset list open", onOffText (keepOpen),
                                act (*this, [] (TrelmEditor&) {
                                    orvu::settings::store (orvu::settings::keys::presetKeepOpen,
                                                  ! settingToggle (orvu::settings::keys::presetKeepOpen, false));
                                })),
                utf8 ("KEEP OPEN \xc2\xb7 on: a click in the preset list loads the preset and the list stays open (audition); off: a click loads it and closes the list"));
    }
    menu.addSeparator();

    {
        juce::PopupMenu sizes;
        // One row per table scale, ticked when it is within 0.001 of the current scale. For
        // example, 1.25 is shown as "125 %".
        for (const float x : trelm::ui::uiScaleTable)
            sizes.addItem (orvu::menuItem (juce::String (juce::roundToInt (x * 100.0f)) + " %", {},
                                           act (*this, [x] (TrelmEditor& e) { e.setUiSizeFromMenu (x); }), true,
                                           std::abs (x - uiScale) < 0.001f));
        // The submenu's right-hand text shows the current scale.
        addTip (menu, orvu::subMenuItem ("UI size", sizes, juce::String (juce::roundToInt (uiScale * 100.0f)) + " %"),
                utf8 ("UI SIZE \xc2\xb7 window size from 75 to 200 % (100 % by default); the corner grip resizes freely"));
        addTip (menu,
                orvu::menuItem ("Tooltips", onOffText (tooltipsSetting()),
                                act (*this, [] (TrelmEditor& e) { e.setTooltipsSetting (! tooltipsSetting()); })),
                utf8 ("TOOLTIPS \xc2\xb7 show or hide these help balloons"));
    }
    menu.addSeparator();

    {
        const bool running = processor.learn.state() != trelm::LevelLearn::idle;
        addTip (menu,
                orvu::menuItem (running ? "Cancel LEARN" : utf8 ("LEARN input and level\xe2\x80\xa6"), "Ctrl+L",
                                act (*this, [] (TrelmEditor& e) { e.toggleLearn(); })),
                utf8 ("LEARN \xc2\xb7 play the track: INPUT is set for the mode's typical reduction, then OUTPUT matches the bypass level"));
        auto* stereo = findParam (processor, "stereo");
        // The stereo parameter counts as linked when it is missing or its index is 0. Both
        // copy-set rows are then disabled.
        const bool linked = stereo == nullptr || juce::roundToInt (stereo->convertFrom0to1 (stereo->getValue())) == 0;
        addTip (menu,
                orvu::menuItem (utf8 ("Copy set 1 \xe2\x86\x92 2"), {}, act (*this, [] (TrelmEditor& e) { e.copySet (0, 1); }), ! linked),
                utf8 ("COPY \xc2\xb7 set 2 takes every setting of set 1 (L/R, M/S, SERIES). Alt-drag a knob to move both sets"));
        addTip (menu,
                orvu::menuItem (utf8 ("Copy set 2 \xe2\x86\x92 1"), {}, act (*this, [] (TrelmEditor& e) { e.copySet (1, 0); }), ! linked),
                utf8 ("COPY \xc2\xb7 set 1 takes every setting of set 2"));
    }
    menu.addSeparator();

    // Global options: parameter rows, each acting only while the editor lives.
    const auto switchRow = [this, &menu] (const char* id, const char* text, const char* help) {
        auto* p = findParam (processor, id);
        if (p == nullptr)
            return;
        const bool on = p->getValue() >= 0.5f;
        addTip (menu, orvu::menuItem (text, onOffText (on), act (*this, [p, on] (TrelmEditor&) { setInGesture (*p, on ? 0.0f : 1.0f); })),
                utf8 (help));
    };
    // Builds a submenu of the parameter's choices. An empty text falls back to the parameter's
    // name, and a non-choice or unknown id adds nothing.
    const auto choiceRow = [this, &menu] (const juce::String& id, juce::String text, const char* help) {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (findParam (processor, id));
        if (choice == nullptr)
            return;
        juce::PopupMenu sub;
        const int current = currentIndex (*choice);
        for (int i = 0; i < choice->choices.size(); ++i)
            sub.addItem (orvu::menuItem (choice->choices[i], {},
                                         act (*this, [choice, i] (TrelmEditor&) { setInGesture (*choice, choiceValue (*choice, i)); }),
                                         true, i == current));
        if (text.isEmpty())
            text = choice->getName (32);
        // The current index is clamped into the list before it names the current choice, so the
        // right-hand text never reads past the choices.
        addTip (menu, orvu::subMenuItem (text, sub, choice->choices[juce::jlimit (0, choice->choices.size() - 1, current)]), utf8 (help));
    };

    choiceRow ("meterSrc", {}, "METER \xc2\xb7 what the VU shows: gain reduction, input or output (or click the VU)");
    switchRow ("driveLock", "Drive lock", "DRIVE LOCK \xc2\xb7 OUTPUT follows INPUT the other way: INPUT changes colour and GR, not level");
    switchRow ("ceiling", "Ceiling -0.3 dBFS", "CEILING \xc2\xb7 a soft safety clip at the very end");
    menu.addSeparator();
    switchRow ("scExt", "External sidechain", "EXT SC \xc2\xb7 key the limiter from the host's sidechain input");
    switchRow ("scListen", "Sidechain listen", "SC LISTEN \xc2\xb7 hear the filtered detector signal");
    {
        // The sidechain rows follow the set shown on the panel: set 1 is labelled "(set 2)", and
        // any other value gives "(set 1)".
        const int set = panel.shownSet();
        const juce::String label = set == 1 ? " (set 2)" : " (set 1)";
        choiceRow (trelm::ui::controlParamId ("ScBell", set), "SC bell" + label,
                   "SC BELL \xc2\xb7 +6 dB in the detector around this frequency: snare or vocal presence drives the reduction");
        choiceRow (trelm::ui::controlParamId ("ScLpf", set), "SC low-pass" + label, "SC LPF \xc2\xb7 cymbals and sibilance stop driving the reduction");
    }
    choiceRow ("relSync", {}, "RELEASE SYNC \xc2\xb7 release from the host tempo; Off uses the RELEASE knob");
    menu.addSeparator();
    choiceRow ("os", {}, "OVERSAMPLING \xc2\xb7 2x is the default; 1x has no latency, 4x is cleaner at high drive");
    switchRow ("osOffline", "Offline render 4x", "OFFLINE 4X \xc2\xb7 renders and bounces at 4x, whatever the realtime setting");
    switchRow ("tolerance", "Analog tolerance", "TOLERANCE \xc2\xb7 the two channels differ a little, as two hardware channels do");
    menu.addSeparator();

    {
        auto& map = platform.midiLearn();
        const auto target = map.learnParamId();
        // The mappings are a snapshot taken when the menu is built. The actions change the live
        // map, not this copy.
        const auto mappings = map.mappings();
        const auto nameOf = [this] (const juce::String& id) {
            auto* p = findParam (processor, id);
            return p != nullptr ? p->getName (32) : id;
        };
        juce::PopupMenu midi, learn;
        // Lists every automatable ranged parameter, shows its CC when mapped and ticks the one
        // being learned.
        for (auto* p : processor.getParameters())
        {
            auto* r = dynamic_cast<juce::RangedAudioParameter*> (p);
            if (r == nullptr || ! r->isAutomatable())
                continue;
            const auto id = r->getParameterID();
            const int cc = map.ccForParam (id);
            learn.addItem (orvu::menuItem (r->getName (32), cc >= 0 ? "CC " + juce::String (cc) : juce::String(),
                                           act (*this, [id] (TrelmEditor& e) { e.processor.platform.midiLearn().startLearn (id); }),
                                           true, id == target));
        }
        addTip (midi, orvu::subMenuItem ("Learn", learn),
                utf8 ("LEARN \xc2\xb7 pick a control, then move a knob or fader on your MIDI controller"));
        // The cancel row appears only while a learn target is set, and shows that target's name.
        if (target.isNotEmpty())
            midi.addItem (orvu::menuItem ("Cancel learn", nameOf (target),
                                          act (*this, [] (TrelmEditor& e) { e.processor.platform.midiLearn().cancelLearn(); })));
        midi.addSeparator();
        // A disabled placeholder row, shown when there are no mappings.
        if (mappings.empty())
            midi.addItem (orvu::menuItem ("No mappings yet", "Right-click a control", {}, false));
        for (const auto& [cc, id] : mappings)
            addTip (midi,
                    orvu::menuItem ("Forget CC " + juce::String (cc) + "  " + nameOf (id), {},
                                    act (*this, [id = id] (TrelmEditor& e) { e.processor.platform.midiLearn().unmapParam (id); })),
                    utf8 ("FORGET \xc2\xb7 removes this controller from the control"));
        midi.addSeparator();
        // Disabled when nothing is mapped.
        midi.addItem (orvu::menuItem ("Clear all", {}, act (*this, [] (TrelmEditor& e) { e.processor.platform.midiLearn().clearAll(); }),
                                      ! mappings.empty()));
        // The right-hand text shows the number of mappings, for example "3 CC", and stays empty
        // when there are none.
        addTip (menu, orvu::subMenuItem ("MIDI learn", midi, mappings.empty() ? juce::String() : juce::String ((int) mappings.size()) + " CC"),
                utf8 ("MIDI \xc2\xb7 learn a controller for a control, forget one, or clear them all (right-click a control too)"));
    }
    menu.addSeparator();

    addTip (menu,
            orvu::menuItem ("Check for updates", onOffText (settingToggle (orvu::settings::keys::checkForUpdates, true)), [] {
                orvu::settings::store (orvu::settings::keys::checkForUpdates, ! settingToggle (orvu::settings::keys::checkForUpdates, true));
            }),
            utf8 ("UPDATES \xc2\xb7 once a day at most, when the plug-in opens; a plain request, no personal data"));
    addTip (menu, orvu::menuItem ("Check now", {}, act (*this, [] (TrelmEditor& e) { e.editorLink.checkNow(); })),
            utf8 ("CHECK NOW \xc2\xb7 look for a newer version right away"));
    menu.addSeparator();

    // The manual opens even after the editor has gone; only the notice needs it.
    addTip (menu,
            orvu::menuItem ("User manual", {}, [weak = juce::Component::SafePointer<TrelmEditor> (this)] {
                trelm::ui::openUserManual ([weak] (const juce::String& text) {
                    if (weak != nullptr)
                        weak->showNotice (text);
                });
            }),
            utf8 ("MANUAL \xc2\xb7 opens the PDF user manual"));
    addTip (menu,
            orvu::menuItem ("Copy system info", {},
                            act (*this, [] (TrelmEditor& e) { juce::SystemClipboard::copyTextToClipboard (trelm::ui::setupSummary (e.processor)); })),
            utf8 ("SYSTEM INFO \xc2\xb7 copies version, format, host, OS, sample rate, buffer and latency for support (no personal data)"));
    // Like the presets folder row, this does not need the editor to exist.
    addTip (menu, orvu::menuItem ("Open log folder", {}, [] { openFolder (orvu::log::folder()); }),
            utf8 ("LOG FOLDER \xc2\xb7 trelm.log: what the plug-in did (load, sample rate, errors); attach it to a support e-mail"));
    // The version text comes from the plugin's build macro.
    addTip (menu, orvu::menuItem ("About TRELM LIMITER", "v" + juce::String (JucePlugin_VersionString), act (*this, [] (TrelmEditor& e) { e.showAbout(); })),
            utf8 ("ABOUT \xc2\xb7 version, build, credits and the user manual"));
    return menu;
}

void TrelmEditor::showMainMenu (bool atMouse)
{
    // The menu is rebuilt on every show, so its ticks, labels and enabled states match the current
    // state.
    auto menu = buildMainMenu();
    menu.setLookAndFeel (&menuLook);
    // The menu is at least 236 px wide. The deletion check closes it if the editor is deleted
    // while it is open.
    auto options = juce::PopupMenu::Options().withMinimumWidth (236).withDeletionCheck (*this);
    // The target component gives the menu its scale (the UI size); at the mouse it is the panel.
    options = atMouse ? options.withTargetComponent (&panel).withMousePosition() : options.withTargetComponent (&topBar.menuKey());
    orvu::showMenu (menu, options, tooltipsShown() ? &tooltipLook : nullptr);
}

//==============================================================================
juce::String trelm::ui::setupSummary (TrelmProcessor& processor)
{
    // The diagnostics report comes first, then one setup line from valueTextOr ("?" for any
    // missing id), then the paths. Everything is joined with newlines.
    auto lines = orvu::diagnostics::report (processor, 20);
    lines.add ("Setup: OS " + valueTextOr (processor, "os") + ", offline 4x " + valueTextOr (processor, "osOffline")
               + ", stereo " + valueTextOr (processor, "stereo") + ", external sidechain " + valueTextOr (processor, "scExt")
               + ", ceiling " + valueTextOr (processor, "ceiling"));
    lines.addArray (orvu::diagnostics::pathsText());
    return lines.joinIntoString ("\n");
}
