#pragma once

// Included by the build's copy of the framework's VST3 wrapper in place of its own Linux message
// thread (same interface: the wrapper stops it while a host's run loop drives the events and starts
// it again). The loop is the plug-in's own message thread, turning the framework's queue.

#include "MessageThreadCall.h"
#include "PluginMessageThread.h"

namespace juce
{
using MessageThread = trelm::PluginMessageThread;
}

namespace trelm
{
/** What the wrapper did on a host's thread under the framework's message-manager lock: runs f on the
    message thread and waits for it, or here when there is no message thread to run it (as the lock
    went on without one). */
template <typename Function>
void onMessageThreadOrHere (Function&& f)
{
    if (! callOnMessageThread (f))
        f();
}
} // namespace trelm
