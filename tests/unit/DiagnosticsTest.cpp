/*
 * Checks the text lines a processor's diagnostics report and its paths section produce. Each test
 * makes the processor through makeProcessor, which sets the wrapper type the framework reads
 * during construction. A test may then prepare the processor as a host would, and compares report
 * lines with exact strings or regular expressions. The path tests change XDG_CONFIG_HOME, reopen
 * the settings and write a log line, then expand the reported tokens to confirm the files are
 * really there. The fixture's temporary home is built before the processor and outlives it.
 */
#include "core/TrelmProcessor.h"
#include "services/Diagnostics.h"
#include "services/Log.h"
#include "services/Settings.h"
#include "tests/unit/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace
{
using trelm::test::TempHome;

// Makes the processor as a given format wrapper would: the framework reads the wrapper type at construction.
std::unique_ptr<TrelmProcessor> makeProcessor (juce::AudioProcessor::WrapperType wrapper)
{
    // Must come before construction. It is reset right after so that processors made later are not
    // given this wrapper type.
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    auto processor = std::make_unique<TrelmProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

// What a host does before its first block.
void startAudio (juce::AudioProcessor& p, double rate, int block)
{
    // Sets the rate and block size before prepareToPlay, the order a host uses, so the report can
    // read them back from the processor.
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
}

bool matches (const juce::String& text, const char* pattern)
{
    // regex_match has to cover the whole text, so extra text before or after the pattern makes it
    // fail.
    return std::regex_match (text.toStdString(), std::regex (pattern));
}

struct WrapperCase
{
    juce::AudioProcessor::WrapperType type;
    const char* name;
};

// Lets GoogleTest print the case by its format name in failure messages.
void PrintTo (const WrapperCase& c, std::ostream* os) { *os << c.name; }

class DiagnosticsWrapperTest : public ::testing::TestWithParam<WrapperCase> {};

TEST_P (DiagnosticsWrapperTest, FirstLineNamesTheDeliverable)
{
    const auto processor = makeProcessor (GetParam().type);
    // The undefined wrapper type reports under the CLAP name, as the instantiation below pairs
    // them.
    EXPECT_EQ (orvu::diagnostics::wrapperTypeName (*processor), GetParam().name);

    const auto first = orvu::diagnostics::report (*processor, 20)[0];
    // The second argument to report is the build number printed after "build". The date part takes
    // a three-letter month, a day padded with a space to two characters, and a four-digit year.
    const auto pattern = std::string (R"(TRELM LIMITER 1\.0\.1 \(build 20, )") + GetParam().name
                       + R"(, 64-bit, built (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3]\d \d{4}\))";
    EXPECT_TRUE (matches (first, pattern.c_str())) << first;
}

// The CLAP layer leaves the wrapper type undefined.
INSTANTIATE_TEST_SUITE_P (Deliverables, DiagnosticsWrapperTest,
                          ::testing::Values (WrapperCase { juce::AudioProcessor::wrapperType_Undefined, "CLAP" },
                                             WrapperCase { juce::AudioProcessor::wrapperType_VST3, "VST3" }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

class DiagnosticsTest : public ::testing::Test
{
protected:
    // Declared before processor, so it is constructed first and destroyed last.
    TempHome home;
    std::unique_ptr<TrelmProcessor> processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
};

TEST_F (DiagnosticsTest, ReportWithoutAudio)
{
    const auto lines = orvu::diagnostics::report (*processor, 20);
    // Without prepareToPlay, the audio line reports no rate, buffer 0 and latency 0.
    ASSERT_EQ (lines.size(), 6);

    EXPECT_TRUE (lines[1].startsWith ("Host: ")) << lines[1];
    EXPECT_EQ (lines[2], "OS: " + juce::SystemStats::getOperatingSystemName() + " 64-bit");
    // AVX2 is optional in the pattern; the next check ties its presence to what the machine
    // reports.
    EXPECT_TRUE (matches (lines[3], R"(CPU: .*, [1-9]\d* cores / [1-9]\d* threads(, AVX2)?; RAM \d+\.\d GB)")) << lines[3];
    EXPECT_EQ (lines[3].contains (", AVX2"), juce::SystemStats::hasAVX2());
    EXPECT_EQ (lines[4], "Audio: not playing, buffer 0, latency 0 samples");
    EXPECT_EQ (lines[5], "Layout: 2 in / 2 out, sidechain off");
}

TEST_F (DiagnosticsTest, ReportAt48kHzWith512SampleBlocks)
{
    startAudio (*processor, 48000.0, 512);
    // 96 / 48000 = 0.002 s, which is printed with two decimals as 2.00 ms.
    processor->setLatencySamples (96); // whatever the engine asks for; 96 samples is 2 ms at 48 kHz

    const auto lines = orvu::diagnostics::report (*processor, 20);
    ASSERT_EQ (lines.size(), 6);
    EXPECT_EQ (lines[4], "Audio: 48000 Hz, buffer 512, latency 96 samples (2.00 ms)");
    EXPECT_EQ (lines[5], "Layout: 2 in / 2 out, sidechain off");

    // Non-realtime mode only appends the offline suffix; the rest of the audio line is unchanged.
    processor->setNonRealtime (true);
    EXPECT_EQ (orvu::diagnostics::report (*processor, 20)[4],
               "Audio: 48000 Hz, buffer 512, latency 96 samples (2.00 ms), offline render");
}

TEST_F (DiagnosticsTest, LayoutFollowsTheBuses)
{
    // Bus 0 is the main input and bus 1 the sidechain. Giving the second a mono set turns the
    // sidechain on, and the mono main input gives "1 in".
    auto layout = processor->getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (processor->setBusesLayout (layout));

    EXPECT_EQ (orvu::diagnostics::report (*processor, 20)[5], "Layout: 1 in / 2 out, sidechain on");
}

TEST_F (DiagnosticsTest, PathsAreShortenedToTokens)
{
    // Both lines keep the environment-variable tokens instead of the expanded paths.
    const auto lines = orvu::diagnostics::pathsText();
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[0], "Settings: $XDG_CONFIG_HOME/Orvu DSP/TRELM LIMITER");
    EXPECT_EQ (lines[1], "Log: $XDG_CONFIG_HOME/Orvu DSP/TRELM LIMITER/logs/trelm.log");
}

// Whatever the shell's XDG_CONFIG_HOME says, the text, read with the user's variables, leads to the
// folder the settings and the log are really written to.
TEST_F (DiagnosticsTest, PathsNameTheFoldersTheFilesAreIn)
{
    const auto elsewhere = home.path().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto config = home.path().getChildFile (".config");

    // settings holds the expected first line; value is applied to XDG_CONFIG_HOME only when set is
    // true.
    struct Case { const char* what; juce::String value; bool set; const char* settings; };
    const std::vector<Case> cases {
        { "unset", {}, false, "Settings: $XDG_CONFIG_HOME/Orvu DSP/TRELM LIMITER" },
        { "the default folder", config.getFullPathName(), true, "Settings: $XDG_CONFIG_HOME/Orvu DSP/TRELM LIMITER" },
        { "another folder", elsewhere.getFullPathName(), true, "Settings: $HOME/.config/Orvu DSP/TRELM LIMITER" },
        { "relative, so ignored", "cfg", true, "Settings: $XDG_CONFIG_HOME/Orvu DSP/TRELM LIMITER" },
    };

    // Saved so the variable can be put back after the cases. It is copied into a juce::String
    // because a later setenv may invalidate the pointer getenv returned.
    const auto* old = std::getenv ("XDG_CONFIG_HOME");
    const juce::String previous = old != nullptr ? juce::String::fromUTF8 (old) : juce::String();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.set)
            ::setenv ("XDG_CONFIG_HOME", c.value.toRawUTF8(), 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");

        // Drops the open settings so that the next store reopens them under the changed variable.
        orvu::settings::releaseForTesting();
        orvu::settings::store ("probe", 1);
        // The settings file must be written before its existence is checked below.
        ASSERT_TRUE (orvu::settings::flush (5000));
        // Writes one line so that the log file exists for the check.
        orvu::log::write ("probe");

        const auto lines = orvu::diagnostics::pathsText();
        ASSERT_EQ (lines.size(), 2);
        EXPECT_EQ (lines[0], c.settings);

        // Read back as a shell would expand it.
        const auto expand = [&] (juce::String text)
        {
            // Mirrors the expected rule: an absolute XDG value names the config folder, and
            // otherwise the default .config under the temporary home is used.
            const auto xdg = c.set && juce::File::isAbsolutePath (c.value) ? c.value : config.getFullPathName();
            return text.replace ("$XDG_CONFIG_HOME", xdg).replace ("$HOME", home.path().getFullPathName());
        };
        const juce::File settingsFolder (expand (lines[0].fromFirstOccurrenceOf ("Settings: ", false, false)));
        const juce::File log (expand (lines[1].fromFirstOccurrenceOf ("Log: ", false, false)));
        // In the "another folder" case the line names $HOME/.config, and the file must be found
        // there, not in the elsewhere folder.
        EXPECT_TRUE (settingsFolder.getChildFile ("settings.xml").existsAsFile()) << settingsFolder.getFullPathName();
        EXPECT_TRUE (log.existsAsFile()) << log.getFullPathName();
    }

    if (old != nullptr)
        ::setenv ("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
    else
        ::unsetenv ("XDG_CONFIG_HOME");
    // Released again so that later tests reopen the settings with the restored variable.
    orvu::settings::releaseForTesting();
}
} // namespace

// The build date is the date of the build that made this program, not of whichever compile a cache
// remembers: the program file was linked in that build, right after the date was taken.
TEST_F (DiagnosticsTest, BuildDateIsTheDayThisProgramWasBuilt)
{
    // Formats a time as month, space, day padded with a space to two characters, space, year; the
    // fifth of a month gives " 5".
    const auto compilerForm = [] (juce::Time t)
    {
        return t.getMonthName (true) + " " + juce::String (t.getDayOfMonth()).paddedLeft (' ', 2) + " "
             + juce::String (t.getYear());
    };

    // The executable's modification time stands for the moment it was linked.
    const auto linked = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getLastModificationTime();
    const auto first = orvu::diagnostics::report (*processor, 20)[0];
    // Takes the text after the last "built " and drops the closing parenthesis.
    const auto date = first.fromLastOccurrenceOf ("built ", false, false).dropLastCharacters (1);

    // The build may have run across midnight.
    EXPECT_TRUE (date == compilerForm (linked) || date == compilerForm (linked - juce::RelativeTime::days (1)))
        << date << " vs " << compilerForm (linked);
}
