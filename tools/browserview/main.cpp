// trelm-browserview: the preset browser in its glass overlay and the preset info plate over a stand-in
// editor, with a live processor behind them: rows load through the Platform, SAVE AS... and "Edit
// category / tags..." open the plate, which saves through the Platform. With --screenshot <folder>
// it writes PNGs of both and quits.
#include "core/TrelmProcessor.h"
#include "editor/PresetCallbacks.h"
#include "kit/GlassOverlay.h"
#include "kit/Looks.h"
#include "kit/Palette.h"
#include "kit/PresetBrowser.h"
#include "kit/PresetMetaPlate.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetFile.h"
#include "presets/PresetStore.h"
#include "tools/hostkit/MessagePump.h"
#include "tools/hostkit/Pictures.h"

#include <X11/Xlib.h>
#undef KeyPress   // an Xlib macro; juce::KeyPress is meant below

#include <iostream>


namespace
{
// Installed as the Xlib error handler so X errors are dropped; Xlib's default handler would end
// the process.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

using trelm::hostkit::pumpFor;

/** The editor's place: a plain panel with the current preset's name; B opens the browser. */
struct Stage : juce::Component, juce::ChangeListener
{
    // Listening to the platform's broadcaster lets the header repaint with the current preset's
    // name; tooltips appear after 700 ms.
    explicit Stage (TrelmProcessor& p) : processor (p)
    {
        setLookAndFeel (&look);
        setWantsKeyboardFocus (true);
        processor.platform.broadcaster.addChangeListener (this);
        tips = std::make_unique<juce::TooltipWindow> (this, 700);
        tips->setLookAndFeel (&tipLook);
        setSize (1400, 700);
    }

    // look and tipLook are members destroyed after this body, so every component using them is
    // detached or deleted first; menus are dismissed before anything else goes.
    ~Stage() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        processor.platform.broadcaster.removeChangeListener (this);
        tips->setLookAndFeel (nullptr);
        tips.reset();            // a child too: it goes before the others are deleted
        deleteAllChildren();     // the overlay and any plate
        // deleteAllChildren already deleted the overlay; the pointer is cleared so nothing uses it
        // afterwards.
        overlay = nullptr;
        setLookAndFeel (nullptr);
    }

    void userTriedToCloseWindow() override { removeFromDesktop(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (orvu::palette::background);
        g.setColour (orvu::palette::panel);
        g.fillRoundedRectangle (20.0f, 60.0f, (float) getWidth() - 40.0f, (float) getHeight() - 80.0f, 10.0f);
        g.setColour (orvu::palette::accent.withAlpha (0.5f));
        for (int i = 0; i < 6; ++i)
            g.fillEllipse ((float) (120 + i * 200), (float) getHeight() * 0.45f, 90.0f, 90.0f);

        const auto id = processor.platform.currentIdentity();
        g.setColour (orvu::palette::text);
        g.setFont (20.0f);
        g.drawText (id.name + "  (" + trelm::presetKindName (id.kind) + ")", 20, 10, getWidth() - 40, 40,
                    juce::Justification::centredLeft);
        g.setColour (orvu::palette::steel);
        g.setFont (15.0f);
        g.drawText ("B: preset browser   S: save preset", 20, 10, getWidth() - 40, 40, juce::Justification::centredRight);
    }

    void resized() override
    {
        if (overlay != nullptr)
            overlay->setBounds (getLocalBounds());
    }

    // Only lowercase b and s are handled; any other key returns false and passes on.
    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key.getTextCharacter() == 'b')
            openBrowser();
        else if (key.getTextCharacter() == 's')
            openPlate (true, {});
        else
            return false;
        return true;
    }

    // At most one overlay at a time. The callback record starts from presetCallbacks, then load,
    // save, edit, close and keep-open are replaced with this stage's versions.
    void openBrowser()
    {
        if (overlay != nullptr)
            return;

        auto record = trelm::ui::presetCallbacks (processor);
        juce::Component::SafePointer<Stage> self (this);
        // User rows load by name, factory rows by index.
        record.load = [this] (const orvu::PresetBrowser::Item& item)
        {
            if (item.isUser())
                processor.platform.loadUserPreset (item.name);
            else
                processor.platform.loadFactory (item.index, true);
        };
        record.saveAs = [this] { openPlate (true, {}); };
        record.editMeta = [this] (const orvu::PresetBrowser::Item& item) { openPlate (false, item); };
        // The SafePointer lets the posted close do nothing if the stage is gone by the time it
        // runs.
        record.close = [self]
        {
            // Posted: the browser asks from inside its own callbacks.
            juce::MessageManager::callAsync ([self] { if (self != nullptr) self->closeBrowser(); });
        };
        // keepOpen lives on the stage, so the setting survives closing and reopening the browser.
        record.getKeepOpen = [this] { return keepOpen; };
        record.setKeepOpen = [this] (bool on) { keepOpen = on; };

        // Copied before the record is moved into the browser, so the overlay gets the same close
        // callback.
        auto close = record.close;
        auto content = std::make_unique<orvu::PresetBrowser> (std::move (record));
        browser = content.get();
        // The overlay is a child held by raw pointer: closeBrowser or deleteAllChildren deletes
        // it.
        overlay = new orvu::GlassOverlay (*this, std::move (content), { 1330, 560 }, close);
        overlay->setBounds (getLocalBounds());
        addAndMakeVisible (overlay);
        browser->grabKeyboardFocus();
    }

    void closeBrowser()
    {
        // browser is cleared with it because the plate's callback checks browser before
        // refreshing.
        delete overlay;
        overlay = nullptr;
        browser = nullptr;
        grabKeyboardFocus();
    }

    // Categories are the factory ones plus "User"; known tags are every factory preset's tags,
    // each kept once.
    void openPlate (bool saving, const orvu::PresetBrowser::Item& item)
    {
        orvu::PresetMetaPlate::Options options;
        options.categories = trelm::presets::factoryCategories();
        options.categories.add ("User");
        options.normaliseTags = [] (const juce::String& text) { return trelm::presets::parseTags (text); };
        for (const auto& row : trelm::presets::factoryPresets())
            for (const auto& tag : row.tags)
                options.knownTags.addIfNotAlreadyThere (tag);

        juce::Component::SafePointer<Stage> self (this);
        // Saving starts from the current name in "User", with tags and description taken from the
        // default item passed in; editing copies the chosen item's fields.
        const orvu::PresetMetaPlate::Values values { saving ? processor.platform.currentName() : item.name,
                                                     saving ? juce::String ("User") : item.category, item.tags,
                                                     item.description };
        orvu::showPresetMetaPlate (*this, saving ? "Save preset" : "Edit preset", saving, values, std::move (options),
                                   [self, saving] (const orvu::PresetMetaPlate::Values& v)
                                   {
                                       // The stage may have been destroyed before the plate is
                                       // confirmed.
                                       if (self == nullptr)
                                           return;

                                       trelm::presets::PresetInfo info { v.category, v.tags, v.description };
                                       if (saving)
                                           self->processor.platform.saveUserPreset (v.name, info, false);
                                       else
                                           self->processor.platform.writePresetInfo (v.name, info);

                                       // Refreshing an open browser makes the saved or edited row
                                       // show at once.
                                       if (self->browser != nullptr)
                                           self->browser->refresh();
                                   },
                                   1.0f);
    }

    TrelmProcessor& processor;
    orvu::MenuLook look;
    orvu::TooltipLook tipLook;
    std::unique_ptr<juce::TooltipWindow> tips;
    orvu::GlassOverlay* overlay = nullptr;
    orvu::PresetBrowser* browser = nullptr;
    bool keepOpen = false;
};

// Adds a line to stdout reporting whether the write succeeded.
bool writePng (const juce::Image& image, const juce::File& file)
{
    const bool ok = trelm::hostkit::writePng (image, file);
    std::cout << (ok ? "wrote " : "could not write ") << file.getFullPathName() << std::endl;
    return ok;
}

// Returns how many of the two snapshots failed to write. Each 200 ms pump lets the new components
// lay out and paint before the snapshot; the plate stays open until the stage is destroyed.
int screenshots (Stage& stage, const juce::File& folder)
{
    folder.createDirectory();
    int failures = 0;
    stage.openBrowser();
    pumpFor (200);
    failures += writePng (stage.createComponentSnapshot (stage.getLocalBounds()), folder.getChildFile ("browser.png")) ? 0 : 1;
    stage.closeBrowser();

    stage.openPlate (true, {});
    pumpFor (200);
    failures += writePng (stage.createComponentSnapshot (stage.getLocalBounds()), folder.getChildFile ("plate.png")) ? 0 : 1;
    return failures;
}
} // namespace

int main (int argc, char** argv)
{
    // XInitThreads must be the first Xlib call for Xlib to be used from more than one thread.
    XInitThreads();
    XSetErrorHandler (ignoreXError);
    juce::ScopedJuceInitialiser_GUI juce;

    // Screenshot mode needs the flag and a folder; any other argument prints usage, and arguments
    // past the folder are ignored.
    const bool shots = argc >= 3 && juce::String (argv[1]) == "--screenshot";
    if (argc >= 2 && ! shots)
    {
        std::cout << "usage: trelm-browserview [--screenshot <folder>]" << std::endl;
        return 2;
    }

    int result = 0;
    {
        TrelmProcessor processor;
        // Prepared at 48 kHz with 512-sample blocks, so the processor behind the browser is live.
        processor.prepareToPlay (48000.0, 512);
        Stage stage (processor);
        stage.setTopLeftPosition (60, 60);
        stage.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasCloseButton
                            | juce::ComponentPeer::windowAppearsOnTaskbar);
        stage.setVisible (true);
        stage.grabKeyboardFocus();

        if (shots)
        {
            result = screenshots (stage, juce::File::getCurrentWorkingDirectory().getChildFile (argv[2])) == 0 ? 0 : 1;
        }
        else
        {
            std::cout << "B opens the preset browser, S the save plate. Close the window to quit." << std::endl;
            // Runs until userTriedToCloseWindow takes the stage off the desktop, sleeping 5 ms
            // whenever no message was dispatched.
            while (stage.isOnDesktop())
                if (! juce::dispatchNextMessageOnSystemQueue (true))
                    juce::Thread::sleep (5);
        }
    }

    return result;
}
