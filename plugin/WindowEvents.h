#pragma once

namespace trelm
{
/** Hands the window events already read from the display connection, and not yet dispatched, to
    the framework's handler of that connection. A request that waits for the server's answer reads
    whatever came before it into the connection's queue; a run loop that waits for the connection to
    be readable then never sees them (an expose event stays unanswered until the pointer moves).
    Message thread. Returns whether there were any. */
bool takeQueuedWindowEvents();
} // namespace trelm
