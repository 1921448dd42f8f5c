#pragma once

namespace trelm::clap
{

/** The framework's runtime inside the CLAP module: its initialisation and a message thread of its own.

    A CLAP host drives the plug-in from threads the framework does not know, and this module carries
    its own copy of the framework, so the module starts the runtime when the first plug-in instance
    needs it and tears it down when the last one goes, leaving nothing running when the host unloads
    the file. Thread-safe.
*/
class JuceRuntime
{
public:
    /** Counts one user; the first starts the runtime. Call on the host's main thread. */
    static void acquire();

    /** Releases one user; the last stops the message thread, then shuts the runtime down. */
    static void release();

    /** True while at least one user holds the runtime. */
    static bool isRunning();

    JuceRuntime() = delete;
};

} // namespace trelm::clap
