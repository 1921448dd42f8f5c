// trelm_bench: times TrelmProcessor::processBlock on 10 s of stereo audio at 48 kHz in blocks of 512
// for every oversampling choice, stereo mode, reduction amount and THD setting, plus the default
// setting and a worst case. Prints each case's cost as a multiple of real time and in ns per sample
// frame (one stereo sample pair at the host rate). Run on one core: taskset -c 2 trelm_bench.
// --baseline-loops times the engine's baseline loops on a CPU that would take the wide ones.
#include "core/TrelmProcessor.h"
#include "tools/render/TestSignal.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double seconds = 10.0;

// The same programme stand-in as trelm-render's generated signal, so the two figures compare.
juce::AudioBuffer<float> programme()
{
    return trelm::render::testSignal (sampleRate, seconds, -6.0);
}

struct Setting
{
    const char* id;
    float value; // plain value
};

struct Case
{
    std::string name;
    std::vector<Setting> settings;
};

struct Result
{
    double realTime = 0.0, nsPerSample = 0.0;
    float grDb = 0.0f;
};

Result run (const Case& c, const juce::AudioBuffer<float>& input, int repeats, bool wide)
{
    TrelmProcessor p;
    p.engine.setWideLoops (wide);
    for (const auto& s : c.settings)
        if (auto* prm = p.apvts.getParameter (s.id))
            prm->setValueNotifyingHost (prm->convertTo0to1 (s.value));
        else
            std::fprintf (stderr, "unknown parameter %s\n", s.id);
    p.setRateAndBufferSizeDetails (sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> io (2, blockSize);
    juce::MidiBuffer midi;
    const int total = input.getNumSamples();
    double best = 1e30;
    double grSum = 0.0;
    int grBlocks = 0;
    for (int r = 0; r < repeats; ++r)
    {
        double elapsed = 0.0;
        for (int pos = 0; pos + blockSize <= total; pos += blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                std::memcpy (io.getWritePointer (ch), input.getReadPointer (ch, pos), sizeof (float) * blockSize);
            const auto t0 = std::chrono::steady_clock::now();
            p.processBlock (io, midi);
            elapsed += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
            if (r == 0)
            {
                grSum += p.engine.meters[0].grDb.load();
                ++grBlocks;
            }
        }
        best = std::min (best, elapsed);
    }
    Result res;
    res.realTime = seconds / best;
    res.nsPerSample = best * 1e9 / total;
    res.grDb = (float) (grSum / std::max (1, grBlocks));
    return res;
}

std::vector<Case> cases()
{
    std::vector<Case> list;
    list.push_back ({ "default: Link 2x moderate", { { "aInput", 17 } } });

    const char* modes[] = { "Link", "L/R", "M/S", "Series" };
    const char* factors[] = { "1x", "2x", "4x" };
    for (int os = 0; os < 3; ++os)
        for (int mode = 0; mode < 4; ++mode)
            for (int heavy = 0; heavy < 2; ++heavy)
                for (int thd = 0; thd < 2; ++thd)
                {
                    Case c;
                    c.name = std::string (modes[mode]) + " " + factors[os] + (heavy ? " heavy" : " light")
                             + (thd ? " THD" : "");
                    const float input = heavy ? 21.0f : 13.0f;
                    c.settings = { { "os", (float) os }, { "stereo", (float) mode }, { "aInput", input },
                                   { "bInput", input }, { "aThd", (float) thd }, { "bThd", (float) thd } };
                    if (heavy)
                        c.settings.push_back ({ "aInHigh", 1 });
                    list.push_back (c);
                }

    // A THD stage never reduces, so the dearest Series has stage 1 limiting hard (density colour on)
    // and stage 2 saturating (THD colour on).
    list.push_back ({ "worst: Series 4x THD heavy, filters, ceiling, delta",
                      { { "stereo", 3 }, { "os", 2 }, { "aInput", 21 }, { "aInHigh", 1 }, { "bInput", 21 },
                        { "bThd", 1 }, { "aScHpf", 4 }, { "aScBell", 2 }, { "aScLpf", 2 }, { "bScHpf", 6 },
                        { "bScBell", 3 }, { "bScLpf", 1 }, { "ceiling", 1 }, { "delta", 1 } } });
    return list;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    int repeats = 3;
    bool wide = true;
    juce::String only;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        if (a == "--repeats" && i + 1 < argc)
            repeats = std::max (1, juce::String (argv[++i]).getIntValue());
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--baseline-loops")
            wide = false;
        else
        {
            std::printf ("usage: trelm_bench [--repeats N] [--only TEXT] [--baseline-loops]\n");
            return a == "--help" ? 0 : 2;
        }
    }

    const auto input = programme();
    std::printf ("TRELM LIMITER processBlock, %.0f s stereo at %.0f Hz, blocks of %d, best of %d, %s loops\n", seconds,
                 sampleRate, blockSize, repeats, wide && trelm::LimiterEngine::cpuRunsWideLoops() ? "wide" : "baseline");
    std::printf ("%-52s %12s %12s %8s\n", "case", "x real time", "ns/sample", "GR dB");
    double worstRealTime = 1e30;
    std::string worstName;
    for (const auto& c : cases())
    {
        if (only.isNotEmpty() && ! juce::String (c.name).containsIgnoreCase (only))
            continue;
        const auto r = run (c, input, repeats, wide);
        std::printf ("%-52s %12.1f %12.1f %8.1f\n", c.name.c_str(), r.realTime, r.nsPerSample, r.grDb);
        std::fflush (stdout);
        if (r.realTime < worstRealTime)
        {
            worstRealTime = r.realTime;
            worstName = c.name;
        }
    }
    std::printf ("slowest: %s at %.1fx real time\n", worstName.c_str(), worstRealTime);
    return 0;
}
