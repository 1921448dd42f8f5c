/*
 * Exercises orvu::online::fetch against a local HTTP server. Each test routes paths to canned
 * answers, calls fetch with an address, a body (empty for a GET) and a time-out in milliseconds,
 * and checks the returned text. It also checks what the server recorded: requests, connections,
 * per-path counts and flood bytes. fetch returns only a complete 200 body within the body cap, and
 * an empty string for error statuses, cut or oversized bodies, refused schemes, loops, and headers
 * or Location past their bounds. Redirect resolution is checked on its own through redirectTarget,
 * and time limits through secondsOf.
 */
#include "services/OnlineJobs.h"
#include "tests/unit/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using trelm::test::LocalHttpServer;
using orvu::online::fetch;

// One expected result of fetch for one routed path.
struct AnswerCase
{
    const char* name;
    const char* path;
    std::string expected;
};

void PrintTo (const AnswerCase& c, std::ostream* os) { *os << c.name; }

class FetchAnswerTest : public ::testing::TestWithParam<AnswerCase>
{
protected:
    // Routes are set up per test object, so each parameterized case gets a fresh server with all
    // routes.
    FetchAnswerTest()
    {
        server.route ("/ok", 200, "hello");
        // The body is raw UTF-8 bytes. The expected text is built with fromUTF8, so the comparison
        // is of decoded text.
        server.route ("/utf8", 200, "Gr\xc3\xbc\xc3\x9f" "e \xc2\xb7 ok");
        // A non-2xx answer yields an empty result even though it carries a body.
        server.route ("/missing", 404, "a body that must not be returned");
        server.route ("/error", 500, "oops");
        server.route ("/empty", 200, "");
        // A body exactly fetchMaxBodyBytes long is returned in full. One byte more yields an empty
        // result.
        server.route ("/atcap", 200, std::string ((size_t) orvu::online::fetchMaxBodyBytes, 'a'));
        server.route ("/oversized", 200, std::string ((size_t) orvu::online::fetchMaxBodyBytes + 1, 'a'));

        LocalHttpServer::Response cut; // closes before the length it announced
        cut.body = "partial";
        cut.mode = LocalHttpServer::Mode::truncated;
        server.route ("/cut", cut);

        LocalHttpServer::Response redirect;
        redirect.status = 302;
        // A relative Location, so the redirect case also covers resolving against the answering
        // address.
        redirect.headers.add ("Location: /ok");
        server.route ("/moved", redirect);
    }

    LocalHttpServer server;
};

TEST_P (FetchAnswerTest, BodyOrEmpty)
{
    // The empty body makes this a GET, as the next test checks.
    const auto text = fetch (juce::URL (server.url (GetParam().path)), {}, 3000);
    EXPECT_EQ (text, juce::String::fromUTF8 (GetParam().expected.data(), (int) GetParam().expected.size()));
}

INSTANTIATE_TEST_SUITE_P (Server, FetchAnswerTest,
    ::testing::Values (AnswerCase { "ok", "/ok", "hello" },
                       AnswerCase { "utf8", "/utf8", "Gr\xc3\xbc\xc3\x9f" "e \xc2\xb7 ok" },
                       AnswerCase { "notFound", "/missing", "" },
                       AnswerCase { "serverError", "/error", "" },
                       AnswerCase { "emptyBody", "/empty", "" },
                       AnswerCase { "redirect", "/moved", "hello" },
                       AnswerCase { "truncatedBody", "/cut", "" },
                       AnswerCase { "bodyAtTheCap", "/atcap", std::string ((size_t) orvu::online::fetchMaxBodyBytes, 'a') },
                       AnswerCase { "bodyOverTheCap", "/oversized", "" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (FetchTest, GetCarriesTheUserAgentAndNoContentType)
{
    LocalHttpServer server;
    server.route ("/ok", 200, "hello");
    ASSERT_EQ (fetch (juce::URL (server.url ("/ok")), {}, 3000), "hello");

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].header ("User-Agent"), orvu::online::userAgent());
    // -1 means the request carried no Content-Type header at all.
    EXPECT_EQ (requests[0].indexOfHeader ("Content-Type"), -1);
    EXPECT_EQ (orvu::online::userAgent(), "TRELM LIMITER/1.0.1 (" + juce::SystemStats::getOperatingSystemName() + ")");
}

TEST (FetchTest, PostSendsTheBodyAsJsonAfterTheUserAgent)
{
    LocalHttpServer server;
    server.route ("/post", 200, "done");
    // The body contains UTF-8 bytes. A non-empty body turns the request into a POST.
    const juce::String body ("{\"a\": \"\xc3\xbc\"}");
    ASSERT_EQ (fetch (juce::URL (server.url ("/post")), body, 3000), "done");

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ (r.method, "POST");
    EXPECT_EQ (r.body, body);
    EXPECT_EQ (r.header ("Content-Type"), "application/json");
    EXPECT_EQ (r.header ("User-Agent"), orvu::online::userAgent());
    // The header order is checked by index: User-Agent comes before Content-Type.
    EXPECT_LT (r.indexOfHeader ("User-Agent"), r.indexOfHeader ("Content-Type"));
}

//==============================================================================
// Addresses other than http and https are never requested, neither given nor as a redirect: curl would
// read local files, devices and FIFOs (file://) or hand the process's standard input to a port (telnet://).
struct RefusedCase
{
    const char* name;
    // Builds the address at run time, because the server's port and the temp file's path are only
    // known then.
    juce::String (*address) (const LocalHttpServer& server, const juce::File& localFile);
    bool viaRedirect;
};

void PrintTo (const RefusedCase& c, std::ostream* os) { *os << c.name; }

class FetchRefusedAddressTest : public ::testing::TestWithParam<RefusedCase>
{
protected:
    FetchRefusedAddressTest()
    {
        localFile.replaceWithText ("local secret");
        server.route ("/ok", 200, "hello");
    }

    // Removes the temp file that the constructor wrote.
    ~FetchRefusedAddressTest() override { localFile.deleteFile(); }

    juce::File localFile = juce::File::createTempFile ("txt");
    LocalHttpServer server;
};

TEST_P (FetchRefusedAddressTest, NothingIsReadAndNoConnectionMade)
{
    const auto address = GetParam().address (server, localFile);
    auto requested = address;

    // The server answers /away with a 302 to the refused address. The only connection expected is
    // the one for /away itself.
    if (GetParam().viaRedirect)
    {
        LocalHttpServer::Response redirect;
        redirect.status = 302;
        redirect.headers.add ("Location: " + address);
        server.route ("/away", redirect);
        requested = server.url ("/away");
    }

    EXPECT_EQ (fetch (juce::URL (requested), {}, 1500), "");

    // A request made after it shows no connection in between: the server accepts in order.
    ASSERT_EQ (fetch (juce::URL (server.url ("/ok")), {}, 3000), "hello");
    // One connection for the /ok check, plus one for /away when redirecting. Any attempt by the
    // refused address to reach the server would raise the count.
    EXPECT_EQ (server.connections(), GetParam().viaRedirect ? 2 : 1);
}

juce::String serverPort (const LocalHttpServer& server)
{
    return server.url ("").fromFirstOccurrenceOf ("127.0.0.1:", false, false);
}

INSTANTIATE_TEST_SUITE_P (Schemes, FetchRefusedAddressTest,
    ::testing::Values (
        RefusedCase { "LocalFile", [] (const LocalHttpServer&, const juce::File& f) { return "file://" + f.getFullPathName(); }, false },
        RefusedCase { "LocalFileUpperCase", [] (const LocalHttpServer&, const juce::File& f) { return "FILE://" + f.getFullPathName(); }, false },
        RefusedCase { "Telnet", [] (const LocalHttpServer& s, const juce::File&) { return "telnet://127.0.0.1:" + serverPort (s); }, false },
        RefusedCase { "Ftp", [] (const LocalHttpServer& s, const juce::File&) { return "ftp://127.0.0.1:" + serverPort (s) + "/x"; }, false },
        RefusedCase { "NoScheme", [] (const LocalHttpServer& s, const juce::File&) { return "127.0.0.1:" + serverPort (s) + "/ok"; }, false },
        RefusedCase { "RedirectToLocalFile", [] (const LocalHttpServer&, const juce::File& f) { return "file://" + f.getFullPathName(); }, true },
        RefusedCase { "RedirectToFtp", [] (const LocalHttpServer& s, const juce::File&) { return "ftp://127.0.0.1:" + serverPort (s) + "/x"; }, true },
        RefusedCase { "RedirectToTelnet", [] (const LocalHttpServer& s, const juce::File&) { return "telnet://127.0.0.1:" + serverPort (s); }, true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// Redirects are followed by hand: relative and scheme-relative locations resolve against the address
// that answered, a loop ends after the redirect limit, and a 303 turns a POST into a GET.
TEST (FetchTest, FollowsRedirectsWithinTheLimit)
{
    LocalHttpServer server;
    server.route ("/dir/ok", 200, "hello");
    server.route ("/post", 200, "posted");

    const auto redirect = [&] (const juce::String& path, int status, const juce::String& location)
    {
        LocalHttpServer::Response r;
        r.status = status;
        r.headers.add ("Location: " + location);
        server.route (path, r);
    };

    // "ok" resolves against /dir/relative to /dir/ok.
    redirect ("/dir/relative", 301, "ok");
    // A scheme-relative Location takes the http of the answering address.
    redirect ("/dir/schemeRelative", 307, "//127.0.0.1:" + serverPort (server) + "/dir/ok");
    redirect ("/loop", 302, "/loop");
    redirect ("/seeOther", 303, "/dir/ok");
    redirect ("/keepPost", 308, "/post");

    EXPECT_EQ (fetch (juce::URL (server.url ("/dir/relative")), {}, 3000), "hello");
    EXPECT_EQ (fetch (juce::URL (server.url ("/dir/schemeRelative")), {}, 3000), "hello");

    EXPECT_EQ (fetch (juce::URL (server.url ("/loop")), {}, 3000), "");
    // The loop path is requested once, then once per followed redirect, fetchMaxRedirects + 1
    // times in all.
    EXPECT_EQ (server.count ("/loop"), orvu::online::fetchMaxRedirects + 1);

    EXPECT_EQ (fetch (juce::URL (server.url ("/seeOther")), "{}", 3000), "hello");
    EXPECT_EQ (fetch (juce::URL (server.url ("/keepPost")), "{\"a\":1}", 3000), "posted");

    const auto requests = server.requests();
    // The total is 2 + 2 + (fetchMaxRedirects + 1) + 2 + 2, so 14 holds only with
    // fetchMaxRedirects at 5. Index 11 is the request after the 303, and index 13 the one after
    // the 308.
    ASSERT_EQ (requests.size(), 14u);
    EXPECT_EQ (requests[11].method, "GET") << "after the 303";
    EXPECT_EQ (requests[13].method, "POST") << "after the 308";
    EXPECT_EQ (requests[13].body, "{\"a\":1}");
}

// A body far above the cap, with or without an announced length: the request fails once the cap is
// passed, and the server gets to send no more than what the sockets buffer on top of it.
TEST (FetchTest, HugeBodiesEndAtTheCap)
{
    LocalHttpServer server;
    LocalHttpServer::Response flood;
    flood.mode = LocalHttpServer::Mode::flood;
    server.route ("/unannounced", flood);
    // The second route additionally announces a huge Content-Length.
    flood.headers.add ("Content-Length: 100000000000");
    server.route ("/announced", flood);

    for (const auto* path : { "/unannounced", "/announced" })
    {
        SCOPED_TRACE (path);
        EXPECT_EQ (fetch (juce::URL (server.url (path)), {}, 4000), "");
    }

    // Waits up to 1000 × 10 ms for the server to see both floods end.
    for (int i = 0; i < 1000 && server.floodsEnded() < 2; ++i)
        juce::Thread::sleep (10);

    ASSERT_EQ (server.floodsEnded(), 2) << "the client did not go";
    // The bound is 64 << 20 bytes, that is 64 MiB.
    EXPECT_LT (server.floodBytes(), (juce::int64) 64 << 20);
}

// Headers are bounded as they arrive: their count, their bytes and a redirect's address. The
// framework's stream collected them all and then took seconds to look through them.
TEST (FetchTest, HeadersBeyondTheirBoundsFailInsideTheTransfer)
{
    LocalHttpServer server;
    server.route ("/ok", 200, "hello");
    const auto route = [&] (const char* path, int status, const juce::StringArray& headers)
    {
        LocalHttpServer::Response r;
        r.status = status;
        r.body = "hello";
        r.headers = headers;
        server.route (path, r);
    };
    juce::StringArray many, within;
    for (int i = 0; i < 25000; ++i)
        (i < orvu::online::fetchMaxHeaderLines - 5 ? within : many).add ("X-" + juce::String (i) + ": 1");
    many.addArray (within);

    // A Location of 99 × 1024 ampersands after "/ok?".
    route ("/longLocation", 302, { "Location: /ok?" + juce::String::repeatedString ("&", 99 * 1024) });
    route ("/manyHeaders", 200, many);
    route ("/longHeader", 200, { "X-Long: " + juce::String::repeatedString ("a", orvu::online::fetchMaxHeaderBytes) });
    route ("/withinBounds", 200, within);
    route ("/shortLocation", 302, { "Location: /ok?" + juce::String::repeatedString ("&", 1000) });
    route ("/overLocation", 302, { "Location: /ok?" + juce::String::repeatedString ("&", orvu::online::fetchMaxLocationBytes) });

    EXPECT_EQ (fetch (juce::URL (server.url ("/longLocation")), {}, 3000), "");
    EXPECT_EQ (fetch (juce::URL (server.url ("/overLocation")), {}, 3000), "");
    // The two requests are /longLocation and /overLocation themselves; neither redirect was
    // followed.
    EXPECT_EQ (server.requests().size(), 2u) << "a Location over the bound was not followed";
    EXPECT_EQ (fetch (juce::URL (server.url ("/manyHeaders")), {}, 3000), "");
    EXPECT_EQ (fetch (juce::URL (server.url ("/longHeader")), {}, 3000), "");
    EXPECT_EQ (fetch (juce::URL (server.url ("/withinBounds")), {}, 3000), "hello");
    EXPECT_EQ (fetch (juce::URL (server.url ("/shortLocation")), {}, 3000), "");
    // The short Location was followed to its exact path. The empty result is that of the followed
    // request.
    EXPECT_EQ (server.requests().back().path, "/ok?" + juce::String::repeatedString ("&", 1000));
}

// Each bound holds to the byte: an answer exactly at it is taken, one line or byte over it fails.
TEST (FetchTest, HeadersExactlyAtTheirBoundsPassAndOneOverFails)
{
    using orvu::online::fetchMaxHeaderBytes;
    using orvu::online::fetchMaxHeaderLines;
    using orvu::online::fetchMaxLocationBytes;

    // A 200 whose head (status line, the server's own lines, the blank line) has `lines` lines.
    const auto withLines = [] (int lines)
    {
        LocalHttpServer::Response r;
        r.body = "hello";
        // Adds numbered headers until the rendered head holds `lines` newline characters.
        for (auto head = LocalHttpServer::headOf (r); std::count (head.begin(), head.end(), '\n') < lines; head = LocalHttpServer::headOf (r))
            r.headers.add ("X-" + juce::String (r.headers.size()) + ": 1");
        return r;
    };
    // A 200 whose head has `bytes` bytes, mostly in one long line.
    const auto withBytes = [] (int bytes)
    {
        LocalHttpServer::Response r;
        r.body = "hello";
        r.headers.add ("X-Long: ");
        // Measures the head with an empty X-Long value, then pads the value so the whole head is
        // exactly `bytes` long.
        r.headers.set (0, r.headers[0] + juce::String::repeatedString ("a", bytes - (int) LocalHttpServer::headOf (r).size()));
        return r;
    };
    // A redirect whose Location is `bytes` long, to an address that answers.
    const auto withLocation = [] (int bytes)
    {
        LocalHttpServer::Response r;
        r.status = 302;
        // "/ok?" is 4 bytes, so bytes - 4 ampersands make the Location value exactly `bytes` long.
        r.headers.add ("Location: /ok?" + juce::String::repeatedString ("&", bytes - 4));
        return r;
    };

    struct Row
    {
        const char* name;
        LocalHttpServer::Response response;
        bool taken;
    };
    const Row rows[] {
        { "lines at the bound", withLines (fetchMaxHeaderLines), true },
        { "a line over", withLines (fetchMaxHeaderLines + 1), false },
        { "bytes at the bound", withBytes (fetchMaxHeaderBytes), true },
        { "a byte over", withBytes (fetchMaxHeaderBytes + 1), false },
        { "a Location at the bound", withLocation (fetchMaxLocationBytes), true },
        { "a Location a byte over", withLocation (fetchMaxLocationBytes + 1), false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        LocalHttpServer server;
        server.route ("/answer", row.response);
        // Both possible redirect targets answer "hello", so a followed redirect succeeds.
        for (auto length : { fetchMaxLocationBytes, fetchMaxLocationBytes + 1 })
            server.route (("/ok?" + std::string ((size_t) length - 4, '&')), 200, "hello");

        EXPECT_EQ (fetch (juce::URL (server.url ("/answer")), {}, 3000), juce::String (row.taken ? "hello" : ""));
        if (row.response.status == 302)
        {
            EXPECT_EQ (server.requests().size(), row.taken ? 2u : 1u) << "the redirect is followed only within the bound";
        }
    }
}

TEST (FetchTest, RedirectTargets)
{
    using orvu::online::redirectTarget;
    struct Row { const char* from; const char* location; const char* expected; };
    // The rows cover a relative path, an absolute path, and a scheme-relative path that takes
    // https. https is allowed from http, but going from https down to http is refused in any
    // letter case, and so is file.
    const Row rows[] {
        { "http://a.test/dir/feed", "other", "http://a.test/dir/other" },
        { "http://a.test/dir/feed", "/x", "http://a.test/x" },
        { "https://a.test/feed", "//b.test/x", "https://b.test/x" },
        { "http://a.test/feed", "https://b.test/x", "https://b.test/x" },
        { "https://a.test/feed", "https://b.test/x", "https://b.test/x" },
        { "https://a.test/feed", "http://b.test/x", "" },
        { "https://a.test/feed", "HTTP://b.test/x", "" },
        { "https://a.test/feed", "file:///etc/passwd", "" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (redirectTarget (row.from, row.location), row.expected) << row.from << " -> " << row.location;
}

// Elapsed wall time of f in seconds, from the high-resolution millisecond counter.
double secondsOf (const std::function<void()>& f)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    f();
    return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
}

TEST (FetchTest, RefusedConnectionFailsAtOnce)
{
    const auto url = juce::URL ("http://127.0.0.1:" + juce::String (LocalHttpServer::closedPort()) + "/x");
    juce::String text ("unchanged");
    const auto seconds = secondsOf ([&] { text = fetch (url, {}, 3000); });
    EXPECT_EQ (text, "");
    // A refused connection must return well under the 3000 ms time-out.
    EXPECT_LT (seconds, 2.0);
}

// A server that takes the request and never answers, and one that sends its body faster than curl's
// own low-speed limit but too slowly to end: both end at the time-out, not later.
TEST (FetchTest, SilentAndTricklingServersEndAtTheTimeOut)
{
    LocalHttpServer server;
    LocalHttpServer::Response silent;
    silent.mode = LocalHttpServer::Mode::neverAnswer;
    server.route ("/silent", silent);

    LocalHttpServer::Response trickle;
    trickle.mode = LocalHttpServer::Mode::trickle;
    trickle.trickleBytes = 60;  // 600 bytes/s: above curl's 100 bytes/s limit
    trickle.trickleEveryMs = 100;
    server.route ("/trickle", trickle);

    for (const auto* path : { "/silent", "/trickle" })
    {
        SCOPED_TRACE (path);
        juce::String text ("unchanged");
        const auto seconds = secondsOf ([&] { text = fetch (juce::URL (server.url (path)), {}, 1500); });
        EXPECT_EQ (text, "");
        // With a 1500 ms time-out, the result must come no earlier than 1.4 s and before 3 s.
        EXPECT_GE (seconds, 1.4);
        EXPECT_LT (seconds, 3.0);
    }
}

// However long a caller is willing to wait, a request never outlives the cap.
TEST (FetchTest, LongTimeOutsAreCapped)
{
    LocalHttpServer server;
    LocalHttpServer::Response trickle;
    trickle.mode = LocalHttpServer::Mode::trickle;
    trickle.trickleBytes = 60;
    server.route ("/trickle", trickle);

    const auto seconds = secondsOf ([&] { EXPECT_EQ (fetch (juce::URL (server.url ("/trickle")), {}, 60000), ""); });
    // Asked to wait 60000 ms, fetch must end close to fetchDeadlineCapMs: no more than 0.1 s
    // before it and less than 0.5 s after it.
    EXPECT_LT (seconds, orvu::online::fetchDeadlineCapMs / 1000.0 + 0.5);
    EXPECT_GE (seconds, orvu::online::fetchDeadlineCapMs / 1000.0 - 0.1);
}
} // namespace
