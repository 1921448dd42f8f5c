// The glass overlay: where the card and the close key stand, the backdrop's size, and which keys
// and presses ask to close.
#include "tests/chrome/ChromeTestKit.h"

#include "kit/GlassOverlay.h"

using namespace trelm::test;

namespace
{
struct Fixture
{
    explicit Fixture (bool withClose = true, int parentW = 960, int parentH = 400)
    {
        parent.setSize (parentW, parentH);
        overlay = std::make_unique<orvu::GlassOverlay> (parent, std::make_unique<juce::Component>(), juce::Point<int> (700, 300),
                                                        withClose ? std::function<void()> ([this] { ++closes; }) : nullptr);
        overlay->setSize (960, 400);
    }

    struct Painted : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::orange); }
    } parent;

    std::unique_ptr<orvu::GlassOverlay> overlay;
    int closes = 0;
};
} // namespace

TEST (GlassOverlay, CardCloseKeyAndBackdropGeometry)
{
    Fixture f;
    EXPECT_EQ (f.overlay->getContentBounds(), juce::Rectangle<int> (130, 50, 700, 300));
    EXPECT_EQ (f.overlay->getContent()->getBounds(), juce::Rectangle<int> (130, 50, 700, 300));
    EXPECT_EQ (f.overlay->getCloseButton().getBounds(), juce::Rectangle<int> (788, 64, 28, 28));
    EXPECT_EQ (f.overlay->getCloseButton().getTooltip(), "Close");
    EXPECT_EQ (f.overlay->getCloseButton().getName(), "close");

    ASSERT_TRUE (f.overlay->getBackdrop().isValid());
    EXPECT_EQ (f.overlay->getBackdrop().getWidth(), 240);
    EXPECT_EQ (f.overlay->getBackdrop().getHeight(), 100);
    EXPECT_TRUE (near (f.overlay->getBackdrop().getPixelAt (120, 50), juce::Colours::orange, 2)) << "a picture of the parent";
    EXPECT_TRUE (f.overlay->getWantsKeyboardFocus());
}

TEST (GlassOverlay, CardPlacementTable)
{
    struct Case { int w, h, cardW, cardH; juce::Rectangle<int> card; };
    const Case cases[] = {
        { 960, 400, 700, 300, { 130, 50, 700, 300 } },
        { 1120, 467, 960, 420, { 80, 23, 960, 420 } },    // the About card in its overlay
        { 1386, 577, 1330, 560, { 28, 8, 1330, 560 } },  // the preset browser
        { 101, 51, 50, 25, { 25, 13, 50, 25 } },          // integer halves
        { 400, 200, 500, 300, { -50, -50, 500, 300 } },   // a card larger than the overlay
    };

    for (const auto& c : cases)
    {
        const auto card = orvu::GlassOverlay::cardBounds (c.w, c.h, { c.cardW, c.cardH });
        EXPECT_EQ (card, c.card) << c.w << " x " << c.h;
        EXPECT_EQ (orvu::GlassOverlay::closeBounds (card), juce::Rectangle<int> (card.getRight() - 42, card.getY() + 14, 28, 28));
    }
}

TEST (GlassOverlay, BackdropOfAnEmptyParentIsNull)
{
    Fixture f (true, 0, 0);
    EXPECT_FALSE (f.overlay->getBackdrop().isValid());
    auto image = snapshot (*f.overlay); // paints without the backdrop
    EXPECT_TRUE (image.isValid());
}

TEST (GlassOverlay, EscapeTable)
{
    struct Case { const char* name; juce::KeyPress key; bool withClose; bool consumed; int closes; };
    const Case cases[] = {
        { "Escape", juce::KeyPress (juce::KeyPress::escapeKey), true, true, 1 },
        { "Ctrl+Escape", juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0), true, false, 0 },
        { "Shift+Escape", juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0), true, false, 0 },
        { "Alt+Escape", juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0), true, false, 0 },
        { "Return", juce::KeyPress (juce::KeyPress::returnKey), true, false, 0 },
        { "Escape without onClose", juce::KeyPress (juce::KeyPress::escapeKey), false, false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Fixture f (c.withClose);
        EXPECT_EQ (f.overlay->keyPressed (c.key), c.consumed);
        EXPECT_EQ (f.closes, c.closes);
    }
}

TEST (GlassOverlay, PressOutsideTable)
{
    struct Case { juce::Point<float> at; int closes; };
    const Case cases[] = {
        { { 10, 10 }, 1 },      // beside the card
        { { 130, 50 }, 0 },     // its top-left corner is inside
        { { 829, 200 }, 0 },    // last column inside
        { { 830, 200 }, 1 },    // the right edge counts as outside
        { { 400, 349 }, 0 },
        { { 400, 350 }, 1 },    // the bottom edge counts as outside
        { { 129.6f, 200 }, 0 }, // integer coordinates: 129.6 rounds into the card
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.at.toString());
        Fixture f;
        f.overlay->mouseDown (mouseEventAt (*f.overlay, c.at));
        EXPECT_EQ (f.closes, c.closes);
    }

    Fixture silent (false);
    silent.overlay->mouseDown (mouseEventAt (*silent.overlay, { 10, 10 }));
    EXPECT_EQ (silent.closes, 0);
}

TEST (GlassOverlay, CloseKeyCallsOnClose)
{
    Fixture f;
    f.overlay->getCloseButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return f.closes > 0; }));
    EXPECT_EQ (f.closes, 1);
}

TEST (GlassOverlay, SurroundIsDarkenedAndTheCardTinted)
{
    Fixture f;
    const auto image = snapshot (*f.overlay);
    // Surround: black at 0x59 over nothing (the overlay has no picture of its own there).
    EXPECT_TRUE (near (image.getPixelAt (2, 2), juce::Colours::black.withAlpha ((juce::uint8) 0x59), 1));
    // Card: the orange backdrop under the dark blue tint, opaque.
    const auto centre = image.getPixelAt (480, 200);
    EXPECT_EQ (centre.getAlpha(), 255);
    EXPECT_GT (centre.getRed(), centre.getBlue()) << "the frosted picture shows through the tint";
}
