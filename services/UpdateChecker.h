#pragma once

#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>

// Where the product looks for updates and where the maker's web site is; both can be replaced at
// build time (-DTRELM_UPDATE_URL=... / -DTRELM_SITE_URL=...). The settings key "updateUrl" still
// overrides the feed address at run time.
#ifndef TRELM_UPDATE_URL
 #define TRELM_UPDATE_URL "https://www.example.com/updates/trelm.json"
#endif
#ifndef TRELM_SITE_URL
 #define TRELM_SITE_URL "https://www.example.com"
#endif

namespace orvu::online
{
inline constexpr const char* updateEndpoint = TRELM_UPDATE_URL;
inline constexpr const char* makerSite = TRELM_SITE_URL;

/** An update found by a check: plain copyable value. */
struct UpdateInfo
{
    juce::String latest;     // newest version, dotted numbers
    juce::String released;   // release date or label; may be empty
    juce::String download;   // the download link; may be empty
    juce::StringArray notes; // release notes, in order
    bool critical = false;
};

/** -1, 0 or 1 as version a is older than, equal to or newer than b ("1.0.10" > "1.0.9", "1.0.1.0" == "1.0.1"). */
int compareVersions (const juce::String& a, const juce::String& b);

/** The info's download link is one that may be opened (an https link without hostile characters). */
bool isHttpsLink (const UpdateInfo& info);

/** The process's update checker. Checks run on the update job slot; every check started by checkIfDue
    or checkNow ends with a change message on the message thread.
*/
class UpdateChecker : public juce::ChangeBroadcaster
{
public:
    enum State : int { notChecked = 0, upToDate = 1, available = 2, failed = 3 };

    using FetchFunction = std::function<juce::String (const juce::URL&, const juce::String&, int)>;

    /** The checker of the process, with the program's feed key. */
    static UpdateChecker& instance();

    /** A checker with its own key (tests use their own key pair). Message thread. */
    explicit UpdateChecker (juce::RSAKey publicKey);
    ~UpdateChecker() override;

    /** Starts the automatic check once per process, when "checkForUpdates" allows it. Message thread. */
    void checkIfDue();

    /** Starts a check now, ignoring the daily limit; false when a check is already running. Message thread. */
    bool checkNow();

    /** One check on the calling thread (the update job thread); whether an update is available afterwards.
        Unless forced it does nothing within 24 hours of the last check recorded in the settings.
    */
    bool run (bool force);

    bool isEnabled() const;
    void setEnabled (bool enabled);

    UpdateInfo getInfo() const;
    bool isAvailable() const;
    State getState() const { return (State) state.load(); }

    /** True once per critical version: an available critical update not yet announced (remembered in settings). */
    bool takeCriticalNotice();

    /** "updateUrl" from the settings, or the built-in feed address. */
    juce::URL updateUrl() const;

    /** Tests: leaves the checker as a check with this outcome would (no request is made). */
    void setResultForTesting (State result, const UpdateInfo& update);

    /** The request function; tests may replace it before any check runs. */
    FetchFunction fetch;

    static constexpr int requestTimeoutMs = 5000;
    static constexpr juce::int64 checkIntervalMs = 86400000; // 24 hours

private:
    bool startCheck (bool force);

    const juce::RSAKey key;
    const juce::String currentVersion;

    mutable std::mutex mutex;
    UpdateInfo info;
    bool availableFlag = false;

    std::atomic<bool> started { false };
    std::atomic<int> state { notChecked };

    JUCE_DECLARE_WEAK_REFERENCEABLE (UpdateChecker)
    JUCE_DECLARE_NON_COPYABLE (UpdateChecker)
};
} // namespace orvu::online
