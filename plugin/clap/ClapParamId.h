#pragma once

#include "plugin/clap/ClapAbi.h"

#include <string_view>

namespace trelm::clap
{

/** The CLAP id of a parameter: the 32-bit FNV-1a hash of its framework parameter id (UTF-8).

    Hosts keep automation by this number, so it depends on nothing but the stable parameter id: not
    on the parameter's position or display name. Never clapInvalidId. Shared by the plug-in and by
    hosts of ours that address parameters by their framework id.
*/
constexpr clap_id clapParamIdFor (std::string_view parameterId) noexcept
{
    uint32_t h = 2166136261u;
    for (const char c : parameterId)
    {
        h ^= (uint8_t) c;
        h *= 16777619u;
    }
    return h == clapInvalidId ? h - 1 : h;
}

} // namespace trelm::clap
