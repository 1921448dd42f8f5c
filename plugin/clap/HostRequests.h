#pragma once

#include "plugin/clap/ClapExtensions.h"

#include <atomic>
#include <cstdint>

namespace trelm::clap
{

/** One plug-in instance's requests to the host, made from a thread of the module's own.

    The host lets a plug-in ask for some things from any thread (a main-thread callback, a restart, a
    parameter flush, a window size), and the need shows on whatever thread notices it: the message
    thread, the shared tick, a host thread restoring a state. A host may answer such a call by taking
    a lock of its own that its main thread holds while it calls the plug-in, and that thread waits for
    the plug-in's message thread (the lifecycle, state and window calls run their work there): had the
    message thread called the host, neither would move again. So no thread of the plug-in calls these: post() marks
    the request and wakes the module's request thread, which asks the host holding no lock of the
    plug-in's, and nothing of the plug-in waits for that thread but the module's deinit.

    post() takes no lock, allocates nothing and starts no thread: the audio thread may call it too.
*/
class HostRequests
{
public:
    enum Kind : uint32_t
    {
        callback = 1u << 0,
        restart = 1u << 1,
        paramsFlush = 1u << 2,
        guiResize = 1u << 3,
    };

    /** Host's main thread. Kinds the host's tables lack (null) are never asked. */
    HostRequests (const clap_host_t* host, const clap_host_params_t* params, const clap_host_gui_t* gui);

    /** Host's main thread. No request of this instance is taken up once this returns. One already
        taken up is not waited for: a host whose answer waits for a lock its main thread holds around
        destroy would never get it, so a host's answer may end after the instance is gone. */
    ~HostRequests();

    /** Any thread. Requests of one kind made before the host is asked are asked once. */
    void post (Kind kind) noexcept;
    /** Any thread. The size asked for is the last one posted. */
    void postResize (uint32_t width, uint32_t height) noexcept;

    /** Ends the request thread, waiting for a call in flight, once no instance is left; the next
        instance starts it again. For the module's deinit: no thread runs its code once it is unloaded. */
    static void endThread();

private:
    friend struct RequestThread;

    const clap_host_t* const host;
    const clap_host_params_t* const params;
    const clap_host_gui_t* const gui;
    std::atomic<uint32_t> pending { 0 };
    std::atomic<uint64_t> size { 0 }; // width << 32 | height

    HostRequests (const HostRequests&) = delete;
    HostRequests& operator= (const HostRequests&) = delete;
};

} // namespace trelm::clap
