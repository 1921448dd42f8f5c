// trelm_panel_bench: times one full paint of the front panel (background, switches, needle, every
// shadow and knob, the set label) at UI scales 100 % and 200 %, as a window's first show, a resize
// or an uncovering paints it (and at 125 %, where the 2x pictures are scaled down); the 16 ms timer
// repaints only what changed (trelm_window_bench). Prints the best and the median time per paint
// and the share of one 16 ms tick.
#include "core/TrelmProcessor.h"
#include "editor/HelpTexts.h"
#include "editor/TrelmPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
int ignoreXError (Display*, XErrorEvent*) { return 0; }

struct Timing
{
    double bestMs = 0.0, medianMs = 0.0;
};

Timing timePaints (TrelmProcessor& proc, float scale, int paints)
{
    juce::Component holder;
    trelm::ui::TrelmPanel panel (proc, trelm::ui::helpText);
    holder.addAndMakeVisible (panel);
    panel.setTransform (juce::AffineTransform::scale (scale));
    holder.setSize (juce::roundToInt (960.0f * scale), juce::roundToInt (360.0f * scale));
    panel.tick (1.0); // the needle somewhere off its rest

    juce::Image target (juce::Image::ARGB, holder.getWidth(), holder.getHeight(), true);
    auto paintOnce = [&] {
        juce::Graphics g (target);
        holder.paintEntireComponent (g, false);
    };
    paintOnce(); // the first paint fills the picture cache; later ones are what every tick costs

    std::vector<double> ms;
    for (int i = 0; i < paints; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        paintOnce();
        ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }
    std::sort (ms.begin(), ms.end());
    return { ms.front(), ms[ms.size() / 2] };
}
} // namespace

int main (int argc, char** argv)
{
    XInitThreads();
    XSetErrorHandler (ignoreXError);
    juce::ScopedJuceInitialiser_GUI juce;

    const int paints = argc > 1 ? std::max (1, std::atoi (argv[1])) : 60;
    TrelmProcessor proc;
    proc.apvts.getParameter ("stereo")->setValueNotifyingHost (1.0f); // Series: the set label is drawn too
    proc.apvts.getParameter ("aThd")->setValueNotifyingHost (1.0f);   // and one toggle is on

    std::printf ("%-8s %12s %12s %14s\n", "scale", "best ms", "median ms", "of a 16 ms tick");
    for (float scale : { 1.0f, 1.25f, 2.0f })
    {
        const auto t = timePaints (proc, scale, paints);
        std::printf ("%-8s %12.2f %12.2f %13.0f %%\n", (juce::String (juce::roundToInt (scale * 100.0f)) + " %").toRawUTF8(),
                     t.bestMs, t.medianMs, 100.0 * t.medianMs / 16.0);
    }
    return 0;
}
