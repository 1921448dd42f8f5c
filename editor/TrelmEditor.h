#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/TrelmPanel.h"
#include "kit/Looks.h"
#include "kit/TopBar.h"
#include "services/EditorLink.h"

class TrelmProcessor;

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
    static bool tooltipsSetting();
    void setTooltipsSetting (bool show);

    orvu::TopBar& getTopBar() noexcept { return topBar; }
    trelm::ui::TrelmPanel& getPanel() noexcept { return panel; }
    juce::TooltipWindow* getTooltipWindow() noexcept { return tooltipWindow.get(); }
    int getTicks() const noexcept { return ticks; }

    /** Runs f with the editor on the message thread later, only if the editor still exists then. */
    static void closeLater (TrelmEditor& editor, std::function<void (TrelmEditor&)> f);

private:
    struct View : juce::Component
    {
        void paint (juce::Graphics&) override;
    };

    void layoutChildren();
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
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<juce::FileChooser> fileChooser;
    float uiScale = 1.0f;
    bool settingUiSize = false;
    bool peerSeen = false;
    int ticks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrelmEditor)
};
