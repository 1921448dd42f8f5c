#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "kit/OneShot.h"

#include <functional>
#include <memory>

namespace orvu
{
namespace parts
{
/** A key of the top bar: a symbol glyph, or its button text when it has no glyph. A toggle-style
    key draws its toggle state but does not toggle itself on click. Message thread only.
*/
class ToolKey : public juce::Button
{
public:
    ToolKey (const juce::String& name, bool toggleStyle);

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    /** The label colour for the key's current state: dark on a lit toggle, else steel; 35 % alpha
        when disabled (itself or through a parent).
    */
    juce::Colour labelColour() const;

    const char* glyph = nullptr; // UTF-8 symbol text, or null for a text key
    float glyphHeight = 15.0f;
    const bool toggleStyle;
};
} // namespace parts

/** The strip across the top of the editor: monogram and wordmark, the name plate with the current
    preset, its bank and an optional update badge, preset and save keys, undo and redo, the A and B
    slots with the copy key, and the menu key. It shows what it is told and reports clicks through
    its callbacks (each may stay empty). Message thread only.
*/
class TopBar : public juce::Component,
               public juce::TooltipClient
{
public:
    explicit TopBar (juce::String title);
    ~TopBar() override;

    //==============================================================================
    std::function<void()> onPrev, onNext, onDefault, onSave, onSaveAs, onUndo, onRedo, onCopy, onMenu,
                          onNameClick, onBadgeClick;
    std::function<void (int)> onSlot; // 0 slot A, 1 slot B
    /** Paints the bar's background: graphics, header area (0, 0, width, 39), full bar height. */
    std::function<void (juce::Graphics&, juce::Rectangle<float>, float)> paintBackground;

    //==============================================================================
    void setPresetName (juce::String name, juce::String bank);
    void setSlot (int slot, juce::String copyLabel);
    /** The copy key reads "COPIED" for 900 ms, then the stored copy label again. */
    void showCopied();
    void setBadge (juce::String text);
    void setUndoRedoEnabled (bool undo, bool redo);
    void setLogos (std::unique_ptr<juce::Drawable> monogram, std::unique_ptr<juce::Drawable> wordmark);

    juce::Button& menuKey() noexcept { return menu; }

    //==============================================================================
    /** Tooltip texts: NAME · description. */
    static juce::String tipText (const juce::String& name, const juce::String& text);

    /** The name plate and the area its changes repaint. */
    static juce::Rectangle<float> plateBounds() { return { 141.9f, 6.5f, 276.0f, 26.0f }; }
    static juce::Rectangle<int> plateRepaintArea() { return { 141, 6, 277, 27 }; }
    static bool plateContains (juce::Point<float>);

    /** The update badge: right-aligned inside the plate, empty for an empty text. */
    static juce::Rectangle<float> badgeBounds (const juce::String& badgeText);

    /** Right edge of the bank label (407.9, or 8 px left of a badge) and the bank label's width. */
    static float bankRight (const juce::String& badgeText);
    static float bankWidth (const juce::String& bank);
    /** The preset name's box, which ends 4 px left of the bank label. */
    static juce::Rectangle<float> nameBox (const juce::String& badgeText, const juce::String& bank);

    /** The tooltip of the bar itself at a point in its coordinates (the keys have their own). */
    juce::String tooltipAt (juce::Point<float>) const;

    juce::String getTooltip() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    //==============================================================================
    const juce::String& getPresetName() const noexcept { return presetName; }
    const juce::String& getBank() const noexcept { return bank; }
    const juce::String& getBadge() const noexcept { return badge; }
    const juce::String& getCopyLabel() const noexcept { return copyLabel; }
    int getSlot() const noexcept { return slot; }
    bool isPlateHovered() const noexcept { return plateHover; }
    /** How often the cached background was rendered (it is rebuilt only for a new scale or width). */
    int backgroundBuilds() const noexcept { return builds; }

    /** The eleven keys in their order: prev, next, default, save, save as, undo, redo, A, B, copy, menu. */
    juce::Array<parts::ToolKey*> keys();

private:
    void hoverAt (juce::Point<float>);
    void paintDefaultBackground (juce::Graphics&, float width, float height) const;
    void paintMonogram (juce::Graphics&) const;

    juce::String title, presetName { "Default" }, bank { "FACTORY" }, badge, copyLabel;
    int slot = 0;
    bool plateHover = false;

    std::unique_ptr<juce::Drawable> monogram, wordmark;

    juce::Image cachedBackground;
    float cachedScale = 0.0f;
    int builds = 0;

    parts::ToolKey prevKey { "prev", false }, nextKey { "next", false }, defaultKey { "default", false },
        saveKey { "SAVE", false }, saveAsKey { "SAVE AS", false }, undoKey { "undo", false }, redoKey { "redo", false },
        slotAKey { "A", true }, slotBKey { "B", true }, copyKey { "A > B", false }, menu { "menu", false };

    OneShot copiedShown; // last: it stops before the keys go

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBar)
};
} // namespace orvu
