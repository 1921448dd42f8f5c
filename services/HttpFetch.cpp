// The blocking HTTP request of the online jobs, on libcurl directly. The framework's web stream
// collects every header line into one text and looks each key up by a linear search (time growing with
// the square of the header count), parses a redirect's address whatever its length, and offers no hook
// to bound either inside the transfer; its read loop also notices a cancel only between waits.
#include "services/OnlineJobs.h"

#include "services/Log.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvu::online
{
namespace
{
    using Clock = std::chrono::steady_clock;

    // The scheme of an address as RFC 3986 spells it ("http" in "http://..."), lower-cased; empty
    // when the text does not begin with one.
    juce::String schemeOf (const juce::String& address)
    {
        const auto colon = address.indexOfChar (':');

        if (colon <= 0 || ! juce::CharacterFunctions::isLetter (address[0]))
            return {};

        const auto scheme = address.substring (0, colon);
        return scheme.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") ? scheme.toLowerCase()
                                                                                                      : juce::String();
    }

    // Where a redirect's Location leads, read against the address that answered with it.
    juce::String resolveLocation (const juce::String& base, const juce::String& location)
    {
        if (schemeOf (location).isNotEmpty())
            return location;

        if (location.startsWith ("//"))
            return schemeOf (base) + ":" + location;

        const auto authority = base.indexOf ("://") + 3;
        const auto pathStart = base.indexOfAnyOf ("/?#", authority);
        const auto origin = pathStart < 0 ? base : base.substring (0, pathStart);

        if (location.startsWithChar ('/'))
            return origin + location;

        const auto path = base.substring (origin.length()).upToFirstOccurrenceOf ("?", false, false)
                                                          .upToFirstOccurrenceOf ("#", false, false);

        if (location.startsWithChar ('?'))
            return origin + path + location;

        return origin + path.upToLastOccurrenceOf ("/", true, false) + (path.isEmpty() ? "/" : "") + location;
    }

    bool isWebAddress (const juce::String& address)
    {
        const auto scheme = schemeOf (address);
        return (scheme == "http" || scheme == "https") && address.substring (scheme.length()).startsWith ("://");
    }

    struct Answer
    {
        int status = 0;
        juce::String location; // set for a redirect only
        juce::String body;
    };

    // What one transfer collects; its callbacks end it (by returning a short count) at the first bound passed.
    struct Transfer
    {
        CURL* easy = nullptr;
        int headerLines = 0;
        size_t headerBytes = 0;
        std::string location;
        std::string body;
        bool overBounds = false; // the headers passed a bound: the answer is refused whatever it says
    };

    bool startsWithIgnoringCase (const char* text, size_t length, const char* prefix)
    {
        const auto prefixLength = std::strlen (prefix);
        return length >= prefixLength && juce::CharacterFunctions::compareIgnoreCaseUpTo (
                                             juce::CharPointer_ASCII (text), juce::CharPointer_ASCII (prefix), (int) prefixLength) == 0;
    }

    size_t onHeader (char* line, size_t size, size_t count, void* context)
    {
        auto& t = *static_cast<Transfer*> (context);
        const auto length = size * count;

        // A status line starts the headers of the next answer (after a 100 Continue).
        if (startsWithIgnoringCase (line, length, "HTTP/"))
        {
            t.headerLines = 0;
            t.location.clear();
        }

        t.headerBytes += length;
        const bool isLocation = startsWithIgnoringCase (line, length, "Location:");

        // A Location's address: the value without the blanks before it and the line end after it.
        size_t from = 9, to = length;
        if (isLocation)
        {
            while (from < to && (line[from] == ' ' || line[from] == '\t'))
                ++from;
            while (to > from && (line[to - 1] == '\r' || line[to - 1] == '\n'))
                --to;
        }

        if (++t.headerLines > fetchMaxHeaderLines || t.headerBytes > (size_t) fetchMaxHeaderBytes
            || (isLocation && to - from > (size_t) fetchMaxLocationBytes))
        {
            t.overBounds = true;
            return 0;
        }

        if (isLocation)
            t.location.assign (line + from, to - from);

        return length;
    }

    size_t onBody (char* data, size_t size, size_t count, void* context)
    {
        auto& t = *static_cast<Transfer*> (context);
        const auto length = size * count;

        // Only a 200's body is of use; a redirect's or an error's is not read.
        long status = 0;
        curl_easy_getinfo (t.easy, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200 || t.body.size() + length > (size_t) fetchMaxBodyBytes)
            return 0;

        t.body.append (data, length);
        return length;
    }

    // A transfer ended during a name lookup leaves curl's resolver thread behind, detached, to finish
    // the lookup and free what it holds (the system's lookup may take its whole time-out: a network
    // that never answers). That thread runs curl's code and the C library's only, never this
    // module's; curl stays loaded for it when the module goes, so it can always come back.
    void keepCurlLoaded()
    {
        static std::once_flag once;
        std::call_once (once, [] {
            Dl_info info {};
            if (dladdr (reinterpret_cast<void*> (&curl_easy_init), &info) != 0 && info.dli_fname != nullptr)
                if (dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) == nullptr)
                    orvu::log::write ("Could not keep the HTTP library loaded");
        });
    }

    struct EasyDeleter { void operator() (CURL* c) const { curl_easy_cleanup (c); } };
    struct MultiDeleter { void operator() (CURLM* m) const { curl_multi_cleanup (m); } };
    struct ListDeleter { void operator() (curl_slist* l) const { curl_slist_free_all (l); } };

    // Ends a transfer when the job thread is asked to stop or the deadline passes.
    bool mustEnd (juce::Thread* owner, Clock::time_point deadline)
    {
        return (owner != nullptr && owner->threadShouldExit()) || Clock::now() >= deadline;
    }

    long millisecondsUntil (Clock::time_point deadline)
    {
        return std::max (1L, (long) std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count());
    }

    // One request without following redirects. No answer is a failure (a redirect without a
    // Location is one).
    std::optional<Answer> request (const juce::String& address, const juce::String& body, int connectTimeoutMs,
                                   Clock::time_point deadline)
    {
        keepCurlLoaded();
        const std::unique_ptr<CURL, EasyDeleter> easy (curl_easy_init());
        const std::unique_ptr<CURLM, MultiDeleter> multi (curl_multi_init());
        if (easy == nullptr || multi == nullptr)
            return {};

        Transfer t;
        t.easy = easy.get();

        std::unique_ptr<curl_slist, ListDeleter> headers (curl_slist_append (nullptr, ("User-Agent: " + userAgent()).toRawUTF8()));
        const bool post = body.isNotEmpty();
        if (post)
        {
            headers.reset (curl_slist_append (headers.release(), "Content-Type: application/json"));
            headers.reset (curl_slist_append (headers.release(), "Expect:")); // no wait for a 100 Continue
        }
        if (headers == nullptr)
            return {};

        auto* const e = easy.get();
        const auto timeLeft = millisecondsUntil (deadline);
        curl_easy_setopt (e, CURLOPT_URL, address.toRawUTF8());
        curl_easy_setopt (e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt (e, CURLOPT_FOLLOWLOCATION, 0L); // fetch follows them itself, checking each address
        curl_easy_setopt (e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt (e, CURLOPT_QUICK_EXIT, 1L); // ending never waits for a name lookup (above)
        curl_easy_setopt (e, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt (e, CURLOPT_CONNECTTIMEOUT_MS, std::min ((long) std::max (1, connectTimeoutMs), timeLeft));
        curl_easy_setopt (e, CURLOPT_TIMEOUT_MS, timeLeft);
        curl_easy_setopt (e, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) fetchMaxBodyBytes);
        curl_easy_setopt (e, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt (e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt (e, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt (e, CURLOPT_WRITEDATA, &t);
        const auto bodyText = body.toStdString();
        if (post)
        {
            curl_easy_setopt (e, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) bodyText.size());
            curl_easy_setopt (e, CURLOPT_POSTFIELDS, bodyText.c_str());
        }

        if (curl_multi_add_handle (multi.get(), e) != CURLM_OK)
            return {};

        // Short waits, so that a stop request ends the transfer within a few tens of milliseconds.
        auto* const owner = juce::Thread::getCurrentThread();
        bool ended = false;
        for (int running = 1; running > 0;)
        {
            if (curl_multi_perform (multi.get(), &running) != CURLM_OK || mustEnd (owner, deadline))
                break;
            if (running > 0 && curl_multi_poll (multi.get(), nullptr, 0, 20, nullptr) != CURLM_OK)
                break;
            ended = running == 0;
        }

        CURLcode result = CURLE_ABORTED_BY_CALLBACK;
        int pending = 0;
        while (auto* message = curl_multi_info_read (multi.get(), &pending))
            if (message->msg == CURLMSG_DONE && message->easy_handle == e)
            {
                result = message->data.result;
                ended = true;
            }

        long status = 0;
        curl_easy_getinfo (e, CURLINFO_RESPONSE_CODE, &status);
        curl_multi_remove_handle (multi.get(), e);

        Answer answer;
        answer.status = (int) status;

        if (ended && answer.status >= 300 && answer.status < 400)
        {
            // The body was left unread on purpose; the headers came whole.
            answer.location = juce::String::fromUTF8 (t.location.data(), (int) t.location.size()).trim();
            const bool headersWhole = ! t.overBounds && (result == CURLE_OK || result == CURLE_WRITE_ERROR);
            return headersWhole && answer.location.isNotEmpty() ? std::optional<Answer> (answer) : std::nullopt;
        }

        // A cut-off or broken transfer is a failure, not a shorter body.
        if (! ended || result != CURLE_OK || answer.status != 200)
            return {};

        answer.body = juce::String::createStringFromData (t.body.data(), (int) t.body.size());
        return answer;
    }
} // namespace

juce::String redirectTarget (const juce::String& from, const juce::String& location)
{
    const auto next = resolveLocation (from, location);

    // The feed's signature protects what it says, not who sees the request.
    return schemeOf (from) == "https" && schemeOf (next) != "https" ? juce::String() : next;
}

juce::String fetch (const juce::URL& url, const juce::String& body, int timeoutMs)
{
    const auto budget = timeoutMs > 0 ? juce::jmin (timeoutMs, fetchDeadlineCapMs) : fetchDeadlineCapMs;
    const auto deadline = Clock::now() + std::chrono::milliseconds (budget);

    auto address = url.toString (true);
    auto postBody = body;

    for (int hop = 0; hop <= fetchMaxRedirects; ++hop)
    {
        // Only the web: curl would as well read local files, devices and FIFOs (file://) or pass the
        // process's standard input to any port (telnet://).
        if (! isWebAddress (address))
        {
            orvu::log::write ("Request refused: not an http or https address");
            return {};
        }

        const auto answer = request (address, postBody, timeoutMs > 0 ? timeoutMs : budget, deadline);

        if (! answer.has_value())
            return {};

        if (answer->location.isEmpty())
            return answer->body;

        // As browsers do: 301, 302 and 303 turn a POST into a GET; 307 and 308 repeat it.
        if (answer->status != 307 && answer->status != 308)
            postBody = {};

        address = redirectTarget (address, answer->location);

        if (address.isEmpty())
        {
            orvu::log::write ("Request refused: a redirect from https to another scheme");
            return {};
        }
    }

    return {}; // too many redirects
}
} // namespace orvu::online
