#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvu
{
/** Shows one card over the whole editor: behind the card a frozen, shrunk and blurred picture of
    the editor, a darkened surround and a round close key at the card's top-right corner.
    Escape, the close key or a press beside the card call onClose; the overlay never closes itself:
    its owner removes and deletes it. The owner adds it to the parent, sizes it to cover the parent
    and gives it the keyboard focus. Message thread only.
*/
class GlassOverlay : public juce::Component
{
public:
    /** The round close key. */
    class CloseButton : public juce::Button
    {
    public:
        CloseButton();
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    /** Snapshots the parent once (later changes under the overlay are not seen) and owns content. */
    GlassOverlay (juce::Component& parent, std::unique_ptr<juce::Component> content, juce::Point<int> size,
                  std::function<void()> onClose);
    ~GlassOverlay() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;

    /** Where the card stands: centred, size as given (integer halves). */
    static juce::Rectangle<int> cardBounds (int width, int height, juce::Point<int> size);
    /** The close key: 28 × 28, 14 in from the card's right and top edges (42 from the right). */
    static juce::Rectangle<int> closeBounds (juce::Rectangle<int> card);
    /** What the overlay around this card covers, or the card itself when it is in no overlay. The
        overlay shrinks its card to fit: the card's dialogs take this one's size instead. */
    static juce::Component& coveredBy (juce::Component& card);

    const juce::Image& getBackdrop() const noexcept { return backdrop; }
    juce::Component* getContent() const noexcept { return content.get(); }
    juce::Rectangle<int> getContentBounds() const noexcept { return contentBounds; }
    CloseButton& getCloseButton() noexcept { return closeButton; }

    std::function<void()> onClose;

private:
    juce::Image backdrop;
    std::unique_ptr<juce::Component> content;
    juce::Point<int> size;
    juce::Rectangle<int> contentBounds;
    CloseButton closeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlassOverlay)
};

/** The kit's glass key (the preset browser's keys): a translucent face, or the accent when primary. */
class GlassButton : public juce::Button
{
public:
    explicit GlassButton (const juce::String& label);
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    bool primary = false; // filled with the kit accent
    bool lit = false;     // drawn brighter: selected or latched
};
} // namespace orvu
