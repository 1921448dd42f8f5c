/*
 * Builds the About card: a tinted left panel with the monogram, the wordmark or name, and the
 * subtitle; label/value rows on the right; three keys under the rows; and three footer lines.
 * refreshRows is the hub, called by the constructor and by both ends of an update check. It
 * rebuilds the rows, lays out the keys and repaints. A check runs through info.checkNow, and its
 * answer is routed back to the message thread and dropped once the card is gone.
 */
#include "kit/AboutCard.h"

#include "kit/ChromeText.h"
#include "kit/Fonts.h"
#include "kit/Gfx.h"
#include "services/Launch.h"
#include "kit/Palette.h"

#include <cmath>

namespace orvu
{
namespace
{
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

juce::Font keyFont() { return fonts::font (fonts::condensedBold, 14.0f, 0.08f); }
} // namespace

//==============================================================================
AboutCard::Key::Key (const juce::String& label, std::optional<juce::Colour> faceColour)
    : juce::Button (label), face (faceColour)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (false); // like every key of the kit
}

int AboutCard::Key::idealWidth() const
{
    // Text 87.3 px wide gives ceil 88 + 40 = 128, leaving 20 px on each side.
    return (int) std::ceil (chrome::textWidth (keyFont(), getButtonText())) + 40;
}

void AboutCard::Key::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const juce::Rectangle<float> r (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f));

    // Keys built without a colour (manual and site) get the glass face; the check key gets a solid
    // face in info.accent.
    if (! face.has_value())
    {
        gfx::drawGlassKeyFace (g, r, getButtonText(), highlighted, down, isEnabled(), false, false, 14.0f);
        return;
    }

    gfx::drawSolidKeyFace (g, r, getButtonText(), *face, highlighted, down, isEnabled(), 14.0f);
}

//==============================================================================
AboutCard::AboutCard (AboutInfo infoToShow)
    : info (std::move (infoToShow)),
      checkKey ("CHECK FOR UPDATES", info.accent),
      manualKey ("MANUAL"),
      siteKey (domainOf (info.siteUrl))
{
    checkKey.onClick = [this] { startCheck(); };
    // openManual is preferred over the link; with neither set, the key does nothing.
    manualKey.onClick = [this]
    {
        if (info.openManual)
            info.openManual();
        else if (info.manualUrl.isNotEmpty())
            launch::openLink (info.manualUrl);
    };
    siteKey.onClick = [this] { launch::openLink (info.siteUrl); };

    checkKey.setTooltip ("Look for a newer version now");
    manualKey.setTooltip ("Open the user manual");
    siteKey.setTooltip ("Open " + domainOf (info.siteUrl).toLowerCase() + " in your browser");

    addAndMakeVisible (checkKey);
    addAndMakeVisible (manualKey);
    addAndMakeVisible (siteKey);
    refreshRows();
}

AboutCard::~AboutCard() = default;

juce::String AboutCard::domainOf (const juce::String& url)
{
    auto domain = juce::URL (url).getDomain();

    if (domain.startsWithIgnoreCase ("www."))
        domain = domain.substring (4);

    return domain.toUpperCase();
}

juce::String AboutCard::creditLine()
{
    return utf8 ("DSP, modelling, panel and UI by Orvu DSP. \xc2\xa9 2026 Orvu DSP. All rights reserved.");
}

void AboutCard::startCheck()
{
    if (! info.checkNow || checking)
        return;

    checking = true;
    message.clear();
    // Setting checking before the refresh shows Checking... and disables the check key until
    // checkAnswered.
    refreshRows();

    // The answer may come late, after the card is gone, and from any thread: it is handled on the
    // message thread and only while the card still exists.
    info.checkNow ([card = juce::Component::SafePointer<AboutCard> (this)] (const juce::String& text)
    {
        // A callback made synchronously from inside checkNow, or later on the message thread,
        // applies the answer at once; from any other thread it is posted.
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            if (card != nullptr)
                card->checkAnswered (text);
            return;
        }

        juce::MessageManager::callAsync ([card, text]
        {
            if (card != nullptr)
                card->checkAnswered (text);
        });
    });
}

void AboutCard::checkAnswered (const juce::String& text)
{
    checking = false;
    message = text;
    refreshRows();
}

void AboutCard::refreshRows()
{
    // The update state is re-read on every refresh, so the checker's state after an answer is
    // picked up here. With no update function it stays not checked.
    update = info.update ? info.update() : AboutUpdate {};
    rows.clear();

    auto version = info.version;

    // Version 1.2 with build 7 reads 1.2 (build 7), followed by the separator and 64-bit.
    if (info.build > 0)
        version << " (build " << info.build << ")";

    version << utf8 (" \xc2\xb7 ") << "64-bit";
    rows.push_back ({ "Version", version, false });

    Row updates { "Updates", "Not checked", false };

    // Precedence: a running check first, then available (highlighted), up to date, failed, the
    // last answer text, and otherwise Not checked.
    if (checking)
        updates.value = "Checking...";
    else if (update.state == 2)
        updates = { "Updates", "Version " + update.version + " available", true };
    else if (update.state == 1)
        updates.value = "Up to date";
    else if (update.state == 3)
        updates.value = "Could not check";
    else if (message.isNotEmpty())
        updates.value = message;

    rows.push_back (updates);

    checkKey.setEnabled (! checking);
    resized();
    repaint();
}

int AboutCard::rowsTop (int height, int rowCount)
{
    // Centres the rows plus 218 px below them in the height, then shifts down 52. Height 420 with
    // 2 rows gives (420 - 72 - 218) / 2 = 65, so 117. A block taller than the card pins the rows
    // at 52.
    const int top = (height - 36 * rowCount - 218) / 2;
    return top < 1 ? 52 : top + 52;
}

void AboutCard::resized()
{
    const int rowCount = (int) rows.size();
    // Keys sit 28 px under the last row: 117 + 72 + 28 = 217 in the example above. Hidden keys
    // take no space, and the rest pack from x 380 with 10 px gaps.
    const int keysY = rowsTop (getHeight(), rowCount) + 36 * rowCount + 28;
    int x = 380;

    for (auto* key : { &checkKey, &manualKey, &siteKey })
    {
        if (! key->isVisible())
            continue;

        const int w = key->idealWidth();
        key->setBounds (x, keysY, w, 36);
        x += w + 10;
    }
}

void AboutCard::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();

    {
        // The rounded clip applies only to the left panel's fills; restoring the state leaves the
        // rest of the card unclipped.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (0.0f, 0.0f, w, h, 16.0f);
        g.reduceClipRegion (clip);

        g.setGradientFill (juce::ColourGradient (palette::panel.withAlpha ((juce::uint8) 235), 0.0f, 0.0f,
                                                 palette::deep.withAlpha ((juce::uint8) 140), 340.0f, h, false));
        g.fillRect (0.0f, 0.0f, 340.0f, h);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 15), 0.0f, 0.0f,
                                                 juce::Colours::white.withAlpha ((juce::uint8) 0), 0.0f, h / 2.0f, false));
        g.fillRect (0.0f, 0.0f, 340.0f, h);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 26));
        g.fillRect (339.0f, 0.0f, 1.0f, h);
    }

    // Left column.
    const float cy = h / 2.0f;
    float y = cy - 38.0f;

    if (info.monogram != nullptr)
    {
        info.monogram->drawWithin (g, { 36.0f, cy - 115.0f, 268.0f, 128.0f }, juce::RectanglePlacement::centred, 1.0f);
        // With a monogram, drawn in a 128 px box ending at cy + 13, the name moves below it to cy
        // + 39; otherwise it sits at cy - 38.
        y = cy + 39.0f;
    }

    if (info.wordmark != nullptr)
    {
        info.wordmark->drawWithin (g, { 36.0f, y, 268.0f, 40.0f }, juce::RectanglePlacement::centred, 1.0f);
    }
    else
    {
        g.setColour (palette::text);
        g.setFont (fonts::font (3, 40.0f, 0.06f));
        g.drawText (info.name, juce::Rectangle<float> (36.0f, y, 268.0f, 40.0f), juce::Justification::centred, false);
    }

    g.setColour (palette::steel);
    g.setFont (fonts::font (1, 15.0f, 0.16f));
    g.drawText (info.subtitle, juce::Rectangle<float> (12.0f, y + 56.0f, 316.0f, 20.0f), juce::Justification::centred, false);

    // Rows.
    const float u = juce::jmax (0.0f, juce::jmax (0.0f, w - 380.0f) - 36.0f);
    // u is the right column's width, ending 36 px short of the card's right edge. A 960 px card
    // gives 544, with labels taking 0.34 of it, about 185 px.
    const float lw = 0.34f * u;
    float rowY = (float) rowsTop (getHeight(), (int) rows.size());

    for (const auto& row : rows)
    {
        g.setColour (palette::slate);
        g.setFont (fonts::font (1, 15.0f, 0.04f));
        g.drawText (row.label, juce::Rectangle<float> (380.0f, rowY, lw, 36.0f), juce::Justification::centredLeft, false);

        g.setColour (row.highlight ? palette::cream : palette::text);
        g.setFont (fonts::font (1, 16.0f, 0.03f));
        g.drawFittedText (row.value, juce::Rectangle<float> (380.0f + lw, rowY, u - lw, 36.0f).toNearestInt(),
                          juce::Justification::centredLeft, 1, 0.9f);

        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 23));
        g.fillRect (380.0f, rowY + 35.0f, u, 1.0f);
        rowY += 36.0f;
    }

    // Footer.
    const float fy = h - 84.0f;
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 26));
    g.fillRect (380.0f, fy - 12.0f, u, 1.0f);

    float logoWidth = 0.0f;

    if (info.makerLogo != nullptr)
    {
        const auto bounds = info.makerLogo->getDrawableBounds();
        // The logo is scaled to 22 px high: bounds of 100 x 50 give 44 px, placed at the column's
        // right end. A zero-height drawable gets width 0.
        logoWidth = bounds.getHeight() > 0.0f ? bounds.getWidth() * 22.0f / bounds.getHeight() : 0.0f;
        info.makerLogo->drawWithin (g, { 380.0f + u - logoWidth, fy + 16.0f, logoWidth, 22.0f },
                                    juce::RectanglePlacement::centred, 0.85f);
    }

    const juce::String lines[] = { creditLine(), info.trademark, "All other trademarks are the property of their owners." };
    g.setFont (fonts::font (1, 13.0f, 0.03f));

    for (int i = 0; i < 3; ++i)
    {
        g.setColour (i == 0 ? palette::steel : palette::slate);
        // Lines are 18 px apart from fy (336, 354 and 372 at height 420). They stop 20 px short of
        // the logo and are cut with an ellipsis.
        g.drawText (lines[i], juce::Rectangle<float> (380.0f, fy + 18.0f * (float) i, u - logoWidth - 20.0f, 18.0f),
                    juce::Justification::centredLeft, true);
    }
}
} // namespace orvu
