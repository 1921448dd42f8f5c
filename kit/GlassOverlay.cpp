/*
 * Builds the overlay that shows one card over the editor, and the kit's glass key. The constructor
 * snapshots the parent once and blurs it into backdrop. resized places the card and close key from
 * the stored size. paint composites, in order, a darkened surround, a drop shadow, the backdrop
 * stretched back to full size inside the rounded card, a tint, a top-down sheen and an outline.
 * Escape with no modifiers, the close key and presses outside the card all call onClose, and
 * nothing here removes the overlay. contentBounds is set only by resized, so paint and mouseDown
 * depend on a layout having happened.
 */
#include "kit/GlassOverlay.h"

#include "kit/Gfx.h"
#include "kit/Palette.h"

namespace orvu
{
GlassOverlay::CloseButton::CloseButton() : juce::Button ("close")
{
    setTooltip ("Close");
    setWantsKeyboardFocus (false); // like every key of the kit
}

void GlassOverlay::CloseButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The ring is inset half a pixel so the 1-px outline falls on pixel centres; jmax keeps a key
    // under 1 px from getting a negative size.
    const juce::Rectangle<float> ring (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f));

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (highlighted ? 41 : 26)));
    g.fillEllipse (ring);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
    g.drawEllipse (ring, 1.0f);

    // A pressed key drops its cross by half a pixel.
    const float o = down ? 0.5f : 0.0f;
    // Each arm runs from 10 px in to 10 px short of the far side (w − 10); for the 28 × 28 key
    // from closeBounds, a = b = 8, so the strokes go from (10, 10) to (18, 18) and across, and
    // below 19 px the arms shrink to a point.
    const float a = juce::jmax (0.0f, (h - 1.0f) - 19.0f);
    const float b = juce::jmax (0.0f, (w - 1.0f) - 19.0f);
    g.setColour (palette::text);
    g.drawLine (10.0f, 10.0f + o, 10.0f + b, 10.0f + o + a, 1.6f);
    g.drawLine (10.0f + b, 10.0f + o, 10.0f, 10.0f + o + a, 1.6f);
}

//==============================================================================
GlassOverlay::GlassOverlay (juce::Component& parent, std::unique_ptr<juce::Component> card, juce::Point<int> cardSize,
                            std::function<void()> closeAction)
    : onClose (std::move (closeAction)), content (std::move (card)), size (cardSize)
{
    closeButton.setName ("close");

    // Taken once at scale 1 with children included, so later changes under the overlay never show;
    // if the snapshot fails, backdrop stays null and paint skips it.
    const auto snapshot = parent.createComponentSnapshot (parent.getLocalBounds(), true, 1.0f);

    if (snapshot.isValid())
        backdrop = gfx::blurredBackdrop (snapshot);

    if (content != nullptr)
        addAndMakeVisible (*content);

    addAndMakeVisible (closeButton);
    // onClose is read at click time, so assigning it later still takes effect; the button is a
    // member, so the lambda cannot outlive this.
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };

    // Focus is needed for keyPressed to see Escape; the owner is the one that grants it.
    setWantsKeyboardFocus (true);
    // The parent below may repaint often (a live meter): draw this layer once and composite it.
    setBufferedToImage (true);
}

GlassOverlay::~GlassOverlay() = default;

juce::Rectangle<int> GlassOverlay::cardBounds (int width, int height, juce::Point<int> size)
{
    // Integer halves: a 401-px overlay and a 200-px card give x = 200 − 100 = 100; a card larger
    // than the overlay gets a negative origin.
    return { width / 2 - size.x / 2, height / 2 - size.y / 2, size.x, size.y };
}

juce::Rectangle<int> GlassOverlay::closeBounds (juce::Rectangle<int> card)
{
    return { card.getX() + card.getWidth() - 42, card.getY() + 14, 28, 28 };
}

juce::Component& GlassOverlay::coveredBy (juce::Component& card)
{
    // Only the nearest enclosing GlassOverlay counts; an overlay that has no parent yet falls back
    // to the card itself.
    if (auto* overlay = card.findParentComponentOfClass<GlassOverlay>())
        if (auto* parent = overlay->getParentComponent())
            return *parent;
    return card;
}

void GlassOverlay::resized()
{
    contentBounds = cardBounds (getWidth(), getHeight(), size);

    if (content != nullptr)
        content->setBounds (contentBounds);

    closeButton.setBounds (closeBounds (contentBounds));
}

bool GlassOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    // Escape with shift, command, ctrl or alt, any other key, or Escape when onClose is empty
    // returns false, so the key passes on to the parents.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCommandDown()
        && ! mods.isCtrlDown() && ! mods.isAltDown() && onClose)
    {
        onClose();
        return true;
    }

    return false;
}

void GlassOverlay::mouseDown (const juce::MouseEvent& e)
{
    // Only presses on the overlay itself arrive here, so a press inside contentBounds where no
    // content lies is ignored.
    if (! contentBounds.contains (e.getPosition()) && onClose)
        onClose();
}

void GlassOverlay::paint (juce::Graphics& g)
{
    const auto card = contentBounds.toFloat();

    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x59));

    juce::Path cardPath;
    cardPath.addRoundedRectangle (card, 16.0f);

    // The shadow goes down before the card fills, which then cover its inside, so it shows only
    // around the card.
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x73), 30, { 0, 8 }).drawForPath (g, cardPath);

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    if (backdrop.isValid())
    {
        // The quarter-size backdrop is scaled by overlay size ÷ backdrop size, so each card pixel
        // samples the blurred picture of what lay beneath it; an 800-px overlay over a 200-px
        // backdrop gives a factor of 4.
        g.setFillType (juce::FillType (backdrop, juce::AffineTransform::scale ((float) getWidth() / (float) backdrop.getWidth(),
                                                                               (float) getHeight() / (float) backdrop.getHeight())));
        g.fillPath (cardPath);
    }

    g.setColour (palette::background.withAlpha ((juce::uint8) 0x8c));
    g.fillPath (cardPath);

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x0f), 0.0f, card.getY(),
                                             juce::Colours::white.withAlpha ((juce::uint8) 0x00), 0.0f, card.getBottom(), false));
    g.fillPath (cardPath);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x24));
    // The half-pixel inset keeps the 1-px outline crisp and inside the card.
    g.drawRoundedRectangle (card.getX() + 0.5f, card.getY() + 0.5f, juce::jmax (0.0f, card.getWidth() - 1.0f),
                            juce::jmax (0.0f, card.getHeight() - 1.0f), 16.0f, 1.0f);
}

//==============================================================================
GlassButton::GlassButton (const juce::String& label) : juce::Button (label)
{
    // A click gives the keyboard to the card around the key (the browser's list), not to the key.
    setWantsKeyboardFocus (false);
}

void GlassButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The face is inset 1 px on every side; jmax keeps a key under 2 px at zero size.
    gfx::drawGlassKeyFace (g, { 1.0f, 1.0f, (float) juce::jmax (0, getWidth() - 2), (float) juce::jmax (0, getHeight() - 2) },
                           getButtonText(), highlighted, down, isEnabled(), primary, lit, 14.0f);
}
} // namespace orvu
