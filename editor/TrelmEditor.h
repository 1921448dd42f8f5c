#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/TrelmPanel.h"
#include "kit/AboutCard.h"
#include "kit/EmbeddedFocus.h"
#include "kit/GlassOverlay.h"
#include "kit/Looks.h"
#include "kit/PresetBrowser.h"
#include "kit/PresetMetaPlate.h"
#include "kit/TopBar.h"
#include "presets/PresetFile.h"
#include "services/EditorLink.h"

class TrelmProcessor;

namespace trelm::ui
{
/** The preset file written for a name chosen in the save dialog: ".trelm" appended, never put in
    place of another extension ("Song v1.2" gives "Song v1.2.trelm"). */
juce::File presetFileTarget (const juce::File& chosen);

/** The support text of "Copy system info": the diagnostics report, the session setup, the paths. */
juce::String setupSummary (TrelmProcessor& processor);

/** What the preset cards offer: "User" and the factory categories, the preset tag rule, and every
    factory tag for completion. */
orvu::PresetMetaPlate::Options plateOptions();
} // namespace trelm::ui

/** The plug-in window: the top bar over the front panel in a fixed 960 x 400 design view, scaled to
    the chosen UI size. Keeps the top bar in step with the processor, serves the keyboard shortcuts
    and the tooltip window. Message thread only. */
class TrelmEditor : public juce::AudioProcessorEditor,
                    private juce::ChangeListener,
                    private juce::Timer
{
public:
    explicit TrelmEditor (TrelmProcessor&);
    ~TrelmEditor() override;

    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    /** Applies a UI scale; with fitting, a scale above 1 may shrink to what the screen holds. */
    void setUiSize (float scale, bool fitToScreen);
    /** The UI-size menu: applies the scale unfitted and stores it for the host state. */
    void setUiSizeFromMenu (float scale);
    float getUiScale() const noexcept { return uiScale; }

    void refreshTopBar();
    void refreshLearnTarget();

    void setTooltipsShown (bool show);
    bool tooltipsShown() const noexcept { return tooltipWindow != nullptr; }
    /** Whether the tooltip window looks for a tip to show: only while the pointer is over the
        editor. Elsewhere its clock and its watch of the pointer would wake the process ten times a
        second for nothing. */
    bool tooltipsAwake() const noexcept;
    static bool tooltipsSetting();
    void setTooltipsSetting (bool show);

    orvu::TopBar& getTopBar() noexcept { return topBar; }
    trelm::ui::TrelmPanel& getPanel() noexcept { return panel; }
    juce::TooltipWindow* getTooltipWindow() noexcept;
    int getTicks() const noexcept { return ticks; }

    //==============================================================================
    // Menus. Every row that acts holds only a weak reference to the editor and does nothing once the
    // editor is gone, so a menu the host outlived cannot reach a deleted plug-in.
    juce::PopupMenu buildMainMenu();
    juce::PopupMenu buildControlMenu (const juce::String& parameterId);
    /** atMouse: from a right click on the panel; else next to the top bar's menu key. */
    void showMainMenu (bool atMouse);
    void showControlMenu (const juce::String& parameterId);
    /** Set `from` (0 or 1) takes the place of set `to`: only differing parameters change, one undo step. */
    void copySet (int from, int to);
    void toggleLearn();
    /** Copies the current A/B slot into the other one and says so in the top bar. */
    void copySlot();

    //==============================================================================
    // Overlays and notices.
    void closeOverlay();
    void showAbout();
    /** Opens or closes the preset browser; opening while the About card is open replaces it. */
    void showPresetBrowser (bool show);
    void showNotice (const juce::String& text);
    void showUpdateAlert (const orvu::online::UpdateInfo& info);
    void showUpdateNotice (const orvu::online::UpdateInfo& info);
    void onBadgeClick();
    orvu::GlassOverlay* getOverlay() noexcept { return overlay.get(); }
    orvu::AboutCard* getAboutCard() noexcept { return aboutCard; }
    orvu::PresetBrowser* getBrowser() noexcept { return browser; }
    orvu::online::EditorLink& getEditorLink() noexcept { return editorLink; }

    //==============================================================================
    // Preset dialogs.
    void saveCurrentUserPreset();
    /** Opens the "Save preset" card with the current state's name and text. */
    void showSaveAs();
    void saveAsWith (const juce::String& name, const trelm::presets::PresetInfo& info, bool overwrite);
    /** Opens the "Edit preset" card for a user preset; nothing opens when its file is not a preset. */
    void showEditMeta (const juce::String& name);
    /** Writes the entered category, tags and description; the entered name is ignored (no renaming). */
    void applyEditedMeta (const juce::String& name, const orvu::PresetMetaPlate::Values& values);
    /** The preset card open now, if any (it owns itself). */
    orvu::PresetMetaPlate* getMetaPlate() noexcept { return metaPlate.getComponent(); }
    void savePresetFile();
    /** Writes the file chosen in the save dialog: ".trelm" is appended when missing, and a file the
        dialog did not warn about is replaced only after asking. */
    void writePresetFileTo (const juce::File& chosen);
    void loadPresetFile();
    void loadPresetFileFrom (const juce::File& chosen);

    /** Runs f with the editor on the message thread later, only if the editor still exists then. */
    static void closeLater (TrelmEditor& editor, std::function<void (TrelmEditor&)> f);

private:
    struct View : juce::Component
    {
        void paint (juce::Graphics&) override;
    };

    /** A card closed by a press leaves the rest of that click under the mouse: the second press of a
        double click (or a third) would land on the panel beneath. Armed when a card closes after a
        press, this clear layer over the view takes the presses near the last one while they still
        count as the same click, and disarms at the first press anywhere else. */
    struct PressShield : juce::Component
    {
        void arm();
        void disarm();
        bool hitTest (int x, int y) override;
        void mouseDown (const juce::MouseEvent&) override;
    };

    /** The tooltip window, asleep while the pointer is elsewhere. */
    struct Tips;
    /** Hears the pointer come into the editor (any of its parts) and leave it. */
    struct Hover : juce::MouseListener
    {
        explicit Hover (TrelmEditor& e) : editor (e) {}
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        TrelmEditor& editor;
    };

    void layoutChildren();
    void refreshBrowser();
    void writePresetFile (const juce::File& target);
    void listenForKeysAtTop();
    void openOverlay (std::unique_ptr<juce::Component> card, juce::Point<int> size);
    void dismissOwnMenus();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    juce::String learnTargetId() const;

    TrelmProcessor& processor;
    orvu::MenuLook menuLook;
    orvu::TooltipLook tooltipLook;
    orvu::online::EditorLink editorLink;
    View view;
    orvu::TopBar topBar { "TRELM LIMITER" };
    trelm::ui::TrelmPanel panel;
    std::unique_ptr<orvu::GlassOverlay> overlay;
    int overlayClicks = 0; // the process's press count when the overlay opened
    PressShield pressShield;
    orvu::AboutCard* aboutCard = nullptr;
    orvu::PresetBrowser* browser = nullptr;
    juce::Component::SafePointer<orvu::PresetMetaPlate> metaPlate;
    std::function<void (const juce::String&)> pendingUpdateResult;
    std::unique_ptr<Tips> tooltipWindow;
    Hover hover { *this };
    std::unique_ptr<juce::FileChooser> fileChooser;
    // Keys that reach the window while nothing in it has the focus go to the wrapper's top component:
    // the shortcuts listen there too.
    struct TopKeys : juce::KeyListener
    {
        explicit TopKeys (TrelmEditor& e) : editor (e) {}
        bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override
        {
            return origin != &editor && editor.keyPressed (key);
        }
        TrelmEditor& editor;
    };
    TopKeys topKeys { *this };
    juce::Component::SafePointer<juce::Component> keyTop;
    orvu::EmbeddedFocus keyboardFocus { *this }; // the host keeps the keyboard while nothing is typed here
    float uiScale = 1.0f;
    bool settingUiSize = false;
    bool peerSeen = false;
    int ticks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrelmEditor)
};
