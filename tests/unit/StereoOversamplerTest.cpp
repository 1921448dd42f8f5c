// The SIMD oversampler against the framework's own, sample for sample.
#include "core/StereoOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Floats are compared by their bit patterns, so the match must be exact: 0.0 and -0.0, or two
// results one rounding step apart, count as different.
uint32_t bitsOf (float f)
{
    uint32_t u;
    std::memcpy (&u, &f, sizeof u);
    return u;
}

// stages is the number of 2x stages: 1 gives 2x and 2 gives 4x.
struct OversamplerCase
{
    const char* name;
    int stages;
    std::vector<int> channelsPerBlock; // 1 or 2 per block, cycled
    // When set, stereo blocks are fed to ours one sample at a time through upSample and downSample
    // instead of whole-block calls.
    bool perSample = false;            // stereo blocks through upSample and downSample
};

void PrintTo (const OversamplerCase& c, std::ostream* os) { *os << c.name; }

class StereoOversamplerMatchesTheFramework : public ::testing::TestWithParam<OversamplerCase>
{
};

// Something nonlinear between up and down, as the stages would do.
float shape (float x) { return 0.8f * x - 0.2f * x * x * x; }

TEST_P (StereoOversamplerMatchesTheFramework, UpDownAndLatency)
{
    const auto& c = GetParam();
    constexpr int maxBlock = 300;
    using Oversampling = juce::dsp::Oversampling<float>;
    // Two channels, half-band polyphase IIR filters, not the max-quality design, integer latency:
    // ours must match this exact configuration.
    Oversampling framework (2, (size_t) c.stages, Oversampling::filterHalfBandPolyphaseIIR, false, true);
    framework.initProcessing (maxBlock);
    trelm::StereoOversampler ours;
    ours.prepare (c.stages, maxBlock);

    ASSERT_EQ (ours.getFactor(), (int) framework.getOversamplingFactor());
    ASSERT_EQ (bitsOf (ours.getLatencyInSamples()), bitsOf (framework.getLatencyInSamples()));

    juce::Random rng (42);
    // Lengths mix full blocks, a single sample, odd sizes and one short of full; three rounds with
    // resets between them also check that reset returns both sides to the same state.
    const int lengths[] = { 300, 1, 17, 256, 299, 64, 3, 300 };
    for (int round = 0; round < 3; ++round)
    {
        for (size_t b = 0; b < std::size (lengths); ++b)
        {
            const int n = lengths[b];
            const int channels = c.channelsPerBlock[b % c.channelsPerBlock.size()];
            SCOPED_TRACE ("round " + std::to_string (round) + " block " + std::to_string (b));
            // a feeds the framework and o feeds ours, starting from identical copies.
            juce::AudioBuffer<float> a (2, n), o (2, n);
            // Quiet stretches let filter states fall near the framework's snap-to-zero threshold.
            const float level = (b % 3 == 2) ? 1.0e-7f : 0.9f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    a.setSample (ch, i, level * (rng.nextFloat() * 2.0f - 1.0f));
            o.makeCopyOf (a);

            // The block exposes only the first channels channels, so a mono block leaves channel 1
            // untouched on the framework side as well.
            juce::dsp::AudioBlock<float> block (a.getArrayOfWritePointers(), (size_t) channels, (size_t) n);
            auto up = framework.processSamplesUp (block);
            if (c.perSample && channels == 2)
            {
                const int factor = ours.getFactor();
                for (int i = 0; i < n; ++i)
                {
                    // Room for up to 4 samples per channel, the factor of two stages.
                    float x[2][4];
                    ours.upSample (o.getSample (0, i), o.getSample (1, i), x[0], x[1]);
                    for (int ch = 0; ch < 2; ++ch)
                        for (int k = 0; k < factor; ++k)
                        {
                            const float expected = up.getSample (ch, i * factor + k);
                            ASSERT_EQ (bitsOf (x[ch][k]), bitsOf (expected)) << "up " << ch << " " << i * factor + k;
                            // The same shaping is applied to both sides, so downsampling is
                            // compared on identical, nonlinear input.
                            up.setSample (ch, i * factor + k, shape (expected));
                            x[ch][k] = shape (x[ch][k]);
                        }
                    float y[2];
                    // Each call gets the sample's index in the block; endStereoBlock follows the
                    // last sample, before the framework's block-level downsampling is compared.
                    ours.downSample (i, x[0], x[1], y[0], y[1]);
                    o.setSample (0, i, y[0]);
                    o.setSample (1, i, y[1]);
                }
                ours.endStereoBlock();
                framework.processSamplesDown (block);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ (bitsOf (o.getSample (ch, i)), bitsOf (a.getSample (ch, i))) << "down " << ch << " " << i;
                continue;
            }
            // Ours upsamples from o into its own buffers, read back through getChannel.
            ours.processUp (o.getArrayOfReadPointers(), channels, n);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n * ours.getFactor(); ++i)
                {
                    ASSERT_EQ (bitsOf (ours.getChannel (ch)[i]), bitsOf (up.getSample (ch, i))) << "up " << ch << " " << i;
                    up.setSample (ch, i, shape (up.getSample (ch, i)));
                    ours.getChannel (ch)[i] = shape (ours.getChannel (ch)[i]);
                }

            framework.processSamplesDown (block);
            // Ours writes the downsampled result over o, which is then compared with a.
            ours.processDown (o.getArrayOfWritePointers(), channels, n);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (bitsOf (o.getSample (ch, i)), bitsOf (a.getSample (ch, i))) << "down " << ch << " " << i;
        }
        framework.reset();
        ours.reset();
    }
}

INSTANTIATE_TEST_SUITE_P (Factors, StereoOversamplerMatchesTheFramework,
                          ::testing::Values (OversamplerCase { "twoX_stereo", 1, { 2 } },
                                             OversamplerCase { "fourX_stereo", 2, { 2 } },
                                             OversamplerCase { "twoX_mono", 1, { 1 } },
                                             OversamplerCase { "fourX_monoAndStereo", 2, { 2, 1, 1, 2, 1 } },
                                             OversamplerCase { "twoX_perSample", 1, { 2 }, true },
                                             OversamplerCase { "fourX_perSampleAndMono", 2, { 2, 1, 1, 2, 1 }, true }),
                          [] (const auto& p) { return std::string (p.param.name); });

} // namespace
