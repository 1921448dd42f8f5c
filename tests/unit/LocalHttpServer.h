#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace trelm::test
{
/** A small HTTP/1.1 server on 127.0.0.1 (a free port) for tests: answers from a table of routes and
    records every request. Besides plain answers it can hold a connection without answering, or send
    its body slowly forever, or as fast as it can until the client goes (with no length announced
    unless the route's headers give one), or close before the length it announced. Unknown paths get 404.
*/
class LocalHttpServer
{
public:
    enum class Mode { answer, neverAnswer, trickle, truncated, flood };

    struct Response
    {
        int status = 200;
        std::string body;
        juce::StringArray headers; // extra header lines, e.g. "Location: /x"
        Mode mode = Mode::answer;
        int trickleBytes = 50;  // per step, for Mode::trickle
        int trickleEveryMs = 100;
    };

    struct Request
    {
        juce::String method, path, body;
        juce::StringArray headerLines; // in the order received

        juce::String header (const juce::String& name) const
        {
            for (const auto& line : headerLines)
                if (line.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase (name))
                    return line.fromFirstOccurrenceOf (":", false, false).trim();
            return {};
        }

        int indexOfHeader (const juce::String& name) const
        {
            for (int i = 0; i < headerLines.size(); ++i)
                if (headerLines[i].upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase (name))
                    return i;
            return -1;
        }
    };

    /** The status line and header lines sent for a response, up to and with the blank line. */
    static std::string headOf (const Response& response)
    {
        std::string head = "HTTP/1.1 " + std::to_string (response.status) + " Test\r\n";
        if (response.mode != Mode::flood)
            head += "Content-Length: " + std::to_string (response.mode == Mode::trickle ? 200000 // below the client's cap: only time ends it
                                       : response.body.size() + (response.mode == Mode::truncated ? 100 : 0)) + "\r\n";
        head += "Connection: close\r\n";
        for (const auto& h : response.headers)
            head += h.toStdString() + "\r\n";
        return head + "\r\n";
    }

    LocalHttpServer()
    {
        // The framework's socket write raises SIGPIPE when the client has gone (a flood answer ends so).
        std::signal (SIGPIPE, SIG_IGN);
        listener.createListener (0, "127.0.0.1");
        port = listener.getBoundPort();
        acceptor = std::thread ([this] { acceptLoop(); });
    }

    ~LocalHttpServer()
    {
        stopping = true;
        listener.close(); // wakes the blocked accept
        acceptor.join();

        for (auto& t : handlers)
            t.join();
    }

    void route (const juce::String& path, Response response)
    {
        const std::lock_guard<std::mutex> sl (lock);
        routes[path] = std::move (response);
    }

    void route (const juce::String& path, int status, const std::string& body)
    {
        Response r;
        r.status = status;
        r.body = body;
        route (path, r);
    }

    juce::String url (const juce::String& path) const
    {
        return "http://127.0.0.1:" + juce::String (port) + path;
    }

    std::vector<Request> requests() const
    {
        const std::lock_guard<std::mutex> sl (lock);
        return received;
    }

    int count (const juce::String& path) const
    {
        int n = 0;
        for (const auto& r : requests())
            n += r.path == path ? 1 : 0;
        return n;
    }

    /** Connections accepted so far, whatever was sent on them. Counted before the request is read, so
        once a request shows in requests() every connection made before it is counted.
    */
    int connections() const { return accepted.load(); }

    /** Body bytes sent by flood answers, and how many flood answers have ended (the client went). */
    juce::int64 floodBytes() const { return flooded.load(); }
    int floodsEnded() const { return floodEnds.load(); }

    /** A port on 127.0.0.1 that nobody listens on. */
    static int closedPort()
    {
        juce::StreamingSocket probe;
        probe.createListener (0, "127.0.0.1");
        const auto free = probe.getBoundPort();
        probe.close();
        return free;
    }

private:
    void acceptLoop()
    {
        while (! stopping)
        {
            std::shared_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

            if (client == nullptr || stopping)
                continue;

            ++accepted;
            const std::lock_guard<std::mutex> sl (lock);
            handlers.emplace_back ([this, client] { serve (*client); });
        }
    }

    // Waits for the socket to be readable in short steps so that stopping is noticed.
    bool readable (juce::StreamingSocket& s)
    {
        while (! stopping)
        {
            const auto r = s.waitUntilReady (true, 20);
            if (r != 0)
                return r > 0;
        }
        return false;
    }

    bool readMore (juce::StreamingSocket& s, std::string& into)
    {
        char buffer[4096];
        if (! readable (s))
            return false;
        const auto got = s.read (buffer, (int) sizeof (buffer), false);
        if (got <= 0)
            return false;
        into.append (buffer, (size_t) got);
        return true;
    }

    bool readRequest (juce::StreamingSocket& s, Request& request)
    {
        std::string data;
        size_t headerEnd = std::string::npos;

        while ((headerEnd = data.find ("\r\n\r\n")) == std::string::npos)
        {
            if (! readMore (s, data))
                return false;
        }

        auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (data.data(), (int) headerEnd));
        const auto first = lines[0];
        lines.remove (0);
        request.method = first.upToFirstOccurrenceOf (" ", false, false);
        request.path = first.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
        request.headerLines = lines;

        const auto length = (size_t) request.header ("Content-Length").getLargeIntValue();
        auto body = data.substr (headerEnd + 4);

        while (body.size() < length)
        {
            if (! readMore (s, body))
                return false;
        }

        request.body = juce::String::fromUTF8 (body.data(), (int) body.size());
        return true;
    }

    bool send (juce::StreamingSocket& s, const std::string& text)
    {
        for (size_t done = 0; done < text.size();)
        {
            if (stopping || s.waitUntilReady (false, 20) < 0)
                return false;
            const auto sent = s.write (text.data() + done, (int) (text.size() - done));
            if (sent < 0)
                return false;
            done += (size_t) sent;
        }
        return true;
    }

    void serve (juce::StreamingSocket& s)
    {
        Request request;
        if (! readRequest (s, request))
            return;

        Response response;
        {
            const std::lock_guard<std::mutex> sl (lock);
            received.push_back (request);
            const auto found = routes.find (request.path);
            if (found != routes.end())
                response = found->second;
            else
                response = Response { 404, "not here", {}, Mode::answer };
        }

        if (response.mode == Mode::neverAnswer)
        {
            while (! stopping)
                juce::Thread::sleep (20);
            return;
        }

        const auto trickle = response.mode == Mode::trickle;
        if (! send (s, headOf (response)))
            return;

        if (response.mode == Mode::flood)
        {
            const std::string block (65536, 'x');
            while (send (s, block))
                flooded += (juce::int64) block.size();
            ++floodEnds;
            return;
        }

        if (! trickle)
        {
            send (s, response.body);
            return;
        }

        const std::string piece ((size_t) response.trickleBytes, 'x');
        while (! stopping && send (s, piece))
            juce::Thread::sleep (response.trickleEveryMs);
    }

    juce::StreamingSocket listener;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> accepted { 0 };
    std::atomic<juce::int64> flooded { 0 };
    std::atomic<int> floodEnds { 0 };
    mutable std::mutex lock;
    std::map<juce::String, Response> routes;
    std::vector<Request> received;
    std::vector<std::thread> handlers;
    std::thread acceptor;
};
} // namespace trelm::test
