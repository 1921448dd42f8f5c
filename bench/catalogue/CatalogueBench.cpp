// trelm_catalogue_bench: times one preset browser refresh (the whole catalogue read from the factory
// table and every user preset file, turned into rows, plus the section counts a paint computes) with
// a folder of user presets, the first one (the browser's first open) and the best and mean of the
// rest; then preset steps through those presets, with the folder at rest and as the first step after
// each kind of change of the folder: a preset saved, renamed or deleted here or by another program.
// Runs in a temporary HOME that it removes afterwards.
// Usage: trelm_catalogue_bench [user preset count, default 300] [repeats, default 20]
#include "core/TrelmProcessor.h"
#include "editor/PresetCallbacks.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetFile.h"
#include "presets/PresetStore.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

int main (int argc, char** argv)
{
    const int count = argc > 1 ? std::max (0, std::atoi (argv[1])) : 300;
    const int repeats = argc > 2 ? std::max (1, std::atoi (argv[2])) : 20;

    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("trelm-catalogue-bench-" + juce::Uuid().toString());
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    double best = 1.0e9, total = 0.0, first = 0.0;
    size_t rows = 0;
    struct StepTimes
    {
        double total = 0.0, worst = 0.0;
        int count = 0;
    } atRest;
    std::vector<std::pair<const char*, StepTimes>> afterChange;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        TrelmProcessor processor;

        // User presets shaped like saved ones: every parameter, a category, tags and a description.
        const auto values = trelm::presets::currentValues (processor.apvts);
        trelm::presets::userPresetFolder().createDirectory();

        for (int i = 0; i < count; ++i)
        {
            trelm::presets::Preset p;
            p.name = "User Preset " + juce::String (i);
            p.info = { trelm::presets::factoryCategories()[i % 7], { "drums", "bus", "glue" }, "A saved preset" };
            p.values = values;
            trelm::presets::writePresetFile (trelm::presets::userPresetFile (p.name), p);
        }

        orvu::PresetBrowserModel model (trelm::ui::presetCallbacks (processor));

        for (int r = 0; r < repeats; ++r)
        {
            const auto start = std::chrono::steady_clock::now();
            model.refresh();
            for (const auto& section : model.sectionList())
                (void) model.sectionCount (section);
            const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
            if (r == 0)
                first = ms;
            best = std::min (best, ms);
            total += ms;
        }

        rows = model.allItems().size();

        // The platform keeps a folder's listing only once its last change is a couple of seconds old.
        auto& platform = processor.platform;
        platform.loadUserPreset ("User Preset 0");
        juce::Thread::sleep (2100);
        const auto step = [&] (StepTimes& times) {
            const auto start = std::chrono::steady_clock::now();
            platform.step (1);
            const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
            times.total += ms;
            times.worst = std::max (times.worst, ms);
            ++times.count;
        };
        for (int i = 0; i < 100; ++i)
            step (atRest);

        // The first step after each kind of change of the folder, ours and another program's.
        const auto folder = trelm::presets::userPresetFolder();
        const auto file = [] (const juce::String& name) { return trelm::presets::userPresetFile (name); };
        const std::pair<const char*, std::function<void (int)>> kinds[] = {
            { "a preset saved here", [&] (int i) { platform.saveUserPreset ("Bench Saved " + juce::String (i), {}, false); } },
            { "a preset renamed here", [&] (int i) {
                  platform.renameUserPreset ("Bench Saved " + juce::String (i), "Bench Renamed " + juce::String (i));
              } },
            { "a preset deleted here", [&] (int i) { platform.deleteUserPreset ("Bench Renamed " + juce::String (i)); } },
            { "a preset dropped in by another program", [&] (int i) {
                  file ("User Preset " + juce::String (i)).copyFileTo (file ("Bench Dropped " + juce::String (i)));
              } },
            { "a preset renamed by another program", [&] (int i) {
                  file ("Bench Dropped " + juce::String (i)).moveFileTo (file ("Bench Moved " + juce::String (i)));
              } },
            { "a preset deleted by another program", [&] (int i) { file ("Bench Moved " + juce::String (i)).deleteFile(); } },
            { "a file of another kind in and out", [&] (int) {
                  const auto marker = folder.getChildFile ("bench-marker.txt");
                  marker.create();
                  marker.deleteFile();
              } },
        };
        for (const auto& [label, change] : kinds)
        {
            StepTimes times;
            for (int i = 0; i < 20; ++i)
            {
                change (i);
                step (times);
            }
            afterChange.push_back ({ label, times });
        }
    }

    home.deleteRecursively();
    std::printf ("refresh with %d user presets (%zu rows): first %.2f ms, best %.2f ms, mean %.2f ms over %d\n", count,
                 rows, first, best, total / repeats, repeats);
    std::printf ("step with %d user presets: folder at rest %.2f ms mean, %.2f ms worst over %d\n", count,
                 atRest.total / std::max (1, atRest.count), atRest.worst, atRest.count);
    for (const auto& [label, times] : afterChange)
        std::printf ("  first step after %-41s %7.2f ms mean, %7.2f ms worst over %d\n",
                     (juce::String (label) + ":").toRawUTF8(), times.total / std::max (1, times.count), times.worst, times.count);
    return 0;
}
