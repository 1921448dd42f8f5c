// The editor window itself: real components on a processor, under a virtual display.
#include "editor/TrelmEditor.h"

#include <cstring>
#include <vector>
#include "tests/ui/EditorTestKit.h"
#include "tests/ui/PanelFixture.h"
#include "tests/unit/TempHome.h"

#include "core/TrelmProcessor.h"
#include "kit/Looks.h"
#include "services/Settings.h"

namespace
{
using trelm::test::answerAlert;
using trelm::test::currentAlert;
using trelm::test::pumpMessages;
using trelm::test::pumpUntil;

const juce::KeyPress escapeKey (juce::KeyPress::escapeKey);

using EditorFixture = trelm::test::EditorTest;

TEST_F (EditorFixture, RestoredScaleSurvivesConstruction)
{
    // The virtual display is 1920 x 1080, so 200 % opens fitted at 175 % and stays stored as 200 %.
    const struct
    {
        float stored;
        int width, height;
    } cases[] = { { 0.0f, 960, 400 }, { 0.75f, 720, 300 }, { 1.25f, 1200, 500 }, { 1.5f, 1440, 600 }, { 2.0f, 1680, 700 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        processor.platform.setUiScale (c.stored);
        auto editor = open();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        pumpMessages (30);
        EXPECT_FLOAT_EQ (processor.platform.getUiScale(), c.stored) << "opening never stores a size";
    }
}

TEST_F (EditorFixture, HostAndCornerSizesAreStoredMenuSizesToo)
{
    auto editor = open();
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 720);
    EXPECT_EQ (constrainer->getMinimumHeight(), 300);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1920);
    EXPECT_EQ (constrainer->getMaximumHeight(), 800);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 2.4);

    editor->setSize (1440, 600);
    EXPECT_FLOAT_EQ (processor.platform.getUiScale(), 1.5f);
    EXPECT_FLOAT_EQ (editor->getUiScale(), 1.5f);
    editor->setSize (0, 0);
    EXPECT_FLOAT_EQ (processor.platform.getUiScale(), 1.5f) << "a zero width is ignored";

    editor->setUiSizeFromMenu (1.25f);
    EXPECT_EQ (editor->getWidth(), 1200);
    EXPECT_FLOAT_EQ (processor.platform.getUiScale(), 1.25f);
    editor->setUiSize (0.75f, false);
    EXPECT_FLOAT_EQ (processor.platform.getUiScale(), 1.25f) << "the editor's own sizes are not stored twice";
}

TEST_F (EditorFixture, ShortcutsReachThePlatform)
{
    auto editor = open();
    const auto press = [&] (int key, int mods) { return editor->keyPressed (juce::KeyPress (key, mods, 0)); };
    ASSERT_TRUE (processor.platform.loadFactory (7, false));
    pumpMessages (30);
    ASSERT_TRUE (processor.platform.canUndo());

    EXPECT_TRUE (press ('z', juce::ModifierKeys::ctrlModifier));
    EXPECT_TRUE (processor.platform.canRedo());
    EXPECT_TRUE (press ('Y', juce::ModifierKeys::ctrlModifier));
    EXPECT_FALSE (processor.platform.canRedo());
    EXPECT_FALSE (press ('z', 0));
    EXPECT_FALSE (press ('c', juce::ModifierKeys::ctrlModifier));

    EXPECT_TRUE (press ('l', juce::ModifierKeys::ctrlModifier));
    EXPECT_NE (processor.learn.state(), trelm::LevelLearn::idle);
    EXPECT_TRUE (press ('l', juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (processor.learn.state(), trelm::LevelLearn::idle);

    const int slot = processor.platform.currentSlot();
    EXPECT_TRUE (press ('C', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (processor.platform.currentSlot(), slot);
    EXPECT_EQ (editor->getTopBar().getCopyLabel(), juce::String (juce::CharPointer_UTF8 ("A \xe2\x86\x92 B")));
}

TEST_F (EditorFixture, TopBarFollowsThePlatform)
{
    auto editor = open();
    auto& bar = editor->getTopBar();
    EXPECT_EQ (bar.getBank(), "FACTORY");
    EXPECT_EQ (bar.getSlot(), 0);

    ASSERT_TRUE (processor.platform.loadFactory (7, false));
    processor.platform.selectSlot (1);
    pumpMessages (60); // change messages arrive asynchronously
    EXPECT_EQ (bar.getPresetName(), processor.platform.currentName());
    EXPECT_EQ (bar.getSlot(), 1);
    EXPECT_EQ (bar.getCopyLabel(), juce::String (juce::CharPointer_UTF8 ("B \xe2\x86\x92 A")));
    EXPECT_TRUE (bar.getBadge().isEmpty());
}

/** JUCE 7's tooltip window keeps its delay to itself: find where a window holds it by making two
    with known delays, then read it there. -1 when the place is not certain. */
int tipDelayOf (const juce::TooltipWindow& window)
{
    const auto placesOf = [] (int delay) {
        const juce::TooltipWindow probe (nullptr, delay);
        std::vector<size_t> places;
        for (size_t at = 0; at + sizeof (int) <= sizeof (juce::TooltipWindow); at += alignof (int))
        {
            int value = 0;
            std::memcpy (&value, reinterpret_cast<const unsigned char*> (&probe) + at, sizeof value);
            if (value == delay)
                places.push_back (at);
        }
        return places;
    };
    const auto places = placesOf (0x3a5c91);
    if (places.size() != 1 || placesOf (0x1d2e4f) != places)
        return -1;
    int delay = 0;
    std::memcpy (&delay, reinterpret_cast<const unsigned char*> (&window) + places[0], sizeof delay);
    return delay;
}

/** The tooltip window as the editor makes it: its own child, 700 ms, the tooltip look, on top. */
void expectEditorTipWindow (TrelmEditor& editor)
{
    auto* tips = editor.getTooltipWindow();
    ASSERT_NE (tips, nullptr);
    EXPECT_EQ (tips->getParentComponent(), &editor) << "a tip shows only for its own editor";
    EXPECT_EQ (tipDelayOf (*tips), 700);
    EXPECT_NE (dynamic_cast<orvu::TooltipLook*> (&tips->getLookAndFeel()), nullptr);
    EXPECT_TRUE (tips->isAlwaysOnTop());
}

TEST_F (EditorFixture, TooltipsFollowThePerUserSetting)
{
    {
        auto editor = open();
        expectEditorTipWindow (*editor); // on by default
        juce::Component::SafePointer<juce::TooltipWindow> first (editor->getTooltipWindow());
        editor->setTooltipsSetting (false);
        EXPECT_EQ (editor->getTooltipWindow(), nullptr);
        EXPECT_EQ (first.getComponent(), nullptr) << "turning tooltips off deletes the window";
        editor->setTooltipsSetting (true);
        expectEditorTipWindow (*editor);
        editor->setTooltipsSetting (false);
    }
    orvu::settings::releaseForTesting(); // read back from disk
    {
        auto editor = open();
        EXPECT_EQ (editor->getTooltipWindow(), nullptr);
        editor->setTooltipsSetting (true);
        expectEditorTipWindow (*editor);
    }
}

TEST_F (EditorFixture, TwoEditorsClosedInEitherOrder)
{
    TrelmProcessor second;
    for (const bool firstGoesFirst : { true, false })
    {
        auto a = open();
        auto b = std::unique_ptr<TrelmEditor> (dynamic_cast<TrelmEditor*> (second.createEditorIfNeeded()));
        ASSERT_NE (b, nullptr);
        pumpMessages (40);
        auto& goes = firstGoesFirst ? a : b;
        auto& stays = firstGoesFirst ? b : a;
        goes.reset();
        pumpMessages (20);
        // The look the later editor installed stays the default while it lives.
        if (firstGoesFirst)
        {
            EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &stays->getLookAndFeel());
        }
        stays.reset();
        pumpMessages (20);
        EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), nullptr);
    }
}

TEST_F (EditorFixture, DeferredActionsAfterTheEditorIsGoneDoNothing)
{
    int ran = 0;
    {
        auto editor = open();
        TrelmEditor::closeLater (*editor, [&] (TrelmEditor&) { ++ran; });
        TrelmEditor::closeLater (*editor, [&] (TrelmEditor&) { ++ran; });
    }
    pumpMessages (50);
    EXPECT_EQ (ran, 0);
}
} // namespace

namespace
{
TEST_F (EditorFixture, OverlayStatesAndDeferredCloses)
{
    auto editor = open();
    EXPECT_EQ (editor->getOverlay(), nullptr);
    editor->showAbout();
    auto* first = editor->getOverlay();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (editor->getAboutCard(), nullptr);
    editor->showAbout();
    EXPECT_EQ (editor->getOverlay(), first) << "a second About keeps the open card";

    // Escape closes through a deferred step.
    static_cast<juce::Component*> (first)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_NE (editor->getOverlay(), nullptr);
    pumpMessages (50);
    EXPECT_EQ (editor->getOverlay(), nullptr);
    EXPECT_EQ (editor->getAboutCard(), nullptr);

    // A close asked for just before the editor goes finds nothing to do.
    editor->showAbout();
    editor->getOverlay()->onClose();
    editor.reset();
    pumpMessages (50);
}

TEST_F (EditorFixture, UpdateAnswersGoToTheCardOrANotice)
{
    auto editor = open();
    editor->showAbout();
    auto* card = editor->getAboutCard();
    ASSERT_NE (card, nullptr);
    card->getCheckKey().triggerClick();
    // The click comes as a message; the answer, from the job thread, as a later one.
    pumpUntil ([card] { return card->isChecking(); }, 250 * 20);
    ASSERT_TRUE (card->isChecking());
    // The feed address is a closed local port: the answer comes back quickly, into the card.
    pumpUntil ([card] { return ! card->isChecking(); }, 250 * 20);
    EXPECT_FALSE (card->isChecking());
    EXPECT_EQ (currentAlert(), nullptr) << "the card's own check answers in the card";

    // Once the card is gone, an answer is a notice.
    editor->closeOverlay();
    editor->getEditorLink().onUpdateMessage ("You have the latest version.");
    pumpMessages (50);
    ASSERT_NE (currentAlert(), nullptr);
    EXPECT_EQ (currentAlert()->getName(), "TRELM LIMITER");
    answerAlert (escapeKey);

    // An empty badge is not a link.
    editor->onBadgeClick();
    pumpMessages (30);
    EXPECT_EQ (currentAlert(), nullptr);
}
} // namespace

namespace
{
TEST_F (EditorFixture, ShortcutsReachTheEditorWhenNothingHasTheFocus)
{
    // As in a plug-in wrapper: the editor inside a top component of the host's window.
    juce::Component top;
    auto editor = open();
    top.addAndMakeVisible (*editor);
    top.setSize (editor->getWidth(), editor->getHeight());
    top.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    top.setVisible (true);
    pumpMessages (50);
    ASSERT_TRUE (processor.platform.loadFactory (7, false));
    pumpMessages (30);
    ASSERT_TRUE (processor.platform.canUndo());
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        focused->giveAwayKeyboardFocus();

    ASSERT_NE (top.getPeer(), nullptr);
    EXPECT_TRUE (top.getPeer()->handleKeyPress (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_TRUE (processor.platform.canRedo()) << "Ctrl+Z reached the editor through the top component";
    top.removeChildComponent (editor.get());
    editor.reset();
}
} // namespace

namespace
{
TEST_F (EditorFixture, APresetLoadElsewhereRepaintsTheOpenBrowser)
{
    auto editor = open();
    editor->getTopBar().onNameClick();
    auto* browser = editor->getBrowser();
    ASSERT_NE (browser, nullptr);
    pumpMessages (50);
    const auto area = editor->getLocalArea (browser, browser->getLocalBounds());
    const auto before = editor->createComponentSnapshot (area);

    // Loaded from elsewhere (a host program, the top bar) into the recent list: the open browser's
    // counts show it.
    processor.platform.loadFactory (1, true);
    ASSERT_TRUE (trelm::hostkit::pumpUntil ([&] { return processor.platform.currentName() != "Default"; }, 3000));
    pumpMessages (50);
    const auto after = editor->createComponentSnapshot (area);

    int changed = 0;
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            changed += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (changed, 10) << "the open browser was repainted";
}

TEST_F (EditorFixture, NamePlateTogglesTheBrowserAndReplacesAbout)
{
    auto editor = open();
    auto& bar = editor->getTopBar();
    bar.onNameClick();
    ASSERT_NE (editor->getBrowser(), nullptr);
    ASSERT_NE (editor->getOverlay(), nullptr);
    // The browser card shows at 388 / 560 of its size: the overlay covers the view in its own units.
    EXPECT_EQ (editor->getOverlay()->getWidth(), 1386);
    EXPECT_EQ (editor->getOverlay()->getHeight(), 577);
    bar.onNameClick();
    EXPECT_EQ (editor->getBrowser(), nullptr);
    EXPECT_EQ (editor->getOverlay(), nullptr);

    editor->showAbout();
    ASSERT_NE (editor->getAboutCard(), nullptr);
    editor->showPresetBrowser (false);
    EXPECT_NE (editor->getAboutCard(), nullptr) << "closing the browser leaves another card alone";
    bar.onNameClick();
    EXPECT_EQ (editor->getAboutCard(), nullptr);
    ASSERT_NE (editor->getBrowser(), nullptr);

    // A browser close still in the queue when the browser has gone another way leaves the next card.
    editor->getBrowser()->getModel().callbacks().close();
    editor->showAbout();
    pumpMessages (50);
    EXPECT_NE (editor->getAboutCard(), nullptr);

    // And one still in the queue when the editor goes does nothing.
    bar.onNameClick();
    ASSERT_NE (editor->getBrowser(), nullptr);
    editor->getBrowser()->getModel().callbacks().close();
    editor->getOverlay()->onClose();
    editor.reset();
    pumpMessages (50);
}
} // namespace

namespace
{
TEST_F (EditorFixture, BrowserDialogsAreDrawnAtTheUiSize)
{
    // The overlay shrinks the browser card to fit the window; its dialogs keep the editor's UI size.
    for (const float size : { 0.75f, 1.0f, 1.5f })
    {
        SCOPED_TRACE (size);
        auto editor = open();
        editor->setUiSizeFromMenu (size);
        editor->setVisible (true);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        pumpMessages (30);
        editor->getTopBar().onNameClick();
        auto* browser = editor->getBrowser();
        ASSERT_NE (browser, nullptr);
        const auto rows = browser->getModel().visibleRows();
        ASSERT_FALSE (rows.empty());

        for (const auto& [name, flow] : { std::pair<const char*, void (orvu::PresetBrowser::*) (const orvu::PresetBrowser::Item&)> {
                                              "rename", &orvu::PresetBrowser::rename },
                                          { "delete", &orvu::PresetBrowser::remove } })
        {
            SCOPED_TRACE (name);
            (browser->*flow) (rows.front());
            auto* alert = trelm::test::waitForAlert();
            ASSERT_NE (alert, nullptr);
            EXPECT_NEAR (static_cast<juce::Component*> (alert)->getDesktopScaleFactor(), size, 0.001f);
            // On the screen: its window is its size at that scale.
            ASSERT_NE (alert->getPeer(), nullptr);
            EXPECT_NEAR (alert->getPeer()->getBounds().getWidth(), alert->getWidth() * size, 1.5);
            answerAlert (escapeKey);
        }
        editor->removeFromDesktop();
    }
}
} // namespace
