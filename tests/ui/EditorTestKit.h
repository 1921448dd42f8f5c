#pragma once

#include "services/Settings.h"

namespace trelm::test
{
/** Opening an editor starts the daily update check: point it at a closed local port and mark it as
    just done, so no check runs on its own thread while a test swaps the settings object away. */
inline void quietUpdateCheck()
{
    auto& f = orvu::settings::file();
    f.setValue (orvu::settings::keys::updateUrl, "http://127.0.0.1:9/feed.json");
    f.setValue (orvu::settings::keys::lastUpdateCheck, juce::String (juce::Time::currentTimeMillis()));
}

} // namespace trelm::test
