/*
 * Looks for a newer signed release, at most once per checkIntervalMs unless forced. checkIfDue and
 * checkNow both go through startCheck, which queues run on updateSlot and then posts a change
 * message to the message thread. run reads and writes the check time in the settings file, fetches
 * and verifies the feed, and stores the outcome under the mutex. getInfo and isAvailable read that
 * outcome under the same mutex. takeCriticalNotice uses it to report each critical release once.
 */
#include "services/UpdateChecker.h"

#include "services/Launch.h"
#include "services/OnlineJobs.h"
#include "services/Settings.h"
#include "services/SignedFeed.h"

namespace orvu::online
{
namespace
{
    // Absent members read as empty text or false. The link comes only from "win" inside an object
    // under "download", and each note becomes text whatever its type.
    UpdateInfo readInfo (const juce::var& feed)
    {
        UpdateInfo read;
        read.latest = feed.getProperty ("latest", {}).toString();
        read.released = feed.getProperty ("released", {}).toString();
        read.critical = static_cast<bool> (feed.getProperty ("critical", false));

        const auto download = feed.getProperty ("download", {});
        if (download.getDynamicObject() != nullptr)
            read.download = download.getProperty ("win", {}).toString();

        if (const auto* notes = feed.getProperty ("notes", {}).getArray())
            for (const auto& note : *notes)
                read.notes.add (note.toString());

        return read;
    }
} // namespace

// Compares numerically, part by part. For example, 1.10 against 1.9 gives 1 because 10 > 9, and
// 1.2 equals 1.2.0 because the missing third part is 0.
int compareVersions (const juce::String& a, const juce::String& b)
{
    // An empty part between two dots counts; an empty text has no parts.
    const auto pa = juce::StringArray::fromTokens (a.trim(), ".", "");
    const auto pb = juce::StringArray::fromTokens (b.trim(), ".", "");

    for (int i = 0; i < juce::jmax (pa.size(), pb.size()); ++i)
    {
        const auto x = pa[i].getLargeIntValue(); // a missing part or one without digits is 0
        const auto y = pb[i].getLargeIntValue();

        if (x != y)
            return x < y ? -1 : 1;
    }

    return 0;
}

bool isHttpsLink (const UpdateInfo& info)
{
    return orvu::launch::isSafeLink (info.download);
}

//==============================================================================
UpdateChecker& UpdateChecker::instance()
{
    // Built on first use with the feed key; every caller shares this one instance.
    static UpdateChecker checker (feedPublicKey());
    return checker;
}

UpdateChecker::UpdateChecker (juce::RSAKey publicKey)
    : fetch (orvu::online::fetch), key (std::move (publicKey)), currentVersion (JucePlugin_VersionString)
{
}

UpdateChecker::~UpdateChecker()
{
    // Clearing the master reference makes each weak reference held by a pending message return
    // null, so a message delivered after destruction does nothing.
    masterReference.clear();
}

void UpdateChecker::checkIfDue()
{
    if (! isEnabled())
        return;

    // Only the first call in this process while checks are enabled goes on; later calls return at
    // once, even when that first job was dropped.
    if (started.exchange (true))
        return;

    startCheck (false); // a busy slot drops it, and started stays set
}

bool UpdateChecker::checkNow()
{
    return startCheck (true);
}

bool UpdateChecker::startCheck (bool force)
{
    // Made here, on the message thread: the weak reference's shared pointer is not thread-safe to create.
    juce::WeakReference<UpdateChecker> self (this);

    // The job uses this directly, so the checker must outlive its job; only the posted message
    // goes through the weak reference.
    return startJob (updateSlot, [this, self, force]
    {
        run (force);

        // Dropped when the message thread is gone; ignored when the checker is.
        juce::MessageManager::callAsync ([self]
        {
            if (auto* checker = self.get())
                checker->sendChangeMessage();
        });
    });
}

bool UpdateChecker::run (bool force)
{
    const auto now = juce::Time::currentTimeMillis();
    auto& settings = orvu::settings::file();

    if (! force)
    {
        // A missing stored time reads as 0, so the first check is always due.
        const auto last = settings.getValue (orvu::settings::keys::lastUpdateCheck, "0").getLargeIntValue();

        if (now - last < checkIntervalMs) // a stored time in the future lands here too
            return isAvailable();
    }

    // Recorded before the request: a failed request still counts as the day's check.
    orvu::settings::store (orvu::settings::keys::lastUpdateCheck, juce::String (now));

    // Without a fetch function the response is empty, which is no signed object, so the check ends
    // as failed.
    const auto response = fetch != nullptr ? fetch (updateUrl(), {}, requestTimeoutMs) : juce::String();
    const auto feed = parseSignedJson (response, key);

    // The product test refuses a feed that is validly signed but names another product.
    if (feed.getDynamicObject() == nullptr || feed.getProperty ("product", {}).toString() != JucePlugin_Name)
    {
        state = failed; // an earlier success of this process stays in info and available
        return isAvailable();
    }

    auto read = readInfo (feed);
    const bool newer = read.latest.isNotEmpty() && compareVersions (read.latest, currentVersion) > 0;

    {
        const std::lock_guard<std::mutex> sl (mutex);
        availableFlag = newer;
        // When the feed is not newer, info is cleared, so a release found by an earlier check does
        // not linger.
        info = newer ? std::move (read) : UpdateInfo();
    }

    state = newer ? available : upToDate;
    return newer;
}

void UpdateChecker::setResultForTesting (State result, const UpdateInfo& update)
{
    {
        const std::lock_guard<std::mutex> sl (mutex);
        // Sets the same outcome as the end of run, without a fetch; the update is kept only when
        // result is available.
        availableFlag = result == available;
        info = availableFlag ? update : UpdateInfo();
    }
    state = result;
}

bool UpdateChecker::isEnabled() const
{
    // Checking is on when the key is absent.
    return orvu::settings::file().getBoolValue (orvu::settings::keys::checkForUpdates, true);
}

void UpdateChecker::setEnabled (bool enabled)
{
    orvu::settings::store (orvu::settings::keys::checkForUpdates, enabled ? "1" : "0");
}

UpdateInfo UpdateChecker::getInfo() const
{
    const std::lock_guard<std::mutex> sl (mutex);
    return info;
}

bool UpdateChecker::isAvailable() const
{
    const std::lock_guard<std::mutex> sl (mutex);
    return availableFlag;
}

bool UpdateChecker::takeCriticalNotice()
{
    const auto current = getInfo();

    if (! isAvailable() || ! current.critical)
        return false;

    // The key carries the version, for example the prefix followed by "2.1.0", so a later critical
    // release is reported again.
    const auto shownKey = juce::String (orvu::settings::keys::criticalShownPrefix) + current.latest;

    if (orvu::settings::file().getBoolValue (shownKey, false))
        return false;

    // Stored before returning true, so the release counts as shown even if the caller never
    // displays it.
    orvu::settings::store (shownKey, "1");
    return true;
}

juce::URL UpdateChecker::updateUrl() const
{
    // A value in the settings file overrides the endpoint; when the key is unset, updateEndpoint
    // is used.
    return juce::URL (orvu::settings::file().getValue (orvu::settings::keys::updateUrl, updateEndpoint));
}
} // namespace orvu::online
