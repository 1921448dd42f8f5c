#pragma once

namespace trelm::clap
{

/** One turn of the module's message loop: what the framework's run loop has ready, then the display
    events Xlib has already read off the X connection.

    The framework reads display events when the connection becomes readable. But any call that waits
    for an answer from the X server (a paint looking for its completion, a pointer query) takes the
    events that came in meanwhile off the connection into Xlib's queue, where no poll sees them: a
    click or a key would wait until some other event arrives. Returns false when there was nothing
    to do. Message thread only.
*/
bool dispatchPendingMessages();

} // namespace trelm::clap
