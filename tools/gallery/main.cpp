// trelm-gallery: shows the kit's chrome (top bar, main-menu style menu with help rows, About card in
// its glass overlay, alerts) in a real window, and with --screenshot <folder> writes PNGs of each.
#include "kit/Dialogs.h"
#include "kit/GlassOverlay.h"
#include "kit/Looks.h"
#include "kit/MenuRows.h"
#include "kit/Palette.h"
#include "kit/TopBar.h"
#include "tools/gallery/GalleryParts.h"
#include "tools/hostkit/MessagePump.h"
#include "tools/hostkit/Pictures.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <iostream>

namespace
{
using trelm::hostkit::pumpFor;
using trelm::hostkit::pumpUntil;

// main installs this as the X error handler. Returning 0 drops the error, so a failing X request
// such as an XGetImage outside the screen does not end the process through Xlib's default handler.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

// The bytes are read as UTF-8 because juce::String's const char* constructor expects ASCII.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

/** What the screen shows in an area: every window, as composed by the X server. */
juce::Image grabScreen (juce::Rectangle<int> area)
{
    // The image is cleared first, so a failed connection or a failed grab still returns a black
    // picture of the requested size.
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return image;

    const auto root = DefaultRootWindow (display);

    // The grab reads the root window, so menus and tips that sit in their own top-level windows
    // are captured as they appear. A component snapshot would leave them out.
    if (auto* x = XGetImage (display, root, area.getX(), area.getY(), (unsigned) area.getWidth(), (unsigned) area.getHeight(),
                             AllPlanes, ZPixmap))
    {
        for (int py = 0; py < area.getHeight(); ++py)
            for (int px = 0; px < area.getWidth(); ++px)
            {
                // Each pixel value is split as 0xRRGGBB. For example, 0x336699 gives red 0x33,
                // green 0x66 and blue 0x99. The loop fetches one pixel per call.
                const auto p = XGetPixel (x, px, py);
                image.setPixelAt (px, py, juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff),
                                                        (juce::uint8) (p & 0xff)));
            }

        XDestroyImage (x);
    }

    XCloseDisplay (display);
    return image;
}

// Wraps the hostkit writer so that every picture in a screenshot run logs one line saying whether
// it was written.
bool writePng (const juce::Image& image, const juce::File& file)
{
    const bool ok = trelm::hostkit::writePng (image, file);
    std::cout << (ok ? "wrote " : "could not write ") << file.getFullPathName() << std::endl;
    return ok;
}

//==============================================================================
/** The editor's view as the gallery shows it: the top bar over a plain panel, with keys that open
    each piece of chrome.
*/
struct Stage : juce::Component
{
    // Each bar action opens one piece of chrome. The menu key opens the sample menu, the name
    // plate the About card, the badge the update alert, and SAVE a yes/no question whose answer
    // does nothing.
    Stage()
    {
        setLookAndFeel (&menuLook);
        gallery::decorateTopBar (bar);
        bar.setPresetName ("Glue Bus", "FACTORY");
        bar.setBadge ("UPDATE 1.0.2");
        bar.onMenu = [this] { showMenu(); };
        bar.onNameClick = [this] { showAbout(); };
        bar.onBadgeClick = [this] { gallery::showUpdateAlert (this, &menuLook); };
        bar.onCopy = [this] { bar.showCopied(); };
        // Slot 0 gets one label and every other slot gets the other. Both are read as UTF-8.
        bar.onSlot = [this] (int s) { bar.setSlot (s, s == 0 ? utf8 ("A \xe2\x86\x92 B") : utf8 ("B \xe2\x86\x92 A")); };
        bar.onSave = [this] { orvu::askYesNo (this, &menuLook, "Save preset", "Replace \"Glue Bus\" with the current settings?",
                                              "REPLACE", "CANCEL", [] {}); };
        addAndMakeVisible (bar);
        setSize (960, 440);
        // The tooltip window takes this component as its parent and uses a 700 ms delay. Only it
        // uses tooltipLook; the rest of the stage uses menuLook.
        tips = std::make_unique<juce::TooltipWindow> (this, 700);
        tips->setLookAndFeel (&tooltipLook);
    }

    ~Stage() override
    {
        // The order matters. Open menus and the overlay are closed first, and every component
        // drops its look-and-feel before the members menuLook and tooltipLook are destroyed,
        // because JUCE asserts when a LookAndFeel dies while it is still in use.
        juce::PopupMenu::dismissAllActiveMenus();
        overlay.reset();
        tips->setLookAndFeel (nullptr);
        tips.reset();
        setLookAndFeel (nullptr);
    }

    // Closing the window only takes the stage off the desktop. interactive() polls isOnDesktop and
    // ends its loop when that happens.
    void userTriedToCloseWindow() override { removeFromDesktop(); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (orvu::palette::background);
        g.setColour (orvu::palette::panel);
        g.fillRoundedRectangle (20.0f, 60.0f, 920.0f, 360.0f, 10.0f);
        g.setColour (orvu::palette::steel);
        g.setFont (16.0f);
        g.drawText ("front panel", getLocalBounds().withTrimmedTop (40), juce::Justification::centred);
    }

    void resized() override
    {
        bar.setBounds (0, 0, getWidth(), 40);

        if (overlay != nullptr)
            overlay->setBounds (getLocalBounds());
    }

    void showMenu()
    {
        // A fresh menu is built on each open. The popup anchors to the bar's menu key, is at least
        // 236 pixels wide, and its help tips use tooltipLook after 700 ms.
        auto menu = gallery::mainMenuSample();
        menu.setLookAndFeel (&menuLook);
        orvu::showMenu (menu, juce::PopupMenu::Options().withTargetComponent (&bar.menuKey()).withMinimumWidth (236),
                        &tooltipLook, 700);
    }

    void showAbout()
    {
        auto card = gallery::makeAboutCard();

        // If no card is returned, nothing opens and overlay stays as it was.
        if (card == nullptr)
            return;

        // The close callback defers the reset with callAsync because it runs inside the overlay,
        // and destroying the overlay from within its own callback would delete the object that is
        // still running. The SafePointer skips the reset if the stage is gone by then.
        overlay = std::make_unique<orvu::GlassOverlay> (*this, std::move (card), juce::Point<int> (960, 420), [this]
        {
            juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<Stage> (this)]
            {
                if (safe != nullptr)
                    safe->overlay.reset();
            });
        });

        // The card is laid out at 960 × 420 and shown at 6/7 of that, as in the editor.
        const float e = 6.0f / 7.0f;
        // The overlay is sized at the stage's size divided by 6/7 and then scaled by 6/7, so after
        // the transform it covers the stage exactly. For example, a 960 by 440 stage gives 1120 by
        // 513 before scaling.
        overlay->setBounds (0, 0, juce::roundToInt (getWidth() / e), juce::roundToInt (getHeight() / e));
        overlay->setTransform (juce::AffineTransform::scale (e));
        addAndMakeVisible (*overlay);
        // Focus moves to the overlay so that key presses reach it instead of the stage.
        overlay->grabKeyboardFocus();
    }

    orvu::MenuLook menuLook;
    orvu::TooltipLook tooltipLook;
    orvu::TopBar bar { "TRELM LIMITER" };
    std::unique_ptr<juce::TooltipWindow> tips;
    std::unique_ptr<orvu::GlassOverlay> overlay;
};

orvu::TipRow* showingTipRow() { return orvu::findShowingTipRow(); }

juce::Component* visibleTip() { return orvu::findVisibleMenuTip(); }

// A menu row lives inside the popup's own window, so its top-level component is the whole menu.
juce::Component* findMenuWindow (juce::Component* row)
{
    return row != nullptr ? row->getTopLevelComponent() : nullptr;
}

// The system pointer is moved, and the peer is also given a mouse event with no buttons at the
// same point. JUCE then sees the hover at once, without waiting for the window system to report
// the move.
void hover (juce::Component& c)
{
    juce::Desktop::setMousePosition (c.getScreenBounds().getCentre());

    if (auto* peer = c.getPeer())
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                peer->globalToLocal (c.getScreenBounds().getCentre().toFloat()), {},
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
}

// Returns the number of pictures that failed; main turns any nonzero count into exit status 1.
int screenshots (const juce::File& folder)
{
    folder.createDirectory();
    int failures = 0;

    Stage stage;
    stage.setTopLeftPosition (40, 40);
    // No title-bar flag is given, so the window has no frame around the stage.
    stage.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    stage.setVisible (true);
    stage.toFront (true);
    // Waits up to 3 s for this process to hold the focus and then 200 ms for painting, because the
    // menu and the screen grabs need a visible window that has the focus.
    pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 3000);
    pumpFor (200);

    // The top bar, at the display density of a 200 % UI.
    failures += writePng (stage.bar.createComponentSnapshot (stage.bar.getLocalBounds(), true, 2.0f),
                          folder.getChildFile ("topbar.png")) ? 0 : 1;

    // A menu as the editor opens it, with the pointer resting on a help row. Another program on the
    // same display may take the focus, which closes the menu: then it is opened again.
    bool menuShot = false;

    // Makes up to three attempts. Each starts from closed menus and a stage brought to the front.
    for (int attempt = 0; attempt < 3 && ! menuShot; ++attempt)
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pumpFor (100);
        stage.toFront (true);
        pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 2000);
        stage.showMenu();

        // First waits for any help row to show, then hovers that row and waits for that same row's
        // tip, because the tip belongs to whichever row is hovered.
        if (! pumpUntil ([] { return showingTipRow() != nullptr; }, 3000))
            continue;

        auto* row = showingTipRow();
        hover (*row);

        if (! pumpUntil ([row] { return visibleTip() != nullptr && showingTipRow() == row; }, 4000))
            continue;

        // After the pause the row and its tip are checked again; if either changed, this attempt
        // is dropped and the next one starts.
        pumpFor (150);

        if (showingTipRow() != row || visibleTip() == nullptr)
            continue;

        // The grab covers the menu window and the tip together, grown by 12 pixels on each side
        // and clipped to a 1920 by 1080 area at the screen origin.
        const auto area = findMenuWindow (row)->getScreenBounds().getUnion (visibleTip()->getScreenBounds());
        menuShot = writePng (grabScreen (area.expanded (12).getIntersection ({ 0, 0, 1920, 1080 })),
                             folder.getChildFile ("menu.png"));
    }

    if (! menuShot)
    {
        std::cerr << "no screenshot of the menu with its tooltip" << std::endl;
        ++failures;
    }

    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (200);

    // The About card in its overlay over the editor.
    stage.showAbout();

    // With no card there is no overlay, so no About picture is taken and no failure is counted.
    if (stage.overlay != nullptr)
    {
        pumpFor (200);
        failures += writePng (stage.createComponentSnapshot (stage.getLocalBounds(), true, 1.0f),
                              folder.getChildFile ("about.png")) ? 0 : 1;
        stage.overlay.reset();
    }

    // Alerts, as the screen shows them.
    const auto alertShot = [&] (const char* name, const std::function<void()>& show)
    {
        show();

        // An alert that does not become modal within 3 s counts as one failure, and no picture is
        // taken for it.
        if (! pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, 3000))
        {
            ++failures;
            return;
        }

        pumpFor (300);
        auto* alert = juce::Component::getCurrentlyModalComponent();
        // The alert is grabbed from the screen rather than snapshotted, so it is captured as the
        // window system composes it.
        failures += writePng (grabScreen (alert->getScreenBounds()), folder.getChildFile (name)) ? 0 : 1;
        // The alert is dismissed with result 0, and the wait that follows ensures no modal
        // component is left before the next alert opens, so two alerts never share one grab.
        alert->exitModalState (0);
        pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 3000);
        pumpFor (100);
    };

    // Calling bar.onSave directly opens the question the same way a click on SAVE does.
    alertShot ("alert-question.png", [&] { stage.bar.onSave(); });
    alertShot ("alert-update.png", [&] { gallery::showUpdateAlert (&stage, &stage.menuLook); });

    return failures;
}

int interactive()
{
    Stage stage;
    stage.setTopLeftPosition (80, 80);
    stage.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasCloseButton
                        | juce::ComponentPeer::windowAppearsOnTaskbar);
    stage.setVisible (true);
    std::cout << "Menu key: menu; name plate: About card; badge: update alert; SAVE: question. Close the window to quit."
              << std::endl;

    // The loop runs until the close button takes the stage off the desktop. Passing true makes
    // dispatch return at once when nothing is pending, and the 5 ms sleep then keeps the loop from
    // spinning.
    while (stage.isOnDesktop())
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // XInitThreads must come before any other Xlib call, and both JUCE and grabScreen open
    // displays. The error handler is process-wide, so setting it here covers every connection.
    XInitThreads();
    XSetErrorHandler (ignoreXError);
    juce::ScopedJuceInitialiser_GUI juce;

    // --screenshot needs a folder name, which is resolved against the working directory. Any other
    // argument prints the usage line and returns 2.
    if (argc >= 3 && juce::String (argv[1]) == "--screenshot")
        return screenshots (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2])) == 0 ? 0 : 1;

    if (argc >= 2)
    {
        std::cout << "usage: trelm-gallery [--screenshot <folder>]" << std::endl;
        return 2;
    }

    return interactive();
}
