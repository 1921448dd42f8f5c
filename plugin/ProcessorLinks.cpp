// The plug-in's links from the core to the layers above it: every processor it makes stands on them.
#include "core/TrelmProcessor.h"
#include "presets/Library.h"
#include "services/Log.h"
#include "services/OnlineJobs.h"

namespace trelm
{
namespace
{
struct ProductLinks final : ProcessorLinks
{
    const PresetLibrary& presets() const override { return presets::library(); }

    void log (const juce::String& message) const override { orvu::log::write (message); }

    std::unique_ptr<Hold> countOnlineUser() const override
    {
        struct OnlineUser final : Hold
        {
            orvu::online::ScopedUser user;
        };
        return std::make_unique<OnlineUser>();
    }
};

const ProcessorLinks& productLinks()
{
    static const ProductLinks instance;
    return instance;
}
} // namespace
} // namespace trelm

TrelmProcessor::TrelmProcessor() : TrelmProcessor (trelm::productLinks()) {}
