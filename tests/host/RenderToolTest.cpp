// trelm-render run as a user runs it: the file it writes holds what it says it measured.
#include <gtest/gtest.h>

#include "tests/host/HostTestKit.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

namespace
{
struct Run
{
    int exitCode = -1;
    juce::String output;
};

Run runRender (const juce::StringArray& options)
{
    juce::StringArray args { TRELM_RENDER_PATH };
    args.addArray (options);
    juce::ChildProcess render;
    Run run;
    if (! render.start (args))
        return run;
    run.output = render.readAllProcessOutput();
    if (render.waitForProcessToFinish (trelm::test::patienceMs))
        run.exitCode = (int) render.getExitCode();
    return run;
}

/** The figure after "label: peak " in the renderer's report, in dBFS. */
std::optional<double> printedPeak (const juce::String& output, const juce::String& label)
{
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith (label + ": peak "))
            return line.fromFirstOccurrenceOf ("peak ", false, false).upToFirstOccurrenceOf (" dBFS", false, false).getDoubleValue();
    return std::nullopt;
}
} // namespace

class RenderTool : public ::testing::TestWithParam<const char*>
{
};

TEST_P (RenderTool, TheWrittenFileKeepsPeaksAboveFullScale)
{
    // Input 21 in the gentle mode with the ceiling off drives the output past 0 dBFS, as the engine
    // should: the file must keep those peaks, or it differs from the figure printed for it.
    const juce::TemporaryFile wav (".wav");
    juce::StringArray options { "--seconds", "2", "--set", "aInput=21", "--set", "aMode=Gentle", "--set", "ceiling=off",
                                "--out", wav.getFile().getFullPathName() };
    if (juce::String (GetParam()).isNotEmpty())
        options.insert (0, GetParam());

    const auto run = runRender (options);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("32-bit float WAV")) << "it says what it wrote:\n" << run.output;
    const auto printed = printedPeak (run.output, "out");
    ASSERT_TRUE (printed.has_value()) << run.output;
    EXPECT_GT (*printed, 1.0) << "this setting must overshoot full scale for the check to mean anything";

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.getFile().createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, 96000);

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    ASSERT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));
    float peak = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        peak = juce::jmax (peak, audio.getMagnitude (c, 0, audio.getNumSamples()));
    // The report rounds to hundredths of a dB.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (peak, -150.0f), *printed, 0.006);
}

INSTANTIATE_TEST_SUITE_P (BothDeliverables, RenderTool, ::testing::Values ("", "--clap"),
                          [] (const auto& info) { return std::string (*info.param == 0 ? "Vst3" : "Clap"); });
