#pragma once

#include "core/PresetLibrary.h"

#include <memory>

namespace trelm
{

/** What the processor takes from the layers above the core: the preset library, the log and the
    count of the process's online users. The core declares it; the plug-in fills it in (plugin/) and
    hands it to every processor it makes. It outlives every processor. Any thread.
*/
class ProcessorLinks
{
public:
    virtual ~ProcessorLinks() = default;

    virtual const PresetLibrary& presets() const = 0;

    /** Writes one line to the log; any thread. */
    virtual void log (const juce::String& message) const = 0;

    /** Something held for a time; letting it go ends what taking it began. */
    struct Hold
    {
        virtual ~Hold() = default;
    };

    /** One count on the process's online users, held until the result goes. */
    virtual std::unique_ptr<Hold> countOnlineUser() const = 0;
};

} // namespace trelm
