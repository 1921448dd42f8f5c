#pragma once

#include "kit/AboutCard.h"

#include <functional>

/** The product's About record, its brand drawables, the top bar's background painter and the
    user-manual opener. Message thread only.
*/
namespace trelm::ui
{
/** The About card's record: names, version and build, links, accent, drawables, update state and
    manual. The editor adds the check action.
*/
orvu::AboutInfo aboutInfo();

int buildNumber();

/** The maker's web site, without a trailing "/". */
juce::String siteUrl();
/** The manual page: the site, "/trelm", "/manual". */
juce::String manualUrl();

/** The SVG of the maker logo with that file name as a drawable; null when missing or unreadable. */
std::unique_ptr<juce::Drawable> drawableFromAsset (const juce::String& fileName);
std::unique_ptr<juce::Drawable> monogram();
std::unique_ptr<juce::Drawable> makerLogo();

/** The product wordmark: style 1 for the top bar (with the LIMITER badge), style 0 for the About
    card (LIMITER in plain text on the wordmark's bottom line). Null without the wordmark logo.
*/
std::unique_ptr<juce::Drawable> makeWordmark (int style);

/** The outline of one line of text in kit font (fontIndex, height ÷ 0.7, letterSpacing). */
juce::Path textPath (const juce::String& text, int fontIndex, float height, float letterSpacing);

std::unique_ptr<juce::DrawablePath> filledPath (const juce::Path& path, juce::Colour colour);

/** The top bar's background: a warm dark gradient over the header area, a dark line below it. */
void paintHeaderBackground (juce::Graphics& g, juce::Rectangle<float> area, float bottom);

/** Where the manual may lie and how files and links are opened. */
struct ManualPlaces
{
    juce::File documents;    // the user's documents folder
    juce::File applications; // the system's applications folder
    std::function<bool (const juce::File&)> openFile;     // true when the launch started
    std::function<bool (const juce::String&)> openLink;   // true when the launch started

    /** The documents and applications folders of this system, opened without a shell. */
    static ManualPlaces system();
};

/** The manual's path below a folder: "Orvu DSP" / "TRELM LIMITER" / "TRELM-LIMITER-User-Manual.pdf". */
juce::File manualFileIn (const juce::File& folder);

/** Opens the first local manual whose launch starts (documents first), else the manual page.
    A launcher that does not wait can only report that the opener started, not that a viewer showed
    the file. Returns what was opened (a full path or the page link), empty when nothing started.
*/
juce::String openUserManual (const ManualPlaces& places);
/** The same on this system; true when something was opened. */
bool openUserManual();

/** Opens the manual on this system; when nothing could be opened, hands the notice to tell. */
void openUserManual (const std::function<void (const juce::String&)>& tell);
} // namespace trelm::ui
