/*
 * Checks the text helpers that turn parameter values into host-facing strings, and the parameter
 * layout a processor builds from `createParameterLayout`. The layout test looks at host index
 * order, the shared id tables, plain ranges, labels and one default value.
 */
#include <gtest/gtest.h>

#include "core/Parameters.h"
#include "core/TrelmProcessor.h"

TEST (ValueTexts, FormatNumbersAsSpecified)
{
    // Each case pairs what a helper produced with the string the host should show. Because they
    // sit in one table, a single loop can report every case that differs.
    struct Case
    {
        juce::String actual, expected;
    };
    const Case cases[] = {
        { trelm::inputStepText (1), "1 (-24 dB)" },
        { trelm::inputStepText (13), "13 (0 dB)" },
        { trelm::inputStepText (14), "14 (+2 dB)" },
        { trelm::inputStepText (21), "21 (+16 dB)" },
        { trelm::attackText (1), "1 (5 ms in Limit)" },
        { trelm::attackText (11), "11 (100 ms in Limit)" },
        { trelm::releaseText (9), "9 (200 ms in Limit)" },
        { trelm::releaseText (17), "17 (750 ms in Limit)" },
        { trelm::releaseText (18), "18 (1.00 s in Limit)" },
        { trelm::releaseText (21), "21 (2.00 s in Limit)" },
        { trelm::msText (999.5), "999.5 ms" },
        { trelm::msText (1250), "1.25 s" },
        { trelm::signedDbText (2.5), "+2.5" },
        { trelm::signedDbText (0.0), "0.0" },
        { trelm::signedDbText (-3.0), "-3.0" },
        { trelm::signedDbText (0.04), "+0.0" },
        { trelm::numberText (100.0), "100" },
        { trelm::numberText (37.5), "37.5" },
        { trelm::numberText ((double) 37.3f), "37.3" },    // float noise stays below six digits
        { trelm::numberText (1234567.0), "1.23457e+06" },  // the stream's default precision
    };
    // `EXPECT_EQ` rather than `ASSERT_EQ`, so every wrong string in the table is reported, not
    // just the first.
    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected);
}

TEST (ParameterLayout, HasTheHostOrderAndKinds)
{
    TrelmProcessor holder; // its tree is made from createParameterLayout

    const auto& params = holder.getParameters();
    // `ASSERT_EQ` stops the test here, because every index used below (up to 33) must exist.
    ASSERT_EQ (params.size(), trelm::numParameters);

    auto idAt = [&] (int i) { return dynamic_cast<juce::RangedAudioParameter*> (params[i])->getParameterID(); };
    // Set A fills host indices 0 to 10, set B fills 11 to 21, and the global parameters fill 22 to
    // 33.
    EXPECT_EQ (idAt (0), "aInHigh");
    EXPECT_EQ (idAt (10), "aScLpf");
    EXPECT_EQ (idAt (11), "bInHigh");
    EXPECT_EQ (idAt (21), "bScLpf");
    EXPECT_EQ (idAt (22), "stereo");
    EXPECT_EQ (idAt (33), "tolerance");

    // The shared id tables agree with the layout, so tools can map ids to host indices.
    for (int set = 0; set < 2; ++set)
        for (int i = 0; i < trelm::numSetParameters; ++i)
            EXPECT_EQ (idAt (set * trelm::numSetParameters + i), trelm::setParamId (set, trelm::setParamSuffixes[i]));
    // Twelve global ids follow the two sets, from index 22 through 33.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (idAt (22 + i), trelm::globalParamIds[i]);

    // Plain ranges hosts store automation against.
    auto* output = dynamic_cast<juce::AudioParameterFloat*> (holder.apvts.getParameter ("bOutput"));
    // A null pointer here means `bOutput` is not a float parameter, and reading its range would
    // then crash.
    ASSERT_NE (output, nullptr);
    EXPECT_FLOAT_EQ (output->range.start, -10.0f);
    EXPECT_FLOAT_EQ (output->range.end, 10.0f);
    EXPECT_FLOAT_EQ (output->range.interval, 0.1f);
    EXPECT_EQ (output->getLabel(), "dB");
    EXPECT_EQ (holder.apvts.getParameter ("aMix")->getLabel(), "%");

    auto* release = dynamic_cast<juce::AudioParameterInt*> (holder.apvts.getParameter ("aRelease"));
    ASSERT_NE (release, nullptr);
    EXPECT_EQ (release->getRange().getStart(), 1);
    EXPECT_EQ (release->getRange().getEnd(), 21);
    // A default of 9 is the step that `releaseText` shows as 200 ms in Limit, per the table above.
    EXPECT_EQ (release->get(), 9);
}
