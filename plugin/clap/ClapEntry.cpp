// The CLAP file's only exported symbol, clap_entry, and its plug-in factory with one descriptor.

#include "plugin/Identity.h"
#include "plugin/clap/ClapPlugin.h"
#include "plugin/clap/HostRequests.h"
#include "services/OnlineJobs.h"

#include <array>
#include <cstring>
#include <utility>

namespace trelm::clap
{
namespace
{
template <size_t N, size_t... I>
constexpr std::array<const char*, N + 1> withTerminator (const char* const (&items)[N], std::index_sequence<I...>)
{
    return { items[I]..., nullptr };
}

template <size_t N>
constexpr std::array<const char*, N + 1> withTerminator (const char* const (&items)[N])
{
    return withTerminator (items, std::make_index_sequence<N> {});
}

constexpr auto features = withTerminator (identity::clapFeatures);

// Hosts show the addresses; the product has none, so they are empty rather than missing.
constexpr clap_plugin_descriptor_t descriptor {
    clapVersion,     identity::clapId, identity::productName, identity::vendor, "", "", "",
    identity::version, "",             features.data(),
};

uint32_t factoryPluginCount (const clap_plugin_factory_t*)
{
    return 1;
}

const clap_plugin_descriptor_t* factoryDescriptor (const clap_plugin_factory_t*, uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}

const clap_plugin_t* factoryCreate (const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId)
{
    if (host == nullptr || pluginId == nullptr || ! clapVersionIsCompatible (host->clap_version)
        || std::strcmp (pluginId, descriptor.id) != 0)
        return nullptr;

    // Nothing heavy here: the processor is made in init, where the host allows callbacks.
    return (new ClapPlugin (host, &descriptor))->clapPlugin();
}

constexpr clap_plugin_factory_t factory { factoryPluginCount, factoryDescriptor, factoryCreate };

bool entryInit (const char*)
{
    return true;
}

void entryDeinit()
{
    // The framework's runtime lives only while plug-in instances do; an update request the last
    // instance asked to stop may still be ending, and no thread may run the module's code once the
    // host unmaps it.
    orvu::online::endAllJobs();
    HostRequests::endThread();
}

const void* entryGetFactory (const char* factoryId)
{
    return factoryId != nullptr && std::strcmp (factoryId, clapPluginFactoryId) == 0 ? &factory : nullptr;
}
} // namespace
} // namespace trelm::clap

extern "C" __attribute__ ((visibility ("default"))) const clap_plugin_entry_t clap_entry {
    clapVersion,
    trelm::clap::entryInit,
    trelm::clap::entryDeinit,
    trelm::clap::entryGetFactory,
};
