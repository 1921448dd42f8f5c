/*
 * Runs UpdateChecker against a local HTTP server serving feeds signed with the test key, inside a
 * temporary home so settings start empty in each test. The fixture points the update address
 * setting at the server's /feed route. run(manual) fetches and verifies the feed and compares its
 * latest version with the running one, which these rows treat as 1.0.1; it returns whether a newer
 * version is known and sets the state. Later tests cover the once-a-day gate kept in settings, the
 * single automatic check per process started by checkIfDue and announced to change listeners, the
 * critical notice remembered per version, and the free functions compareVersions and isHttpsLink.
 */
#include "services/Settings.h"
#include "services/UpdateChecker.h"
#include "tests/unit/FeedSigner.h"
#include "tests/unit/LocalHttpServer.h"
#include "tools/hostkit/MessagePump.h"
#include "tests/unit/TempHome.h"

#include <gtest/gtest.h>

namespace
{
using namespace orvu::online;
using trelm::test::signedFeed;
using trelm::test::testKeys;

namespace keys = orvu::settings::keys;

// Builds and signs a feed. An empty latest leaves the latest member out, and the download link
// embeds the version.
juce::String feedText (const juce::String& latest, bool critical = false, const juce::String& product = "TRELM LIMITER")
{
    auto members = "\"product\": \"" + product + "\"";
    if (latest.isNotEmpty())
        members << ", \"latest\": \"" << latest << "\"";
    members << ", \"released\": \"2026-12-01\", \"critical\": " << (critical ? "true" : "false")
            << ", \"download\": {\"win\": \"https://www.example.com/trelm-" << latest << ".exe\"}"
            << ", \"notes\": [\"One\", \"Two\"]";
    return signedFeed ("{" + members + "}");
}

// Members are built in order: the temporary home first, then the server and the checker, and the
// constructor body runs only after them, so the address it stores lands in the temporary settings.
class UpdateCheckerTest : public ::testing::Test
{
protected:
    UpdateCheckerTest()
    {
        orvu::settings::file().setValue (keys::updateUrl, server.url ("/feed"));
    }

    // Calling it again gives the route a new body, which the tests rely on to change the feed
    // between runs.
    void serve (const juce::String& text) { server.route ("/feed", 200, text.toStdString()); }

    int requests() const { return server.count ("/feed"); }

    // The time is stored as milliseconds in a string; "0" stands in when nothing is stored yet.
    juce::int64 lastCheck() const
    {
        return orvu::settings::file().getValue (keys::lastUpdateCheck, "0").getLargeIntValue();
    }

    // Waits for a check started on the job slot to announce itself.
    bool waitForChange (UpdateChecker& c)
    {
        struct Counter : juce::ChangeListener
        {
            int calls = 0;
            void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
        } counter;

        c.addChangeListener (&counter);
        // Runs the message loop until the checker broadcasts a change and returns whether that
        // happened.
        const auto ok = trelm::hostkit::pumpUntil ([&] { return counter.calls > 0; });
        c.removeChangeListener (&counter);
        return ok;
    }

    trelm::test::TempHome home;
    trelm::test::LocalHttpServer server;
    UpdateChecker checker { testKeys().publicKey };
};

TEST_F (UpdateCheckerTest, OutcomesAgainstTheServer)
{
    struct Row { const char* name; juce::String body; int status; bool newer; UpdateChecker::State state; };
    // A note is changed after signing, so the signature no longer matches the text.
    auto badSig = feedText ("1.0.2");
    badSig = badSig.replace ("\"One\"", "\"Uno\"");

    const std::vector<Row> rows {
        { "newer", feedText ("1.0.2"), 200, true, UpdateChecker::available },
        { "same", feedText ("1.0.1"), 200, false, UpdateChecker::upToDate },
        { "older", feedText ("1.0.0"), 200, false, UpdateChecker::upToDate },
        { "noLatest", feedText (""), 200, false, UpdateChecker::upToDate },
        { "wrongProduct", feedText ("1.0.2", false, "OTHER PRODUCT"), 200, false, UpdateChecker::failed },
        { "badSignature", badSig, 200, false, UpdateChecker::failed },
        { "notFound", feedText ("1.0.2"), 404, false, UpdateChecker::failed },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A fresh checker for each row, because a checker keeps an earlier success after a later
        // failure.
        UpdateChecker fresh (testKeys().publicKey);
        server.route ("/feed", row.status, row.body.toStdString());

        // A manual run is not stopped by the daily gate.
        EXPECT_EQ (fresh.run (true), row.newer);
        EXPECT_EQ (fresh.getState(), row.state);
        EXPECT_EQ (fresh.isAvailable(), row.newer);

        const auto info = fresh.getInfo();
        if (row.newer)
        {
            EXPECT_EQ (info.latest, "1.0.2");
            EXPECT_EQ (info.released, "2026-12-01");
            EXPECT_EQ (info.download, "https://www.example.com/trelm-1.0.2.exe");
            EXPECT_EQ (info.notes, juce::StringArray ({ "One", "Two" }));
            EXPECT_FALSE (info.critical);
        }
        else
        {
            EXPECT_TRUE (info.latest.isEmpty() && info.notes.isEmpty() && info.download.isEmpty());
        }
    }

    // Each row, the 404 included, reached the server exactly once.
    EXPECT_EQ (requests(), (int) rows.size());
}

TEST_F (UpdateCheckerTest, FailureKeepsAnEarlierSuccess)
{
    serve (feedText ("1.0.2"));
    ASSERT_TRUE (checker.run (true));

    // Its sig does not verify, so this run fails, yet the version found by the first run is still
    // reported.
    serve ("{\"product\": \"TRELM LIMITER\", \"latest\": \"1.0.9\", \"sig\": \"1234\"}");
    EXPECT_TRUE (checker.run (true)); // still available
    EXPECT_EQ (checker.getState(), UpdateChecker::failed);
    EXPECT_EQ (checker.getInfo().latest, "1.0.2");
}

TEST_F (UpdateCheckerTest, LastCheckIsWrittenBeforeTheRequest)
{
    juce::int64 seenDuringRequest = -1;
    // Replaces the network call: it checks the address, an empty body and the 5000 ms timeout, and
    // records the stored check time while the request is in flight.
    checker.fetch = [&] (const juce::URL& url, const juce::String& body, int timeout)
    {
        EXPECT_EQ (url.toString (false), server.url ("/feed"));
        EXPECT_TRUE (body.isEmpty());
        EXPECT_EQ (timeout, 5000);
        seenDuringRequest = lastCheck();
        return juce::String(); // the request fails
    };

    const auto before = juce::Time::currentTimeMillis();
    // The time is already stored when the request fails, so a failing check still counts for the
    // daily gate.
    EXPECT_FALSE (checker.run (false));
    EXPECT_GE (seenDuringRequest, before);
    EXPECT_LE (seenDuringRequest, juce::Time::currentTimeMillis());
    EXPECT_EQ (checker.getState(), UpdateChecker::failed);
}

TEST_F (UpdateCheckerTest, DailyGateHoldsAcrossSettingsReloadButNotForManualChecks)
{
    serve (feedText ("1.0.2"));
    ASSERT_TRUE (checker.run (true));
    const auto first = lastCheck();
    ASSERT_GT (first, 0);

    // Another process: the settings are read from disk again.
    orvu::settings::releaseForTesting();
    UpdateChecker later (testKeys().publicKey);
    EXPECT_FALSE (later.run (false));
    EXPECT_EQ (later.getState(), UpdateChecker::notChecked);
    EXPECT_EQ (requests(), 1);

    // A stored time in the future stops it as well.
    orvu::settings::file().setValue (keys::lastUpdateCheck, juce::String (juce::Time::currentTimeMillis() + 3600000));
    EXPECT_FALSE (later.run (false));
    EXPECT_EQ (requests(), 1);

    // A day later it asks again.
    orvu::settings::file().setValue (keys::lastUpdateCheck, juce::String (juce::Time::currentTimeMillis() - 86400001));
    EXPECT_TRUE (later.run (false));
    EXPECT_EQ (requests(), 2);

    // The user's check asks within the day and records its own time.
    juce::Thread::sleep (5);
    const auto beforeManual = lastCheck();
    EXPECT_TRUE (later.run (true));
    EXPECT_EQ (requests(), 3);
    EXPECT_GT (lastCheck(), beforeManual);
}

TEST_F (UpdateCheckerTest, AtMostOneAutomaticCheckPerProcess)
{
    serve ("not a feed");
    checker.checkIfDue();
    ASSERT_TRUE (waitForChange (checker));
    EXPECT_EQ (checker.getState(), UpdateChecker::failed);

    // Due again by the stored time, but this process has already started its automatic check, so
    // no second request follows.
    orvu::settings::file().setValue (keys::lastUpdateCheck, "0"); // due again, but already started
    checker.checkIfDue();
    // Gives a check that was wrongly started time to reach the server.
    trelm::hostkit::pumpFor (300);
    EXPECT_EQ (requests(), 1);
}

TEST_F (UpdateCheckerTest, SwitchedOffStopsTheAutomaticCheckButNotCheckNow)
{
    serve (feedText ("1.0.2"));
    checker.setEnabled (false);
    // Switching off is stored as "0" under checkForUpdates.
    EXPECT_EQ (orvu::settings::file().getValue (keys::checkForUpdates), "0");
    EXPECT_FALSE (checker.isEnabled());

    checker.checkIfDue();
    trelm::hostkit::pumpFor (300);
    EXPECT_EQ (requests(), 0);

    EXPECT_TRUE (checker.checkNow());
    ASSERT_TRUE (waitForChange (checker));
    EXPECT_EQ (requests(), 1);
    EXPECT_EQ (checker.getState(), UpdateChecker::available);

    // Switched on again, the automatic check still runs once in this process.
    checker.setEnabled (true);
    checker.checkIfDue();
    // checkNow has just stored the time, so the gate stops this check, but listeners are still
    // told.
    ASSERT_TRUE (waitForChange (checker)); // stopped by the daily gate, but announced
    EXPECT_EQ (requests(), 1);
}

TEST_F (UpdateCheckerTest, CriticalNoticeOncePerVersionAcrossProcesses)
{
    serve (feedText ("1.0.2", true));
    ASSERT_TRUE (checker.run (true));
    EXPECT_TRUE (checker.getInfo().critical);
    // The notice is handed out once and stored under a name that includes the version, so a later
    // process does not show it again, while a new version does.
    EXPECT_TRUE (checker.takeCriticalNotice());
    EXPECT_FALSE (checker.takeCriticalNotice());
    EXPECT_TRUE (orvu::settings::file().getBoolValue ("criticalShown_1.0.2", false));

    orvu::settings::releaseForTesting();
    UpdateChecker nextProcess (testKeys().publicKey);
    ASSERT_TRUE (nextProcess.run (true));
    EXPECT_FALSE (nextProcess.takeCriticalNotice());

    serve (feedText ("1.0.3", true));
    ASSERT_TRUE (nextProcess.run (true));
    EXPECT_TRUE (nextProcess.takeCriticalNotice());

    // "critical" in a feed that is not newer never counts.
    serve (feedText ("1.0.1", true));
    // The feed is not newer, so its critical flag is dropped and gives no notice.
    EXPECT_FALSE (nextProcess.run (true));
    EXPECT_FALSE (nextProcess.getInfo().critical);
    EXPECT_FALSE (nextProcess.takeCriticalNotice());
}

TEST_F (UpdateCheckerTest, AddressComesFromTheSettingsOrTheBuiltInEndpoint)
{
    EXPECT_EQ (checker.updateUrl().toString (false), server.url ("/feed"));
    // Without the setting, the address falls back to the built-in updateEndpoint.
    orvu::settings::file().removeValue (keys::updateUrl);
    EXPECT_EQ (checker.updateUrl().toString (false), juce::String (updateEndpoint));
    EXPECT_TRUE (juce::String (updateEndpoint).startsWith ("https://"));
    EXPECT_TRUE (juce::String (updateEndpoint).endsWith ("/updates/trelm.json"));
}

TEST (CompareVersionsTest, Examples)
{
    struct Row { const char* a; const char* b; int expected; };
    // The rows imply that parts are compared as numbers, missing parts count as 0, text after a
    // part's digits is ignored, surrounding spaces are ignored, a leading letter makes the version
    // lower, and empty text equals "0". Each pair is checked in both orders, so the results must
    // mirror each other.
    const Row rows[] {
        { "1.0.10", "1.0.9", 1 }, { "1.0.1.0", "1.0.1", 0 }, { "2", "1.9.9", 1 }, { "1.0.2-beta", "1.0.1", 1 },
        { "1.0.1-beta", "1.0.1", 0 }, { "v1.0.2", "1.0.1", -1 }, { " 1.0.2 ", "1.0.1", 1 }, { "1.0.1", "1.0.1", 0 },
        { "1.0.0", "1.0.1", -1 }, { "", "0", 0 }, { "1..2", "1.0.2", 0 },
    };

    for (const auto& row : rows)
    {
        EXPECT_EQ (compareVersions (row.a, row.b), row.expected) << row.a << " vs " << row.b;
        EXPECT_EQ (compareVersions (row.b, row.a), -row.expected) << row.b << " vs " << row.a;
    }
}

TEST (CompareVersionsTest, DownloadLinksOffered)
{
    struct Row { const char* link; bool offered; };
    const Row rows[] {
        { "https://www.example.com/trelm-1.0.2.exe", true }, { "https://x", true },
        { "http://www.example.com/x", false }, { "https://", false }, { "HTTPS://www.example.com/x", false },
        { "", false }, { "https://example.com/a\"b", false },
    };

    for (const auto& row : rows)
    {
        UpdateInfo info;
        info.download = row.link;
        EXPECT_EQ (isHttpsLink (info), row.offered) << row.link;
    }
}
} // namespace
