// trelm-viewer: the front panel with a live processor in a real window, fed a generated test
// signal in real time so the needle moves; or, with --screenshot, a picture of it written to a PNG.
//
//   trelm-viewer [--scale 1.25] [--stereo M/S] [--set 2] [--param id=text]... [--learn 1]
//                [--screenshot out.png] [--seconds 1.5]
#include "core/TrelmProcessor.h"
#include "editor/HelpTexts.h"
#include "editor/TrelmPanel.h"
#include "tools/hostkit/Pictures.h"
#include "tools/render/TestSignal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <cstdio>

namespace
{
// Returning 0 tells Xlib to go on after any X error.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

/** Plays the test signal through the processor on its own thread at the pace of real audio. */
class AudioFeeder : public juce::Thread
{
public:
    // The processor is prepared before the thread can start, so processBlock never runs
    // unprepared.
    explicit AudioFeeder (TrelmProcessor& p) : juce::Thread ("viewer audio"), proc (p)
    {
        proc.setRateAndBufferSizeDetails (rate, block);
        proc.prepareToPlay (rate, block);
    }
    ~AudioFeeder() override { stopThread (2000); }

    // Pacing uses an absolute schedule: next advances by exactly one block's duration each time,
    // so sleep rounding does not add up. When behind, no sleep happens and the loop catches up.
    void run() override
    {
        juce::AudioBuffer<float> io (2, block);
        juce::MidiBuffer midi;
        int pos = 0;
        auto next = juce::Time::getMillisecondCounterHiRes();
        while (! threadShouldExit())
        {
            for (int c = 0; c < 2; ++c)
                io.copyFrom (c, 0, signal, c, pos, block);
            // Wrapping modulo length minus one block keeps pos + block inside the signal. With 8 s
            // at 48000 Hz (384000 samples), pos stays below 383488, so the last read ends by
            // sample 384000.
            pos = (pos + block) % (signal.getNumSamples() - block);
            proc.processBlock (io, midi);
            // 512 samples at 48000 Hz is about 10.667 ms per block.
            next += 1000.0 * block / rate;
            const auto wait = next - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0)
                juce::Thread::sleep ((int) wait);
        }
    }

private:
    static constexpr double rate = 48000.0;
    static constexpr int block = 512;
    TrelmProcessor& proc;
    juce::AudioBuffer<float> signal = trelm::render::testSignal (rate, 8.0, -3.0);
};

/** The panel at a UI scale, applied as a transform the way the editor applies its size. */
class Holder : public juce::Component
{
public:
    // The window size follows the scale, e.g. 1.25 gives 1200 x 450 around the 960 x 360 panel.
    Holder (TrelmProcessor& p, float scale) : panel (p, trelm::ui::helpText)
    {
        addAndMakeVisible (panel);
        panel.setTransform (juce::AffineTransform::scale (scale));
        setSize (juce::roundToInt (960.0f * scale), juce::roundToInt (360.0f * scale));
        panel.onContextMenu = [] (const juce::String& id) { std::printf ("context menu: '%s'\n", id.toRawUTF8()); };
    }

    trelm::ui::TrelmPanel panel;

private:
    // Shows tooltips for the holder's children after a 600 ms hover.
    juce::TooltipWindow tips { this, 600 };
};

class ViewerWindow : public juce::DocumentWindow
{
public:
    explicit ViewerWindow (juce::Component* content)
        : juce::DocumentWindow ("TRELM LIMITER panel", juce::Colours::black, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        // Non-owned, because holder lives on main's stack and the window must not delete it. The
        // window resizes to fit the holder.
        setContentNonOwned (content, true);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }
    // Closing ends runDispatchLoop in main, which then tears down in order.
    void closeButtonPressed() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }
};

// The parameter's own text parser turns the text into a normalized value. Returns false, with a
// message, for an unknown id.
bool setByText (TrelmProcessor& p, const juce::String& id, const juce::String& text)
{
    auto* prm = p.apvts.getParameter (id);
    if (prm == nullptr)
    {
        std::fprintf (stderr, "unknown parameter %s\n", id.toRawUTF8());
        return false;
    }
    prm->setValueNotifyingHost (prm->getValueForText (text));
    return true;
}

int usage()
{
    std::fprintf (stderr, "usage: trelm-viewer [--scale s] [--stereo Link|L/R|M/S|Series] [--set 1|2] [--param id=text]...\n"
                          "                    [--learn state] [--screenshot out.png] [--seconds s]\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    // Xlib requires this before any other Xlib call when several threads use it, as the audio
    // thread runs alongside the GUI here.
    XInitThreads();
    XSetErrorHandler (ignoreXError); // a bare X server raises a harmless error on the first window
    juce::ScopedJuceInitialiser_GUI juce;

    float scale = 1.0f;
    double seconds = 1.5;
    int learnState = 0;
    juce::String screenshot;
    TrelmProcessor proc;

    // Every option takes a value, so an option without one, or an unknown option, ends in usage
    // with exit code 2.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const bool hasValue = i + 1 < argc;
        const juce::String value = hasValue ? juce::String (argv[i + 1]) : juce::String();
        if (arg == "--help" || arg == "-h")
            return usage();
        if (! hasValue)
            return usage();
        ++i;
        if (arg == "--scale")
            scale = juce::jlimit (0.5f, 4.0f, value.getFloatValue());
        else if (arg == "--seconds")
            seconds = juce::jlimit (0.0, 60.0, value.getDoubleValue());
        else if (arg == "--screenshot")
            screenshot = value;
        else if (arg == "--learn")
            learnState = value.getIntValue();
        else if (arg == "--stereo")
        {
            if (! setByText (proc, "stereo", value))
                return 2;
        }
        else if (arg == "--set")
            proc.editSet = value.getIntValue() == 2 ? 1 : 0;
        else if (arg == "--param" && value.containsChar ('='))
        {
            if (! setByText (proc, value.upToFirstOccurrenceOf ("=", false, false), value.fromFirstOccurrenceOf ("=", false, false)))
                return 2;
        }
        else
            return usage();
    }

    // The audio starts after all parameters are set, and keeps feeding the processor during a
    // screenshot's delay too.
    AudioFeeder audio (proc);
    audio.startThread();

    Holder holder (proc, scale);
    // State 0 leaves the panel's own learn-state source in place.
    if (learnState != 0)
        holder.panel.learnStateSource = [learnState] { return learnState; };

    std::unique_ptr<ViewerWindow> window;
    int result = 0;
    // A screenshot run opens no window; the snapshot is taken from the unshown holder once the
    // delay has let the feeder move the meters.
    if (screenshot.isEmpty())
        window = std::make_unique<ViewerWindow> (&holder);
    else
        juce::Timer::callAfterDelay ((int) (seconds * 1000.0), [&] {
            const auto image = holder.createComponentSnapshot (holder.getLocalBounds(), true, 1.0f);
            const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (screenshot);
            if (! trelm::hostkit::writePng (image, out))
            {
                std::fprintf (stderr, "cannot write %s\n", out.getFullPathName().toRawUTF8());
                result = 1;
            }
            else
                std::printf ("wrote %s (%d x %d)\n", out.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });

    // Blocks until the close button or the screenshot callback calls stopDispatchLoop.
    juce::MessageManager::getInstance()->runDispatchLoop();
    window.reset();
    // The audio thread is stopped before proc goes out of scope, since it calls processBlock on
    // proc.
    audio.stopThread (2000);
    return result;
}
