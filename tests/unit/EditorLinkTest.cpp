/*
 * Tests the update texts, and how EditorLink turns an update checker's change messages into
 * callbacks for one editor. The checker's fetch is replaced by a lambda that returns a prepared
 * response, usually a signed feed, so checks run without a network. A Recorder hooks a link's
 * three callbacks and counts what arrives. Tests start a check or send a change message, then pump
 * the message loop until the recorder sees the result, because links hear of changes only through
 * that loop. A decision table pins which mix of check outcome, manual request and critical flag
 * opens the alert or shows a message.
 */
#include "services/EditorLink.h"
#include "services/OnlineJobs.h"
#include "services/Settings.h"
#include "tests/unit/FeedSigner.h"
#include "tools/hostkit/MessagePump.h"
#include "tests/unit/TempHome.h"

#include <gtest/gtest.h>

namespace
{
using namespace orvu::online;
using trelm::hostkit::pumpUntil;
using trelm::test::signedFeed;
using trelm::test::testKeys;

// Prefix of each release-note line in the available-update text.
const juce::String dot = juce::String::fromUTF8 ("\xc2\xb7");

TEST (UpdateTextsTest, ExactTexts)
{
    EXPECT_EQ (updateStatusText (UpdateChecker::upToDate), "You're up to date: TRELM LIMITER 1.0.1 is the latest version.");
    // The available state has no status line; it is reported through updateAvailableText and the
    // alert instead.
    EXPECT_EQ (updateStatusText (UpdateChecker::available), "");
    for (auto state : { UpdateChecker::notChecked, UpdateChecker::failed })
        EXPECT_EQ (updateStatusText (state), "Could not check for updates. Check the connection and try again later.");

    UpdateInfo info;
    info.latest = "1.0.2";
    EXPECT_EQ (updateAvailableText (info), "TRELM LIMITER 1.0.2 is available.");

    info.released = "December 2026";
    info.notes = { "Faster meters", "Fixes" };
    EXPECT_EQ (updateAvailableText (info), "TRELM LIMITER 1.0.2 (December 2026) is available.\n"
                                           + dot + " Faster meters\n" + dot + " Fixes");
    EXPECT_EQ (updateAvailableTitle(), "Update available");

    EXPECT_EQ (updateBadgeText (true, "1.0.2"), "UPDATE 1.0.2");
    // An available update with an empty version gives no badge.
    EXPECT_EQ (updateBadgeText (true, ""), "");
    EXPECT_EQ (updateBadgeText (false, "1.0.2"), "");
}

// Records what one link tells its editor.
struct Recorder
{
    // Overwrites any callbacks the link already had, so only the last Recorder made for a link
    // records anything.
    explicit Recorder (EditorLink& link)
    {
        link.onUpdateChanged = [this] { ++changes; };
        link.onUpdateInfo = [this] (const UpdateInfo& info) { shown.add (info.latest); };
        link.onUpdateMessage = [this] (const juce::String& text) { messages.add (text); };
    }

    int changes = 0;
    // shown receives the version of each update the link asks its editor to show; messages
    // receives each status text.
    juce::StringArray shown, messages;
};

class EditorLinkTest : public ::testing::Test
{
protected:
    EditorLinkTest()
    {
        // Reads response when called, so a test can set response after construction and before the
        // check runs.
        checker.fetch = [this] (const juce::URL&, const juce::String&, int) { return response; };
    }

    // Wraps the product, version and critical flag in a signed feed, so the checker accepts it
    // with the test public key.
    static juce::String feed (const juce::String& latest, bool critical)
    {
        return signedFeed ("{\"product\": \"TRELM LIMITER\", \"latest\": \"" + latest + "\", \"critical\": "
                           + (critical ? "true" : "false") + "}");
    }

    // One change message of the checker, delivered.
    void announce (const Recorder& r)
    {
        const auto before = r.changes;
        checker.sendChangeMessage();
        // An ASSERT failure here returns only from this helper, not from the calling test.
        ASSERT_TRUE (pumpUntil ([&] { return r.changes > before; }));
    }

    trelm::test::TempHome home;
    juce::String response;
    UpdateChecker checker { testKeys().publicKey };
};

TEST_F (EditorLinkTest, DecisionTable)
{
    const auto upToDate = "You're up to date: TRELM LIMITER 1.0.1 is the latest version.";
    const auto couldNot = "Could not check for updates. Check the connection and try again later.";

    struct Row
    {
        const char* name;
        juce::String response; // empty: no check ran (notChecked)
        bool manual;
        juce::StringArray shown, messages;
    };

    // Rows run in order and depend on it. autoCriticalAlreadyTaken expects no alert for the
    // critical feed the row before showed, even though each row has its own checker, while a
    // manual check shows that feed again.
    const std::vector<Row> rows {
        { "autoNotChecked", {}, false, {}, {} },
        { "autoUpToDate", feed ("1.0.1", false), false, {}, {} },
        { "autoFailed", "garbage", false, {}, {} },
        { "autoAvailable", feed ("1.0.2", false), false, {}, {} },
        { "autoCritical", feed ("1.0.3", true), false, { "1.0.3" }, {} },
        { "autoCriticalAlreadyTaken", feed ("1.0.3", true), false, {}, {} },
        { "manualNotChecked", {}, true, {}, { couldNot } },
        { "manualUpToDate", feed ("1.0.1", false), true, {}, { upToDate } },
        { "manualFailed", "garbage", true, {}, { couldNot } },
        { "manualAvailable", feed ("1.0.2", false), true, { "1.0.2" }, {} },
        { "manualCriticalAlreadyTaken", feed ("1.0.3", true), true, { "1.0.3" }, {} },
        { "manualCriticalNew", feed ("1.0.4", true), true, { "1.0.4" }, {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A fresh checker for each row, so nothing held inside a checker carries over between
        // rows.
        UpdateChecker fresh (testKeys().publicKey);
        fresh.fetch = [&] (const juce::URL&, const juce::String&, int) { return row.response; };

        // An empty response skips the check, leaving the checker not checked; "garbage" runs a
        // check that fails.
        if (row.response.isNotEmpty())
            fresh.run (true);

        EditorLink link (fresh);
        Recorder r (link);
        // Set directly, as checkNow would, without starting another check.
        link.manualCheckPending = row.manual;

        fresh.sendChangeMessage();
        ASSERT_TRUE (pumpUntil ([&] { return r.changes > 0; }));

        // Exactly one change per message, and the pending flag is cleared whatever the outcome.
        EXPECT_EQ (r.changes, 1);
        EXPECT_EQ (r.shown, row.shown);
        EXPECT_EQ (r.messages, row.messages);
        EXPECT_FALSE (link.manualCheckPending);
    }
}

TEST_F (EditorLinkTest, OnlyTheAskingLinkGetsTheAnswerText)
{
    response = feed ("1.0.1", false);
    EditorLink a (checker), b (checker);
    Recorder ra (a), rb (b);

    // Only a starts the check, so only a carries the pending manual flag.
    a.checkNow();
    EXPECT_TRUE (a.manualCheckPending);
    ASSERT_TRUE (pumpUntil ([&] { return ra.changes > 0 && rb.changes > 0; }));

    EXPECT_EQ (ra.messages, juce::StringArray ({ "You're up to date: TRELM LIMITER 1.0.1 is the latest version." }));
    // b receives the same change but no message, because it did not ask.
    EXPECT_TRUE (rb.messages.isEmpty());
    EXPECT_TRUE (ra.shown.isEmpty() && rb.shown.isEmpty());
}

TEST_F (EditorLinkTest, CriticalUpdateOpensTheAlertInOneEditorOnly)
{
    response = feed ("1.0.2", true);
    // The check runs before any link exists; the change message below delivers its result to both
    // links.
    checker.run (true);

    EditorLink a (checker), b (checker);
    Recorder ra (a), rb (b);
    checker.sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&] { return ra.changes > 0 && rb.changes > 0; }));
    // Only one alert opens across the two links, whichever link gets the change first.
    EXPECT_EQ (ra.shown.size() + rb.shown.size(), 1);
    EXPECT_TRUE (ra.messages.isEmpty() && rb.messages.isEmpty());
}

TEST_F (EditorLinkTest, NewLinkGetsNoChangeFromBeforeItExisted)
{
    EditorLink early (checker);
    Recorder re (early);

    checker.sendChangeMessage(); // pending when the next link is made
    EditorLink late (checker);
    Recorder rl (late);
    EXPECT_EQ (re.changes, 1); // delivered at once to the listeners of that time

    trelm::hostkit::pumpFor (200);
    // Pumping for a while still brings the late link none of the earlier message.
    EXPECT_EQ (rl.changes, 0);
    EXPECT_EQ (re.changes, 1);

    announce (rl);
    EXPECT_EQ (rl.changes, 1);
    EXPECT_EQ (re.changes, 2);
}

TEST_F (EditorLinkTest, OpenedStartsTheAutomaticCheckOnce)
{
    response = feed ("1.0.2", false);
    int requests = 0;
    checker.fetch = [&] (const juce::URL&, const juce::String&, int) { ++requests; return response; };

    EditorLink a (checker);
    Recorder ra (a);
    a.opened();
    ASSERT_TRUE (pumpUntil ([&] { return ra.changes > 0; }));
    EXPECT_TRUE (ra.shown.isEmpty()); // an automatic, non-critical update shows only the badge
    // The badge still shows the new version, read from the checker's state.
    EXPECT_EQ (updateBadgeText (checker.isAvailable(), checker.getInfo().latest), "UPDATE 1.0.2");

    EditorLink b (checker);
    b.opened();
    trelm::hostkit::pumpFor (300);
    // b's opened starts no second request, because the automatic check has already run.
    EXPECT_EQ (requests, 1);
}
// "Check now" while the automatic check still runs starts nothing new; the running check answers it.
// An automatic check that finds the slot busy is dropped for the rest of the process.
TEST_F (EditorLinkTest, CheckNowWhileACheckRunsIsAnsweredByThatCheck)
{
    juce::WaitableEvent release;
    std::atomic<int> requests { 0 };
    response = feed ("1.0.1", false);
    // Each request blocks until release is signalled, for at most 10 seconds, so the check is
    // still running while checkNow and the second checker act.
    checker.fetch = [&] (const juce::URL&, const juce::String&, int) { ++requests; release.wait (10000); return response; };

    EditorLink link (checker);
    Recorder r (link);
    link.opened();
    // Waits until the fetch is in flight before asking again.
    ASSERT_TRUE (pumpUntil ([&] { return requests == 1; }));

    link.checkNow();
    EXPECT_TRUE (link.manualCheckPending);

    std::atomic<int> otherRequests { 0 };
    UpdateChecker other (testKeys().publicKey);
    other.fetch = [&] (const juce::URL&, const juce::String&, int) { ++otherRequests; return juce::String(); };
    other.checkIfDue(); // the slot is busy: dropped

    release.signal();
    ASSERT_TRUE (pumpUntil ([&] { return r.changes > 0; }));
    EXPECT_EQ (requests, 1);
    EXPECT_EQ (r.messages, juce::StringArray ({ "You're up to date: TRELM LIMITER 1.0.1 is the latest version." }));

    // Waits for the slot to become free, then marks the last check as long ago, so by time alone
    // the check would be due.
    ASSERT_TRUE (pumpUntil ([] { return ! isJobRunning (updateSlot); }));
    orvu::settings::file().setValue (orvu::settings::keys::lastUpdateCheck, "0");
    other.checkIfDue();
    trelm::hostkit::pumpFor (300);
    // Still no request, because the earlier drop holds.
    EXPECT_EQ (otherRequests, 0);
}
} // namespace
