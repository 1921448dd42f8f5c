/*
 * Maps the update checker's readings to the About card's update states. An available update wins,
 * with its version; otherwise the checker state picks up to date, failed or not checked.
 */
#include "kit/AboutCard.h"

#include "services/UpdateChecker.h"

namespace orvu
{
AboutUpdate aboutUpdateFrom (bool available, const juce::String& latest, int checkerState)
{
    if (available)
        return { 2, latest };

    switch (checkerState)
    {
        case online::UpdateChecker::upToDate:
        // The checker's available state without the available flag still reads as up to date.
        case online::UpdateChecker::available: return { 1, {} };
        case online::UpdateChecker::failed:    return { 3, {} };
        default:                               return { 0, {} };
    }
}

AboutUpdate aboutUpdateState (const online::UpdateChecker& checker)
{
    // The version is copied under the checker's lock (getInfo).
    const bool available = checker.isAvailable();
    return aboutUpdateFrom (available, available ? checker.getInfo().latest : juce::String(), checker.getState());
}

AboutUpdate aboutUpdateState()
{
    return aboutUpdateState (online::UpdateChecker::instance());
}
} // namespace orvu
