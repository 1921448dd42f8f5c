// trelm_read_bench: times reading hostile and oversized inputs on the message thread: preset files
// through the preset reader, host states through setStateInformation (and the save after each).
// Prints the best of several runs in milliseconds. Usage: trelm_read_bench [case-name-part ...] (all cases by default).
#include "core/TrelmProcessor.h"
#include "presets/PresetFile.h"
#include "tools/hostkit/StateBlob.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{
std::string repeat (int times, const std::function<std::string (int)>& part)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += part (i);
    return s;
}

struct Case
{
    std::string name;
    std::string text;
    bool isState;
};

std::vector<Case> cases()
{
    const auto preset = [] (const std::string& inner) { return "<TRELMPRESET presetName=\"P\"" + inner; };
    const auto state = [] (const std::string& inner) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TRELM presetName=\"S\"" + inner; };
    const auto param = [] (int i) { return "<PARAM id=\"future" + std::to_string (i) + "\" value=\"" + std::to_string (i) + "\"/>"; };

    return {
        { "preset: 30 attributes (a real preset)", preset (repeat (26, [] (int i) { return " p" + std::to_string (i) + "=\"1.5\""; }) + "/>"), false },
        { "preset: 20 000 attributes (209 KB)", preset (repeat (20000, [] (int i) { return " p" + std::to_string (i) + "=\"1\""; }) + "/>"), false },
        { "preset: 1 000 attributes", preset (repeat (1000, [] (int i) { return " p" + std::to_string (i) + "=\"1\""; }) + "/>"), false },
        { "preset: 50 000 levels of nesting (150 KB)", preset (">" + repeat (50000, [] (int) { return "<a>"; })), false },
        { "preset: one 250 KB value", preset (" aMix=\"" + std::string (250000, '9') + "\"/>"), false },
        { "state: 36 entries (a real state)", state (">" + repeat (34, param) + "<MIDI/></TRELM>"), true },
        { "state: 60 000 root attributes (0.7 MB)", state (repeat (60000, [] (int i) { return " k" + std::to_string (i) + "=\"1\""; }) + "/>"), true },
        { "state: 100 000 root attributes (1.5 MB)", state (repeat (100000, [] (int i) { return " k" + std::to_string (i) + "=\"1\""; }) + "/>"), true },
        { "state: 0.9 MB of unknown PARAM entries", state (">" + repeat (25000, param) + "</TRELM>"), true },
        { "state: 3.9 MB of unknown PARAM entries", state (">" + repeat (100000, param) + "</TRELM>"), true },
        { "state: 35 000 MIDI entries (0.9 MB)", state ("><MIDI>" + repeat (35000, [] (int i) { return "<CC cc=\"" + std::to_string (i % 120) + "\" param=\"aMix\"/>"; }) + "</MIDI></TRELM>"), true },
        { "state: 1 000 000 MIDI entries (26 MB)", state ("><MIDI>" + repeat (1000000, [] (int) { return "<CC cc=\"7\" param=\"aMix\"/>"; }) + "</MIDI></TRELM>"), true },
        { "state: 84 MB of unknown PARAM entries", state (">" + repeat (2000000, param) + "</TRELM>"), true },
        { "state: 50 000 levels of nesting", state (">" + repeat (50000, [] (int) { return "<a>"; })), true },
        { "state: recursive entity", "<!DOCTYPE TRELM [<!ENTITY a \"&xa;\">]><TRELM presetName=\"&a;\"/>", true },
    };
}

template <typename Function>
double bestMs (Function&& read, int runs)
{
    double best = 1.0e30;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        read();
        best = std::min (best, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }
    return best;
}
} // namespace

int main (int argc, char** argv)
{
    // Logs and settings go to a throw-away home.
    const auto home = juce::File::createTempFile ("trelm-read-bench");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI juce;
    const auto file = home.getChildFile ("x.trelm");

    for (const auto& c : cases())
    {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i)
            wanted = wanted || c.name.find (argv[i]) != std::string::npos;
        if (! wanted)
            continue;

        double ms = 0.0, saveMs = -1.0;
        if (c.isState)
        {
            const auto blob = trelm::hostkit::stateBlobOf (c.text);
            TrelmProcessor p;
            ms = bestMs ([&] { p.setStateInformation (blob.getData(), (int) blob.getSize()); }, 3);
            juce::MemoryBlock saved;
            saveMs = bestMs ([&] { p.getStateInformation (saved); }, 3);
        }
        else
        {
            file.replaceWithData (c.text.data(), c.text.size());
            ms = bestMs ([&] { (void) trelm::presets::readPresetFile (file); }, 5);
        }
        std::printf ("%-48s read %9.2f ms", c.name.c_str(), ms);
        if (saveMs >= 0.0)
            std::printf ("   next save %7.2f ms", saveMs);
        std::printf ("\n");
        std::fflush (stdout);
    }

    home.deleteRecursively();
    return 0;
}
