// The kit's message boxes in real windows: which keys answer, what the answer does, and that every
// box leaves the modal state and deletes itself.
#include "tests/chrome/ChromeTestKit.h"

#include "kit/Dialogs.h"
#include "kit/Fonts.h"
#include "kit/Looks.h"
#include "services/UpdateChecker.h"
#include "tests/unit/LaunchRecorder.h"

using namespace trelm::test;

namespace
{
// Built once with no modifiers, so they equal the shortcut keys given to the buttons added with
// the same values further down.
const juce::KeyPress returnKey (juce::KeyPress::returnKey);
const juce::KeyPress escapeKey (juce::KeyPress::escapeKey);
} // namespace

// Each case opens a yes/no box, answers it with a key and counts the runs of the yes action. The
// third case passes no action, so Return must close the box without calling anything.
TEST (Dialogs, YesNoAnswersTable)
{
    // yes is the number of times the action should have run once the box is answered.
    struct Case { const char* name; juce::KeyPress key; bool withAction; int yes; };
    const Case cases[] = {
        { "Return answers yes", returnKey, true, 1 },
        { "Escape answers no", escapeKey, true, 0 },
        { "yes without an action closes", returnKey, false, 0 },
    };

    // The look outlives every box of the loop; the box is checked to use this very object rather
    // than a copy.
    orvu::MenuLook look;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int yes = 0;
        // The lambda is wrapped in a std::function only when the case asks for an action;
        // otherwise nullptr gives an empty function.
        orvu::askYesNo (nullptr, &look, "Delete preset", "Delete \"Glue\"?", "DELETE", "KEEP",
                        c.withAction ? std::function<void()> ([&] { ++yes; }) : nullptr);

        // The box is waited for by pumping messages rather than looked for at once after the call.
        ASSERT_TRUE (pumpUntil ([] { return currentAlert() != nullptr; }));
        auto* alert = currentAlert();
        // The buttons follow the order of the yes and no texts passed to askYesNo.
        EXPECT_EQ (alertButtons (*alert), juce::StringArray ({ "DELETE", "KEEP" }));
        EXPECT_EQ (&alert->getLookAndFeel(), &look);
        // Exactly one modal component also shows that the previous case's box has gone.
        EXPECT_EQ (modalCount(), 1);

        // answerAlert pumps until nothing is modal and then 100 ms more, so the action has had its
        // chance to run before yes is read.
        answerAlert (c.key);
        EXPECT_EQ (yes, c.yes);
        EXPECT_EQ (modalCount(), 0);
    }
}

TEST (Dialogs, InfoClosesOnReturnAndEscape)
{
    orvu::MenuLook look;

    // An info box has a single OK button, and either key must close it.
    for (const auto& key : { returnKey, escapeKey })
    {
        orvu::showInfo (nullptr, &look, "TRELM LIMITER", "Preset saved.");
        ASSERT_TRUE (pumpUntil ([] { return currentAlert() != nullptr; }));
        EXPECT_EQ (alertButtons (*currentAlert()), juce::StringArray ("OK"));
        answerAlert (key);
        EXPECT_EQ (modalCount(), 0);
    }
}

// Two boxes opened in a row are stacked, the second in front; closing it must leave the first one
// modal.
TEST (Dialogs, TwoCallsMakeTwoBoxes)
{
    orvu::showInfo (nullptr, nullptr, "A", "first");
    orvu::showInfo (nullptr, nullptr, "B", "second");
    ASSERT_TRUE (pumpUntil ([] { return modalCount() == 2; }));
    // currentAlert is the modal component in front, which is the box opened second.
    static_cast<juce::Component*> (currentAlert())->keyPressed (escapeKey); // the newest
    ASSERT_TRUE (pumpUntil ([] { return modalCount() == 1; }));
    ASSERT_NE (currentAlert(), nullptr);
    static_cast<juce::Component*> (currentAlert())->keyPressed (escapeKey);
    ASSERT_TRUE (pumpUntil ([] { return modalCount() == 0; }));
}

TEST (Dialogs, UpdateAlertOffersDownloadOnlyForSecureLinks)
{
    // buttons is the exact list the box must offer; opens tells whether answering should launch
    // the link.
    struct Case { const char* name; const char* link; juce::KeyPress key; juce::StringArray buttons; bool opens; };
    const Case cases[] = {
        { "https, Return", "https://www.example.com/trelm-1.0.2.exe", returnKey, { "DOWNLOAD", "LATER" }, true },
        { "https, Escape", "https://www.example.com/trelm-1.0.2.exe", escapeKey, { "DOWNLOAD", "LATER" }, false },
        { "plain http", "http://www.example.com/trelm.exe", returnKey, { "LATER" }, false },
        { "empty", "", returnKey, { "LATER" }, false },
        { "only the scheme", "https://", returnKey, { "LATER" }, false },
        { "a quote would break out of a command line", "https://x.example/\"; rm -rf ~ \"", returnKey, { "LATER" }, false },
    };

    orvu::MenuLook look;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh recorder per case, so the count below holds only this case's launches.
        LaunchRecorder recorder;
        orvu::online::UpdateInfo info;
        info.latest = "1.0.2";
        info.download = c.link;
        info.notes = { "Faster meters" };

        orvu::showUpdateAlert (nullptr, &look, info);
        ASSERT_TRUE (pumpUntil ([] { return currentAlert() != nullptr; }));
        EXPECT_EQ (currentAlert()->getName(), "Update available");
        EXPECT_EQ (alertButtons (*currentAlert()), c.buttons);

        answerAlert (c.key);
        // ASSERT rather than EXPECT, so front() below is never read from an empty list.
        ASSERT_EQ (recorder.launches.size(), c.opens ? 1u : 0u);

        if (c.opens)
        {
            // The link must arrive as its own argument after xdg-open, not inside one command
            // string.
            EXPECT_EQ (recorder.launches.front(), juce::StringArray ({ "xdg-open", c.link })) << "opened without a shell";
        }

        EXPECT_EQ (modalCount(), 0);
    }
}

// Builds two equal windows, one with the kit's field and one with the framework's text editor, and
// compares window bounds, field bounds, text, font height and the popup menu setting.
TEST (Dialogs, KitTextFieldIsLaidOutAsTheFrameworksTextBox)
{
    orvu::MenuLook look;
    const auto make = [&look] (bool kitField) {
        // The windows are never shown; the unique_ptr deletes them when the test ends.
        std::unique_ptr<juce::AlertWindow> window (orvu::makeAlertWindow (nullptr, &look, "Rename preset", "New name:"));
        if (kitField)
            orvu::addTextField (*window, "name", "Mine");
        else
            window->addTextEditor ("name", "Mine", {}, false);
        window->addButton ("Rename", 1, returnKey);
        window->addButton ("Cancel", 0, escapeKey);
        return window;
    };
    const auto framework = make (false);
    const auto kit = make (true);

    auto* theirs = framework->getTextEditor ("name");
    // findTextField gives null for a name that was not added, as the lookup of "other" shows.
    auto* ours = orvu::findTextField (*kit, "name");
    ASSERT_NE (theirs, nullptr);
    ASSERT_NE (ours, nullptr);
    EXPECT_EQ (orvu::findTextField (*kit, "other"), nullptr);
    EXPECT_EQ (kit->getBounds(), framework->getBounds());
    // getLocalArea maps the field's bounds into the window's coordinates however deeply the field
    // is nested.
    EXPECT_EQ (kit->getLocalArea (ours, ours->getLocalBounds()), theirs->getBounds());
    EXPECT_EQ (ours->getText(), "Mine");
    EXPECT_EQ (ours->getFont().getHeight(), theirs->getFont().getHeight());
    EXPECT_EQ (ours->isPopupMenuEnabled(), theirs->isPopupMenuEnabled());
}

// WCAG relative luminance of a pixel.
static double luminance (juce::Colour c)
{
    // Turns an 8-bit channel into linear light: 0 gives 0, 255 gives ((1 + 0.055) / 1.055) ^ 2.4 =
    // 1, and values up to about 10 take the straight x / 12.92 part.
    const auto channel = [] (juce::uint8 v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
    };
    // Weighted sum of the linear channels: white gives 1, black 0, so black on white has a
    // contrast of 1.05 / 0.05 = 21.
    return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
}

TEST (Dialogs, KitTextFieldIsDrawnInTheKitsLookWithItsSelectionClearlyVisible)
{
    orvu::MenuLook look;
    std::unique_ptr<juce::AlertWindow> window (orvu::makeAlertWindow (nullptr, &look, "Rename preset", "New name:"));
    orvu::addTextField (*window, "name", "MMMM WWWW");
    window->addButton ("Rename", 1, returnKey);
    window->addButton ("Cancel", 0, escapeKey);
    auto* field = orvu::findTextField (*window, "name");
    ASSERT_NE (field, nullptr);

    // The kit's font, at the height of the framework's box.
    EXPECT_EQ (field->getFont().getTypefaceName(), orvu::fonts::font (orvu::fonts::condensedBold, 15.0f, 0.02f).getTypefaceName());

    // The selected text against the selection, as drawn in the window: the darkest and lightest
    // tenth of the field's inside are the wash and the letters; they read apart as text does
    // (a contrast of 4.5 to 1 at least).
    field->selectAll();
    // The whole window is snapshotted, so the field is drawn over its parent's background as it is
    // on screen.
    const auto image = snapshot (*window);
    // reduced (3) leaves out 3 px on every side of the field, so its edge does not count among the
    // values.
    const auto area = window->getLocalArea (field, field->getLocalBounds()).reduced (3);
    std::vector<double> values;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            values.push_back (luminance (image.getPixelAt (x, y)));
    ASSERT_FALSE (values.empty());
    std::sort (values.begin(), values.end());
    // Percentiles instead of the extremes: with 1000 values, dark is values[100] and light is
    // values[1000 - 1 - 20] = values[979].
    const double dark = values[values.size() / 10], light = values[values.size() - 1 - values.size() / 50];
    // The contrast ratio: light 0.5 over dark 0.05 gives 0.55 / 0.1 = 5.5, which passes.
    EXPECT_GE ((light + 0.05) / (dark + 0.05), 4.5) << "selected text " << light << " on " << dark;
}

/** The rename question as the browser asks it, shown: a field holding "Old Name", "Rename"
    (Return) and "Cancel" (Escape). */
static juce::AlertWindow* showRenameDialog (juce::Component* owner, juce::LookAndFeel& look)
{
    // owner may be null, as one test below passes it.
    auto* window = orvu::makeAlertWindow (owner, &look, "Rename preset", "New name:");
    orvu::addTextField (*window, "name", "Old Name");
    window->addButton ("Rename", 1, returnKey);
    window->addButton ("Cancel", 0, escapeKey);
    // Shown with no callback; the answer is seen only through focus and the modal count.
    orvu::showAlert (window, nullptr);
    // The caller keeps only a raw pointer and never deletes the window; it is used only while the
    // dialog is open.
    return window;
}

TEST (Dialogs, TextFieldKeepsTheKeyboardWhileOpenAndGivesItBackAfter)
{
    orvu::MenuLook look;
    // under holds the keyboard before each dialog; owner is put on the desktop so focus can really
    // move between windows.
    juce::Component owner, under;
    owner.setBounds (100, 100, 400, 300);
    under.setBounds (0, 0, 400, 300);
    under.setWantsKeyboardFocus (true);
    owner.addAndMakeVisible (under);
    owner.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    owner.setVisible (true);
    // The focus is asked for again on every pump until it sticks, since the new window may not
    // take it at once.
    ASSERT_TRUE (pumpUntil ([&] { under.grabKeyboardFocus(); return under.hasKeyboardFocus (false); }));

    struct Case { const char* name; bool focusComesBack; juce::KeyPress answer; };
    const Case cases[] = { { "answered at once", false, returnKey },
                           { "the framework gives the keyboard to the window under the dialog", true, returnKey },
                           { "cancelled", false, escapeKey } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* window = showRenameDialog (&owner, look);
        auto* field = orvu::findTextField (*window, "name");
        // The field must take the keyboard on its own after the dialog is shown.
        ASSERT_TRUE (pumpUntil ([&] { return field->hasKeyboardFocus (false); })) << "the field took the keyboard";
        // The field opens with its whole text selected, so typing replaces the old name.
        EXPECT_EQ (field->getHighlightedText(), "Old Name");

        // Only the second case takes the keyboard away while the dialog is open; the field must
        // win it back within one second.
        if (c.focusComesBack)
        {
            // As the host's window getting the X focus back makes the framework do.
            under.grabKeyboardFocus();
            EXPECT_TRUE (pumpUntil ([&] { return field->hasKeyboardFocus (false); }, 1000)) << "the field took the keyboard back";
        }
        answerAlert (c.answer);
        // After every kind of answer the keyboard must return to under, the component that held it
        // before.
        EXPECT_TRUE (pumpUntil ([&] { return under.hasKeyboardFocus (false); }, 1000))
            << "the keyboard went back to what had it before the dialog";
    }
}

TEST (Dialogs, KeysThatReachTheDialogBeforeItsFieldGoIntoTheField)
{
    orvu::MenuLook look;
    auto* window = showRenameDialog (nullptr, look);
    auto* field = orvu::findTextField (*window, "name");
    ASSERT_TRUE (pumpUntil ([&] { return field->hasKeyboardFocus (false); })) << "the field took the keyboard";

    // The dialog's own keys come first in its focus order: as when the window manager gives the
    // dialog the focus before the field has asked for it.
    juce::Component* key = nullptr;
    // Looks for the Cancel button among the window's direct children by its text.
    for (auto* c : window->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (c); button != nullptr && button->getButtonText() == "Cancel")
            key = button;
    ASSERT_NE (key, nullptr);
    key->grabKeyboardFocus();
    ASSERT_TRUE (key->hasKeyboardFocus (false));

    // Keys are sent through the window's peer, the way the system delivers them, not to a
    // component.
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    // Each character is its own key code, with no modifiers.
    for (auto ch : juce::String ("Jx"))
        peer->handleKeyPress (juce::KeyPress ((int) ch, juce::ModifierKeys(), ch));
    // Both characters must land in the field although Cancel had the keyboard when they arrived.
    EXPECT_EQ (field->getText(), "Jx");
    // Closing the dialog leaves nothing modal for the tests that follow.
    answerAlert (escapeKey);
}
