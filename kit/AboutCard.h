#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvu::online
{
class UpdateChecker;
}

namespace orvu
{
/** The About card's update row: state 0 not checked, 1 up to date, 2 available, 3 failed (the
    update checker's states) and the available version (state 2 only).
*/
struct AboutUpdate
{
    int state = 0;
    juce::String version;
};

/** Everything the About card shows and does, filled by the product. */
struct AboutInfo
{
    juce::String name;     // drawn when there is no wordmark
    juce::String subtitle; // under the name or wordmark
    std::shared_ptr<juce::Drawable> monogram, wordmark, makerLogo; // each may be empty
    juce::String version;
    int build = 0;         // 0 or less shows none
    juce::String trademark;
    juce::String manualUrl, siteUrl;
    juce::Colour accent;   // face of the check key
    std::function<AboutUpdate()> update;   // may be empty
    std::function<void()> openManual;      // may be empty: the manual link opens instead
    /** Starts an update check and later calls the callback once with a result text. May be empty. */
    std::function<void (std::function<void (const juce::String&)>)> checkNow;
};

/** The maker's About box for a 960 × 420 card: logo and name on a tinted left panel, version and
    update rows on the right, three keys (check for updates, manual, web site) and credit lines.
    Outside the left panel it is transparent. Message thread only; a check result that arrives
    after the card is gone is dropped.
*/
class AboutCard : public juce::Component
{
public:
    /** A key of the card: the glass key face, or a solid face of its own colour. */
    class Key : public juce::Button
    {
    public:
        explicit Key (const juce::String& text, std::optional<juce::Colour> face = {});
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        /** Width for the key's text: the text's width in kit font (2, 14, 0.08), rounded up, plus 40. */
        int idealWidth() const;

    private:
        std::optional<juce::Colour> face;
    };

    struct Row
    {
        juce::String label, value;
        bool highlight = false;
    };

    explicit AboutCard (AboutInfo info);
    ~AboutCard() override;

    /** Re-reads the update state, rebuilds the rows, enables the check key unless a check runs,
        lays out and repaints.
    */
    void refreshRows();

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Where the rows start for a card height and row count. */
    static int rowsTop (int height, int rowCount);

    /** The site's domain as the key shows it: without "www.", in capital letters. */
    static juce::String domainOf (const juce::String& url);

    /** The maker's credit line (first footer line). */
    static juce::String creditLine();

    const std::vector<Row>& getRows() const noexcept { return rows; }
    bool isChecking() const noexcept { return checking; }
    Key& getCheckKey() noexcept { return checkKey; }
    Key& getManualKey() noexcept { return manualKey; }
    Key& getSiteKey() noexcept { return siteKey; }

private:
    void startCheck();
    void checkAnswered (const juce::String& text);

    AboutInfo info;
    AboutUpdate update;
    bool checking = false;
    juce::String message;
    std::vector<Row> rows;
    Key checkKey, manualKey, siteKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutCard)
};

/** The update state of the process's update checker, for AboutInfo::update. */
AboutUpdate aboutUpdateState();

/** The update state of a checker: an available update wins, with its version; otherwise up to
    date (for the up-to-date and available states), failed, or not checked.
*/
AboutUpdate aboutUpdateState (const online::UpdateChecker& checker);

/** The same mapping from the checker's readings. */
AboutUpdate aboutUpdateFrom (bool available, const juce::String& latest, int checkerState);
} // namespace orvu
