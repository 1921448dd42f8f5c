/*
 * Turns update-checker results into user-facing texts and a badge, and links one editor to the
 * checker. EditorLink delivers pending broadcasts before it registers. opened asks for the
 * automatic check. checkNow sets manualCheckPending so that the next change message reports even
 * an up-to-date or failed result. Each change always refreshes through onUpdateChanged, then shows
 * the update or a status text.
 */
#include "services/EditorLink.h"

namespace orvu::online
{
juce::String updateStatusText (UpdateChecker::State state)
{
    if (state == UpdateChecker::upToDate)
        return juce::String ("You're up to date: ") + JucePlugin_Name + " " + JucePlugin_VersionString
             + " is the latest version.";

    // An available update returns no status text because it is shown through onUpdateInfo and
    // updateAvailableText instead. Every state other than these two gives the could-not-check
    // text.
    if (state == UpdateChecker::available)
        return {};

    return "Could not check for updates. Check the connection and try again later.";
}

juce::String updateAvailableText (const UpdateInfo& info)
{
    auto text = juce::String (JucePlugin_Name) + " " + info.latest;

    if (info.released.isNotEmpty())
        text << " (" << info.released << ")";

    text << " is available.";

    for (const auto& note : info.notes)
        text << "\n" << juce::String (juce::CharPointer_UTF8 ("\xc2\xb7 ")) << note;

    return text;
}

juce::String updateAvailableTitle()
{
    return "Update available";
}

juce::String updateBadgeText (bool available, const juce::String& latest)
{
    // With available true and latest "1.0.3" the badge is "UPDATE 1.0.3". An available state with
    // an empty version gives no badge at all, rather than a bare "UPDATE ".
    return available && latest.isNotEmpty() ? "UPDATE " + latest : juce::String();
}

juce::String currentBadge()
{
    auto& checker = UpdateChecker::instance();
    return updateBadgeText (checker.isAvailable(), checker.getInfo().latest);
}

//==============================================================================
EditorLink::EditorLink (UpdateChecker& c) : checker (c)
{
    // Whatever the checker announced before this link existed goes to the listeners of that time.
    checker.dispatchPendingMessages();
    checker.addChangeListener (this);
}

EditorLink::~EditorLink()
{
    checker.removeChangeListener (this);
}

void EditorLink::opened()
{
    checker.checkIfDue();
}

void EditorLink::checkNow()
{
    // The flag is set before the check starts, so the change message that answers it is reported
    // to the user, even when an already running check sends it.
    manualCheckPending = true;
    checker.checkNow(); // a busy slot starts nothing: the running check answers
}

void EditorLink::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (onUpdateChanged != nullptr)
        onUpdateChanged();

    // The flag is read and cleared before any return below, so only one change message answers
    // each manual check.
    const bool manual = manualCheckPending;
    manualCheckPending = false;

    // A critical update is shown once even when nobody asked; the first link to get the change takes it.
    if (! checker.takeCriticalNotice())
    {
        if (! manual)
            return;

        // A manual check that found no update shows the status text. An available update falls
        // through to onUpdateInfo, just as a taken critical notice does.
        if (const auto state = checker.getState(); state != UpdateChecker::available)
        {
            if (onUpdateMessage != nullptr)
                onUpdateMessage (updateStatusText (state));
            return;
        }
    }

    if (onUpdateInfo != nullptr)
        onUpdateInfo (checker.getInfo());
}
} // namespace orvu::online
