#pragma once

#include "services/UpdateChecker.h"

#include <functional>

namespace orvu::online
{
/** "You're up to date: ..." for upToDate, empty for available, the could-not-check text otherwise. */
juce::String updateStatusText (UpdateChecker::State state);

/** "TRELM LIMITER 1.0.2 (date) is available." then one "· note" line per note. */
juce::String updateAvailableText (const UpdateInfo& info);

/** "Update available". */
juce::String updateAvailableTitle();

/** "UPDATE " + latest when available and latest is not empty; otherwise empty. */
juce::String updateBadgeText (bool available, const juce::String& latest);

/** The badge for the process's checker as it stands. */
juce::String currentBadge();

/** Connects one open editor to the update checker: turns each of the checker's change messages into
    at most three calls. Message thread only; the function members may stay empty.
*/
class EditorLink : public juce::ChangeListener
{
public:
    /** Registers with the checker (the process's one unless given) for the link's whole life. A change
        that happened before the link existed is delivered to the earlier listeners first, never to it.
    */
    explicit EditorLink (UpdateChecker& checker = UpdateChecker::instance());
    ~EditorLink() override;

    /** Once, at the end of the editor's constructor: the automatic check, when due. */
    void opened();

    /** The user's "Check now": the next change message answers with the alert or a text. */
    void checkNow();

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    std::function<void()> onUpdateChanged;                       // refresh badge and About card
    std::function<void (const UpdateInfo&)> onUpdateInfo;        // show this update
    std::function<void (const juce::String&)> onUpdateMessage;   // the result text of a user's check
    bool manualCheckPending = false;

private:
    UpdateChecker& checker;

    JUCE_DECLARE_NON_COPYABLE (EditorLink)
};
} // namespace orvu::online
