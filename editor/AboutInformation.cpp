/*
 * Builds the About card's record and brand drawables from embedded SVG resources, and opens the
 * user manual. drawableFromAsset finds a resource by its original file name and parses it as SVG;
 * monogram, makerLogo and makeWordmark build on it, and makeWordmark places text outlines from
 * textPath relative to the wordmark's bounds. openUserManual searches local folders, then falls
 * back to the web page, launching each through the ManualPlaces callbacks. aboutInfo gathers
 * names, links, drawables and actions into one record.
 */
#include "editor/AboutInformation.h"

#include "kit/Fonts.h"
#include "kit/Palette.h"
#include "services/FileAccess.h"
#include "services/Launch.h"
#include "services/UpdateChecker.h"

#include <OrvuLogos.h>

namespace trelm::ui
{
namespace
{
// cream fills the wordmark, productAccent the badge and the card accent, dark the badge text and
// the strip below the header.
const juce::Colour cream { 0xffeadfc6 };
const juce::Colour productAccent { 0xffe0a24a };
const juce::Colour dark { 0xff1d1c1b };
const juce::Colour headerEnd { 0xff2c2b29 };

// The manual's folder and file names come from these two strings, so changing them moves where
// openUserManual looks.
const juce::String makerName = "Orvu DSP";
const juce::String productName = "TRELM LIMITER";

std::unique_ptr<juce::Drawable> composite (std::initializer_list<juce::Drawable*> children)
{
    auto result = std::make_unique<juce::DrawableComposite>();

    for (auto* child : children)
        result->addAndMakeVisible (child); // the composite owns its children (deleted with it)

    // Refitting gives the composite bounds that enclose every child.
    result->resetContentAreaAndBoundingBoxToFitChildren();
    return result;
}
} // namespace

int buildNumber() { return 20; }

// Trimming keeps manualUrl from forming a double slash when the site constant ends with one.
juce::String siteUrl() { return juce::String (orvu::online::makerSite).trimCharactersAtEnd ("/"); }

juce::String manualUrl() { return siteUrl() + "/trelm/manual"; }

std::unique_ptr<juce::Drawable> drawableFromAsset (const juce::String& fileName)
{
    // Linear search where the first matching name decides: a match with no data or unparsable XML
    // returns null without trying later entries.
    for (int i = 0; i < OrvuLogos::namedResourceListSize; ++i)
    {
        const auto* name = OrvuLogos::namedResourceList[i];

        if (fileName != OrvuLogos::getNamedResourceOriginalFilename (name))
            continue;

        int size = 0;
        const auto* data = OrvuLogos::getNamedResource (name, size);

        if (data == nullptr || size <= 0)
            return nullptr;

        if (auto xml = juce::parseXML (juce::String::fromUTF8 (data, size)))
            return juce::Drawable::createFromSVG (*xml);

        return nullptr;
    }

    return nullptr;
}

std::unique_ptr<juce::Drawable> monogram() { return drawableFromAsset ("monogram-cream.svg"); }

std::unique_ptr<juce::Drawable> makerLogo() { return drawableFromAsset ("orvu-horizontal-reversed.svg"); }

juce::Path textPath (const juce::String& text, int fontIndex, float height, float letterSpacing)
{
    juce::GlyphArrangement glyphs;
    // The text starts at the origin; callers move the path by its bounds afterwards.
    glyphs.addLineOfText (orvu::fonts::font (fontIndex, height / 0.7f, letterSpacing), text, 0.0f, 0.0f);

    juce::Path path;
    glyphs.createPath (path);
    return path;
}

std::unique_ptr<juce::DrawablePath> filledPath (const juce::Path& path, juce::Colour colour)
{
    auto drawable = std::make_unique<juce::DrawablePath>();
    drawable->setPath (path);
    drawable->setFill (colour);
    drawable->setStrokeThickness (0.0f);
    return drawable;
}

std::unique_ptr<juce::Drawable> makeWordmark (int style)
{
    const auto logo = drawableFromAsset ("wordmark-cream.svg");

    if (logo == nullptr)
        return nullptr;

    // The outline's bounds (x, y, W, H) size and place the LIMITER text, so both styles scale with
    // the logo.
    const auto mark = logo->getOutlineAsPath();
    const auto b = mark.getBounds();
    const float x = b.getX(), y = b.getY(), W = b.getWidth(), H = b.getHeight();

    if (style == 1)
    {
        auto text = textPath ("LIMITER", 2, 0.5f * H, 0.16f);
        const float pad = 0.24f * H;
        // The badge is 0.88 H tall, 0.12 H below the mark's top and 0.3 H to its right, as wide as
        // the text plus pad on each side; e.g. H = 100 and text 200 wide gives a 248 by 88 badge.
        const juce::Rectangle<float> badge (x + W + 0.3f * H, y + 0.12f * H, text.getBounds().getWidth() + 2.0f * pad, 0.88f * H);

        juce::Path badgePath;
        badgePath.addRoundedRectangle (badge, 0.12f * H);

        const auto tb = text.getBounds();
        // Puts the text's left edge pad inside the badge and its vertical centre on the badge's
        // centre.
        text.applyTransform (juce::AffineTransform::translation (badge.getX() + pad - tb.getX(),
                                                                 badge.getCentreY() - tb.getCentreY()));

        // Child order is paint order: mark, then badge, then text over the badge.
        return composite ({ filledPath (mark, cream).release(), filledPath (badgePath, productAccent).release(),
                            filledPath (text, dark).release() });
    }

    auto text = textPath ("LIMITER", 1, 0.56f * H, 0.12f);
    const auto tb = text.getBounds();
    // Style 0: text starts 0.28 H right of the mark, its bottom on the mark's bottom.
    text.applyTransform (juce::AffineTransform::translation (x + W + 0.28f * H - tb.getX(), y + H - tb.getBottom()));

    // Alpha 199 of 255 dims the text against the mark.
    return composite ({ filledPath (mark, cream).release(), filledPath (text, cream.withAlpha ((juce::uint8) 199)).release() });
}

void paintHeaderBackground (juce::Graphics& g, juce::Rectangle<float> area, float bottom)
{
    // The gradient runs from y = 0 to the area's height and the dark strip fills from there down
    // to bottom.
    juce::ColourGradient gradient (orvu::palette::background.brighter (0.08f), 0.0f, 0.0f,
                                   headerEnd.darker (0.25f), 0.0f, area.getHeight(), false);
    gradient.addColour (0.45, orvu::palette::background.interpolatedWith (headerEnd, 0.6f));
    g.setGradientFill (gradient);
    g.fillRect (area);

    g.setColour (dark);
    g.fillRect (0.0f, area.getHeight(), area.getWidth(), bottom - area.getHeight());
}

//==============================================================================
juce::File manualFileIn (const juce::File& folder)
{
    return folder.getChildFile (makerName).getChildFile (productName)
                 .getChildFile (productName.replaceCharacter (' ', '-') + "-User-Manual.pdf");
}

ManualPlaces ManualPlaces::system()
{
    return { orvu::files::specialLocation (juce::File::userDocumentsDirectory),
             juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory),
             [] (const juce::File& f) { return orvu::launch::openFile (f); },
             [] (const juce::String& link) { return orvu::launch::openLink (link); } };
}

juce::String openUserManual (const ManualPlaces& places)
{
    // Documents comes before applications; an unset folder is skipped, and a manual that exists
    // but fails to launch falls through to the next place.
    for (const auto& folder : { places.documents, places.applications })
    {
        if (folder == juce::File())
            continue;

        const auto manual = manualFileIn (folder);

        if (manual.existsAsFile() && places.openFile && places.openFile (manual))
            return manual.getFullPathName();
    }

    // The link is tried only when no local launch started.
    if (places.openLink && places.openLink (manualUrl()))
        return manualUrl();

    return {};
}

bool openUserManual() { return openUserManual (ManualPlaces::system()).isNotEmpty(); }

void openUserManual (const std::function<void (const juce::String&)>& tell)
{
    // Without an opener the key would do nothing at all; the address lets the user go there by hand.
    if (! openUserManual() && tell != nullptr)
        tell ("The user manual could not be opened: no program to open it was found. Its address is "
              + manualUrl() + ".");
}

//==============================================================================
orvu::AboutInfo aboutInfo()
{
    // The card gets the style 0 wordmark; update and openManual are lambdas, so the state is read
    // and the manual opened only when the card uses them.
    orvu::AboutInfo info;
    info.name = productName;
    info.subtitle = "STEREO LIMITER";
    info.monogram = monogram();
    info.wordmark = makeWordmark (0);
    info.makerLogo = makerLogo();
    info.version = JucePlugin_VersionString;
    info.build = buildNumber();
    info.trademark = "TRELM LIMITER and Orvu DSP are trademarks of Orvu DSP.";
    info.manualUrl = manualUrl();
    info.siteUrl = siteUrl();
    info.accent = productAccent;
    info.update = [] { return orvu::aboutUpdateState(); };
    info.openManual = [] { openUserManual(); };
    return info;
}
} // namespace trelm::ui
