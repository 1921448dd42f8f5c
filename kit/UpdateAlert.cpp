/*
 * Builds and shows an update-available alert. The DOWNLOAD button, and the link it opens, exist
 * only when the update's link passes the HTTPS check.
 */
#include "kit/Dialogs.h"

#include "services/EditorLink.h"
#include "services/Launch.h"
#include "services/UpdateChecker.h"

namespace orvu
{
void showUpdateAlert (juce::Component* associated, juce::LookAndFeel* look, const online::UpdateInfo& info)
{
    auto* window = makeAlertWindow (associated, look, online::updateAvailableTitle(),
                                    online::updateAvailableText (info));
    const bool secure = online::isHttpsLink (info);

    if (secure)
        window->addButton ("DOWNLOAD", 1, juce::KeyPress (juce::KeyPress::returnKey));

    window->addButton ("LATER", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    showAlert (window, juce::ModalCallbackFunction::create ([link = info.download, secure] (int result)
    {
        // DOWNLOAD returns 1, while LATER or Escape returns 0, so only an accepted download opens
        // the captured link.
        if (result == 1 && secure)
            launch::openLink (link);
    }));
}
} // namespace orvu
