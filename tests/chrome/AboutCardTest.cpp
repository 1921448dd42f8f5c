// The About card: its rows for every update state, its layout by size, what its keys open, and
// the check flow, including an answer that arrives after the card has gone.
#include "tests/chrome/ChromeTestKit.h"
#include "tests/unit/LaunchRecorder.h"

#include "kit/AboutCard.h"
#include "kit/GlassOverlay.h"
#include "services/UpdateChecker.h"
#include "tests/unit/TempHome.h"

using namespace trelm::test;

namespace
{
// Some expected row texts contain a non-ASCII separator written as UTF-8 bytes, so they are read
// with an explicit UTF-8 pointer.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// Leaves update, checkNow and openManual unset, so each test adds only the callbacks it exercises;
// the noFunction card and CheckKeyDoesNothingWithoutCheckNow depend on that.
orvu::AboutInfo sampleInfo()
{
    orvu::AboutInfo info;
    info.name = "TRELM LIMITER";
    info.subtitle = "STEREO LIMITER";
    info.version = "1.0.1";
    info.build = 20;
    info.trademark = "TRELM LIMITER is a trademark of Orvu DSP.";
    info.manualUrl = "https://www.example.com/trelm/manual";
    info.siteUrl = "https://www.example.com";
    info.accent = juce::Colour (0xffe0a24a);
    return info;
}

/** A check the test answers by hand; counts how often the card started one. */
struct ManualCheck
{
    // The returned lambda captures this, so the ManualCheck must outlive any card that can still
    // call it. Each start bumps the count and keeps the newest done callback, replacing any
    // earlier one, so the test answers the latest check with answer (text).
    std::function<void (std::function<void (const juce::String&)>)> action()
    {
        return [this] (std::function<void (const juce::String&)> done)
        {
            ++started;
            answer = std::move (done);
        };
    }

    int started = 0;
    std::function<void (const juce::String&)> answer;
};

// Row 1 is the Updates row; at () throws if the card has fewer than two rows.
juce::String updatesRow (const orvu::AboutCard& card) { return card.getRows().at (1).value; }
} // namespace

TEST (AboutCard, RowsByUpdateState)
{
    // update is what the update callback reports. A non-empty message is given as the answer to a
    // check the card starts. The last two cases show the rule: with state 0 the message becomes
    // the row, while with state 1 the row keeps "Up to date" and the message is ignored.
    struct Case { orvu::AboutUpdate update; juce::String message; juce::String value; bool highlight; };
    const Case cases[] = {
        { { 0, {} }, {}, "Not checked", false },
        { { 1, {} }, {}, "Up to date", false },
        { { 2, "1.0.2" }, {}, "Version 1.0.2 available", true },
        { { 3, {} }, {}, "Could not check", false },
        { { 0, {} }, "Could not check for updates. Check the connection and try again later.",
          "Could not check for updates. Check the connection and try again later.", false },
        { { 1, {} }, "ignored once the state is known", "Up to date", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        auto info = sampleInfo();
        // The case's update is copied into the lambda, so the callback does not depend on the loop
        // variable.
        info.update = [u = c.update] { return u; };
        ManualCheck check;
        info.checkNow = check.action();
        orvu::AboutCard card (std::move (info));

        if (c.message.isNotEmpty())
        {
            card.getCheckKey().triggerClick();
            ASSERT_TRUE (pumpUntil ([&] { return check.started == 1; }));
            check.answer (c.message);
        }

        ASSERT_EQ (card.getRows().size(), 2u);
        EXPECT_EQ (card.getRows()[1].label, "Updates");
        EXPECT_EQ (updatesRow (card), c.value);
        EXPECT_EQ (card.getRows()[1].highlight, c.highlight);
    }

    // Without any update callback the row reads as state 0.
    orvu::AboutCard noFunction (sampleInfo());
    EXPECT_EQ (updatesRow (noFunction), "Not checked");
}

TEST (AboutCard, VersionRowWithAndWithoutBuild)
{
    orvu::AboutCard withBuild (sampleInfo());
    EXPECT_EQ (withBuild.getRows()[0].label, "Version");
    // The build number appears in parentheses only when it is non-zero.
    EXPECT_EQ (withBuild.getRows()[0].value, utf8 ("1.0.1 (build 20) \xc2\xb7 64-bit"));

    auto info = sampleInfo();
    info.build = 0;
    orvu::AboutCard noBuild (std::move (info));
    EXPECT_EQ (noBuild.getRows()[0].value, utf8 ("1.0.1 \xc2\xb7 64-bit"));
}

TEST (AboutCard, LayoutBySize)
{
    struct Case { int w, h; };
    const Case cases[] = { { 960, 420 }, { 960, 292 }, { 960, 291 }, { 960, 200 }, { 960, 600 }, { 400, 420 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        // Rows are centred below a 52 px minimum. Worked values: h = 420 gives 130 / 2 + 52 = 117,
        // h = 292 gives 1 + 52 = 53, and h = 291 or less stays at 52.
        EXPECT_EQ (orvu::AboutCard::rowsTop (c.h, 2), c.h > 291 ? (c.h - 290) / 2 + 52 : 52);
        orvu::AboutCard card (sampleInfo());
        card.setSize (c.w, c.h);

        // Keys sit 100 px below the top of the rows and run left to right from x = 380, each 10 px
        // after the previous one. For h = 420 that is 117 + 100 = 217, the figure checked below.
        const int keysY = orvu::AboutCard::rowsTop (c.h, 2) + 72 + 28;
        int x = 380;

        for (auto* key : { &card.getCheckKey(), &card.getManualKey(), &card.getSiteKey() })
        {
            EXPECT_EQ (key->getBounds(), juce::Rectangle<int> (x, keysY, key->idealWidth(), 36));
            x += key->idealWidth() + 10;
        }
    }

    orvu::AboutCard card (sampleInfo());
    card.setSize (960, 420);
    EXPECT_EQ (card.getCheckKey().getY(), 217);
    EXPECT_EQ (card.getCheckKey().getX(), 380);

    // Only visible keys are placed: the manual key hidden, the site key moves up to its place.
    card.getManualKey().setVisible (false);
    // resized is called by hand so the keys are laid out again after the visibility change.
    card.resized();
    EXPECT_EQ (card.getSiteKey().getX(), 380 + card.getCheckKey().idealWidth() + 10);
}

TEST (AboutCard, KeyTextsAndTooltips)
{
    orvu::AboutCard card (sampleInfo());
    EXPECT_EQ (card.getCheckKey().getButtonText(), "CHECK FOR UPDATES");
    EXPECT_EQ (card.getManualKey().getButtonText(), "MANUAL");
    // The key text is the site's host without the leading www, in capitals.
    EXPECT_EQ (card.getSiteKey().getButtonText(), "EXAMPLE.COM");
    EXPECT_EQ (card.getCheckKey().getTooltip(), "Look for a newer version now");
    EXPECT_EQ (card.getManualKey().getTooltip(), "Open the user manual");
    EXPECT_EQ (card.getSiteKey().getTooltip(), "Open example.com in your browser");
    EXPECT_GT (card.getSiteKey().idealWidth(), 40);
}

TEST (AboutCard, KeyActions)
{
    // The manual key prefers the product's opener; without one it opens the manual page.
    {
        // The recorder captures launch commands; an empty list proves the openManual callback ran
        // in place of opening the link.
        LaunchRecorder recorder;
        auto info = sampleInfo();
        int manuals = 0;
        info.openManual = [&] { ++manuals; };
        orvu::AboutCard card (std::move (info));
        card.getManualKey().triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return manuals == 1; }));
        EXPECT_TRUE (recorder.launches.empty());
    }
    {
        LaunchRecorder recorder;
        orvu::AboutCard card (sampleInfo());
        card.getManualKey().triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return recorder.launches.size() == 1; }));
        EXPECT_EQ (recorder.launches[0], juce::StringArray ({ "xdg-open", "https://www.example.com/trelm/manual" }));

        card.getSiteKey().triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return recorder.launches.size() == 2; }));
        EXPECT_EQ (recorder.launches[1], juce::StringArray ({ "xdg-open", "https://www.example.com" }));
    }
    {
        // Links that fail the check are never opened.
        LaunchRecorder recorder;
        // One link is plain http and the other is not a web link at all. pumpFor gives any posted
        // launch time to arrive, since there is no event to wait for.
        auto info = sampleInfo();
        info.manualUrl = "http://www.example.com/manual";
        info.siteUrl = "javascript:alert(1)";
        orvu::AboutCard card (std::move (info));
        card.getManualKey().triggerClick();
        card.getSiteKey().triggerClick();
        pumpFor (100);
        EXPECT_TRUE (recorder.launches.empty());
    }
}

TEST (AboutCard, CheckFlow)
{
    auto info = sampleInfo();
    orvu::AboutUpdate state { 0, {} };
    info.update = [&] { return state; };
    ManualCheck check;
    info.checkNow = check.action();
    orvu::AboutCard card (std::move (info));
    card.setSize (960, 420);

    // A double click starts one check: the first click disables the key.
    card.getCheckKey().triggerClick();
    card.getCheckKey().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return check.started > 0; }));
    pumpFor (50);
    EXPECT_EQ (check.started, 1);
    EXPECT_TRUE (card.isChecking());
    EXPECT_FALSE (card.getCheckKey().isEnabled());
    EXPECT_EQ (updatesRow (card), "Checking...");

    // The state is changed before answering because the row text comes from the update state, not
    // the message: "Version 1.0.2 available" differs from the answer text.
    state = { 2, "1.0.2" };
    check.answer ("Version 1.0.2 is available.");
    EXPECT_FALSE (card.isChecking());
    EXPECT_TRUE (card.getCheckKey().isEnabled());
    EXPECT_EQ (updatesRow (card), "Version 1.0.2 available");

    // A second check, answered from another thread, lands on the message thread.
    state = { 0, {} };
    card.getCheckKey().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return check.started == 2; }));
    // After join the answer has been posted but not applied, so pumpUntil waits for the message
    // thread to deliver it.
    std::thread worker ([&] { check.answer ("Could not check for updates. Check the connection and try again later."); });
    worker.join();
    ASSERT_TRUE (pumpUntil ([&] { return ! card.isChecking(); }));
    EXPECT_EQ (updatesRow (card), "Could not check for updates. Check the connection and try again later.");
}

TEST (AboutCard, CheckKeyDoesNothingWithoutCheckNow)
{
    orvu::AboutCard card (sampleInfo());
    card.getCheckKey().triggerClick();
    pumpFor (50);
    EXPECT_FALSE (card.isChecking());
    EXPECT_EQ (updatesRow (card), "Not checked");
}

TEST (AboutCard, LateAnswerAfterTheCardIsGoneIsDropped)
{
    auto info = sampleInfo();
    ManualCheck check;
    info.checkNow = check.action();
    auto card = std::make_unique<orvu::AboutCard> (std::move (info));
    card->getCheckKey().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return check.started == 1; }));

    // Destroys the card before its check is answered; answering must then leave the deleted card
    // untouched.
    card.reset();
    check.answer ("Up to date"); // on the message thread
    card = nullptr;

    // And from another thread, while a second card is still pending.
    auto info2 = sampleInfo();
    ManualCheck check2;
    info2.checkNow = check2.action();
    auto card2 = std::make_unique<orvu::AboutCard> (std::move (info2));
    card2->getCheckKey().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return check2.started == 1; }));
    // The worker posts an answer for card2, which is destroyed before pumpFor lets it be
    // delivered. The test passes if nothing crashes.
    std::thread worker ([&] { check2.answer ("late"); });
    worker.join();
    card2.reset(); // gone before the posted answer is delivered
    pumpFor (100);
    SUCCEED();
}

TEST (AboutCard, NarrowCardStillPlacesItsKeys)
{
    orvu::AboutCard card (sampleInfo());
    // At 410 px wide the keys still start at x = 380, leaving a 30 px strip.
    card.setSize (410, 420);
    EXPECT_EQ (card.getCheckKey().getX(), 380);
    const auto image = snapshot (card); // right column of width 0: nothing to draw there
    EXPECT_TRUE (image.isValid());
}

TEST (AboutCard, InItsOverlayTheCloseKeyCloses)
{
    juce::Component parent;
    parent.setSize (960, 400);
    int closes = 0;
    orvu::GlassOverlay overlay (parent, std::make_unique<orvu::AboutCard> (sampleInfo()), { 960, 420 }, [&] { ++closes; });
    overlay.setSize (1120, 467);
    // The 960 × 420 content is centred in the 1120 × 467 overlay: (1120 − 960) / 2 = 80 and (467 −
    // 420) / 2 = 23, rounded down.
    EXPECT_EQ (overlay.getContent()->getBounds(), juce::Rectangle<int> (80, 23, 960, 420));
    // The close button sits 14 px inside the content's top edge (23 + 14 = 37) and 42 px in from
    // its right edge.
    EXPECT_EQ (overlay.getCloseButton().getBounds(), juce::Rectangle<int> (80 + 960 - 42, 37, 28, 28));
    EXPECT_EQ (overlay.getCloseButton().getTooltip(), "Close");
    overlay.getCloseButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return closes == 1; }));
}

TEST (AboutCard, TransparentBesideTheLeftPanel)
{
    orvu::AboutCard card (sampleInfo());
    card.setSize (960, 420);
    const auto image = snapshot (card);
    EXPECT_GT (image.getPixelAt (100, 400).getAlpha(), 100) << "the tinted left panel";
    EXPECT_EQ (image.getPixelAt (360, 5).getAlpha(), 0) << "the host draws behind the right side";
    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0) << "rounded corner";
}

//==============================================================================
TEST (AboutUpdateState, MappingTable)
{
    // available, latest and state are passed to aboutUpdateFrom; expectedState and version are its
    // expected result. When available is true it overrides state to 2. When it is false, state 2
    // falls back to 1 and every other state passes through.
    struct Case { bool available; const char* latest; int state; int expectedState; const char* version; };
    const Case cases[] = {
        { true, "1.0.2", 2, 2, "1.0.2" },
        { true, "1.0.2", 3, 2, "1.0.2" }, // a failed re-check keeps the update found before
        { false, "", 2, 1, "" },
        { false, "", 1, 1, "" },
        { false, "", 3, 3, "" },
        { false, "", 0, 0, "" },
    };

    for (const auto& c : cases)
    {
        const auto u = orvu::aboutUpdateFrom (c.available, c.latest, c.state);
        EXPECT_EQ (u.state, c.expectedState) << c.state;
        EXPECT_EQ (u.version, juce::String (c.version));
    }
}

TEST (AboutUpdateState, ReadsARealChecker)
{
    TempHome home; // the check records its time in the settings
    juce::RSAKey publicKey, privateKey;
    // A 512-bit key pair just to construct the checker; the test never verifies a signature.
    juce::RSAKey::createKeyPair (publicKey, privateKey, 512);
    orvu::online::UpdateChecker checker (publicKey);
    // Before any run the checker reads as state 0.
    EXPECT_EQ (orvu::aboutUpdateState (checker).state, 0);

    // The stub fetch returns text that is not a feed, so the run fails and the state becomes 3.
    checker.fetch = [] (const juce::URL&, const juce::String&, int) { return juce::String ("not a feed"); };
    checker.run (true);
    EXPECT_EQ (orvu::aboutUpdateState (checker).state, 3);
}
