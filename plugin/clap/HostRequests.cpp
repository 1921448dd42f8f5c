#include "plugin/clap/HostRequests.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <semaphore.h>

namespace trelm::clap
{

/** The module's request thread and the instances it asks for. It sleeps on a semaphore, which post()
    wakes without a lock; the lock guards the list and is never held while the host is called. */
struct RequestThread
{
    RequestThread() { sem_init (&wake, 0, 0); }

    ~RequestThread()
    {
        // A host that unloads without deinit, or a process ending with instances left: the thread
        // must not outlive the code.
        stop (true);
        sem_destroy (&wake);
    }

    void add (HostRequests& r)
    {
        const std::lock_guard<std::mutex> life (lifeLock);
        const std::lock_guard<std::mutex> l (lock);
        instances.push_back (&r);
        if (! thread.joinable())
        {
            quit = false;
            thread = std::thread ([this] { run(); });
        }
    }

    void remove (HostRequests& r)
    {
        const std::lock_guard<std::mutex> l (lock);
        instances.erase (std::remove (instances.begin(), instances.end(), &r), instances.end());
    }

    void wakeUp() noexcept { sem_post (&wake); }

    void stop (bool evenWithInstances)
    {
        // Held until the thread has ended: an instance made meanwhile starts the next one after it.
        const std::lock_guard<std::mutex> life (lifeLock);
        std::thread ending;
        {
            const std::lock_guard<std::mutex> l (lock);
            if ((! instances.empty() && ! evenWithInstances) || ! thread.joinable())
                return;
            quit = true;
            ending = std::move (thread);
        }
        sem_post (&wake);
        ending.join();
    }

    struct Call
    {
        const clap_host_t* host = nullptr;
        const clap_host_params_t* params = nullptr;
        const clap_host_gui_t* gui = nullptr;
        uint32_t kinds = 0;
        uint64_t size = 0;
    };

    // The next instance with requests, its requests taken; false when none has any.
    bool takeNext (Call& call)
    {
        const std::lock_guard<std::mutex> l (lock);
        for (auto* r : instances)
            if (const uint32_t kinds = r->pending.exchange (0); kinds != 0)
            {
                call = { r->host, r->params, r->gui, kinds, r->size.load() };
                return true;
            }
        return false;
    }

    static void ask (const Call& c)
    {
        if ((c.kinds & HostRequests::restart) != 0 && c.host->request_restart != nullptr)
            c.host->request_restart (c.host);
        if ((c.kinds & HostRequests::paramsFlush) != 0 && c.params != nullptr)
            c.params->request_flush (c.host);
        if ((c.kinds & HostRequests::guiResize) != 0 && c.gui != nullptr)
            c.gui->request_resize (c.host, (uint32_t) (c.size >> 32), (uint32_t) c.size);
        if ((c.kinds & HostRequests::callback) != 0 && c.host->request_callback != nullptr)
            c.host->request_callback (c.host);
    }

    void run()
    {
        pthread_setname_np (pthread_self(), "TRELM requests");
        for (;;)
        {
            while (sem_wait (&wake) != 0 && errno == EINTR)
            {
            }
            {
                const std::lock_guard<std::mutex> l (lock);
                if (quit)
                    return;
            }
            // One instance at a time, its requests taken just before the host is asked: an instance
            // removed meanwhile is asked nothing more.
            for (Call call; takeNext (call);)
                ask (call);
        }
    }

    std::mutex lifeLock; // the thread's start and end
    std::mutex lock;     // the list and quit
    std::vector<HostRequests*> instances;
    bool quit = false;
    std::thread thread;
    sem_t wake {};
};

namespace
{
RequestThread& requestThread()
{
    static RequestThread t;
    return t;
}
} // namespace

HostRequests::HostRequests (const clap_host_t* h, const clap_host_params_t* p, const clap_host_gui_t* g)
    : host (h), params (p), gui (g)
{
    requestThread().add (*this);
}

HostRequests::~HostRequests()
{
    requestThread().remove (*this);
}

void HostRequests::post (Kind kind) noexcept
{
    if ((pending.fetch_or (kind) & kind) == 0)
        requestThread().wakeUp();
}

void HostRequests::postResize (uint32_t width, uint32_t height) noexcept
{
    size.store ((uint64_t) width << 32 | height);
    post (guiResize);
}

void HostRequests::endThread()
{
    requestThread().stop (false);
}

} // namespace trelm::clap
