#pragma once

#include <juce_events/juce_events.h>

#include <type_traits>

namespace trelm
{

/** Runs f on the framework's message thread and waits for it; at once when already there. False when
    there is no message thread to run it (f did not run).

    The host's threads hand work to the plug-in's message thread this way rather than holding the
    framework's message-manager lock: that lock's handshake lets the message thread signal an event
    of the locking thread's stack after the lock was taken, released and its frame gone, which in a
    host that makes and destroys instances quickly hangs the message thread now and then. The call
    shares its message with the message thread until both are done with it. */
template <typename Function>
bool callOnMessageThread (Function&& f)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return false;
    if (mm->isThisTheMessageThread())
    {
        f();
        return true;
    }
    using F = std::remove_reference_t<Function>;
    bool ran = false;
    struct Call
    {
        F& f;
        bool& ran;
    } call { f, ran };
    mm->callFunctionOnMessageThread (
        [] (void* p) -> void* {
            auto& c = *static_cast<Call*> (p);
            c.f();
            c.ran = true;
            return nullptr;
        },
        &call);
    return ran;
}

} // namespace trelm
