/*
 * Checks the log service against its file layout: the line format (local timestamp, line breaks
 * turned into blanks, no byte-order mark), size-based rotation at the limit with at most two
 * rotated files kept, whole lines under concurrent writers, quiet loss when the folder can't be
 * written, and path shortening. Each test gets its own TempHome, under whose settings folder the
 * logs folder resolves, so the files start absent. Rotation cases prepare exact file sizes with
 * fillCurrentLog and then compare exact byte counts after one write.
 */
#include "services/Log.h"
#include "tests/unit/TempHome.h"

#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>
#include <thread>

namespace
{
using trelm::test::TempHome;

// Nineteen characters of date and time plus the blank before the message, matching the prefix
// lineFormat expects.
constexpr int timestampBytes = 20; // "YYYY-MM-DD hh:mm:ss "
// The capture group is the message text after the timestamp, so tests compare messages without
// knowing the time.
const std::regex lineFormat (R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*))");

class LogTest : public ::testing::Test
{
protected:
    juce::File logFile (int n = 0) const
    {
        // n == 0 is the current log; 1 and 2 are the rotated files in the same folder.
        return n == 0 ? orvu::log::file() : orvu::log::folder().getChildFile (orvu::log::rotatedName (n));
    }

    // A current log of exactly the given size: one line of a repeated letter.
    void fillCurrentLog (juce::int64 size, char letter = 'x') const
    {
        orvu::log::folder().createDirectory();
        // Written as plain bytes with no byte-order mark, so the file's size is exactly the
        // requested count, which the rotation tests rely on.
        std::string text ((size_t) size, letter);
        text.back() = '\n';
        logFile().replaceWithText (text, false, false, nullptr);
        ASSERT_EQ (logFile().getSize(), size);
    }

    TempHome home;
};

TEST_F (LogTest, FilesLieInTheLogsFolderBesideTheSettings)
{
    EXPECT_EQ (orvu::log::folder(), home.settingsFolder().getChildFile ("logs"));
    EXPECT_EQ (logFile().getFileName(), "trelm.log");
    EXPECT_EQ (orvu::log::rotatedName (1), "trelm.1.log");
    EXPECT_EQ (orvu::log::rotatedName (2), "trelm.2.log");
}

TEST_F (LogTest, LineHasTimestampAndLineBreaksTurnedIntoBlanks)
{
    // "\r" and "\n" each become one blank, giving "a  b" with two blanks.
    orvu::log::write ("a\r\nb");
    orvu::log::write (juce::String::fromUTF8 ("gr\xc3\xbc\xc3\x9f"));

    const auto bytes = logFile().loadFileAsString().toStdString();
    EXPECT_EQ (bytes.find ('\r'), std::string::npos);
    ASSERT_FALSE (bytes.empty());
    EXPECT_TRUE (std::isdigit ((unsigned char) bytes[0])) << "no byte-order mark";

    juce::StringArray lines;
    // addTokens keeps the empty token after the final line feed, so two lines give three tokens.
    lines.addTokens (logFile().loadFileAsString(), "\n", {});
    ASSERT_EQ (lines.size(), 3);
    EXPECT_TRUE (lines[2].isEmpty()) << "every line ends with one line feed";

    std::smatch m;
    const auto first = lines[0].toStdString();
    ASSERT_TRUE (std::regex_match (first, m, lineFormat)) << first;
    EXPECT_EQ (m[1].str(), "a  b");

    const auto second = lines[1].toStdString();
    ASSERT_TRUE (std::regex_match (second, m, lineFormat)) << second;
    EXPECT_EQ (m[1].str(), "gr\xc3\xbc\xc3\x9f");
}

TEST_F (LogTest, TimestampIsTheLocalTimeOfTheWrite)
{
    const auto before = juce::Time::getCurrentTime();
    orvu::log::write ("now");
    const auto after = juce::Time::getCurrentTime();

    const auto text = logFile().loadFileAsString();
    // juce::Time takes a zero-based month, hence the minus one; the final true reads the fields as
    // local time.
    const auto stamp = juce::Time (text.substring (0, 4).getIntValue(), text.substring (5, 7).getIntValue() - 1,
                                   text.substring (8, 10).getIntValue(), text.substring (11, 13).getIntValue(),
                                   text.substring (14, 16).getIntValue(), text.substring (17, 19).getIntValue(),
                                   0, true);
    // The stamp has whole seconds only, so it may fall up to a second before the moment taken just
    // ahead of the write.
    EXPECT_GE (stamp.toMilliseconds(), before.toMilliseconds() - 1000);
    EXPECT_LE (stamp.toMilliseconds(), after.toMilliseconds());
}

struct RotationCase
{
    const char* name;
    // The file is filled to rotationLimit minus this, so the write rotates only when the line is
    // longer than the room left.
    juce::int64 freeBytes; // room left below the limit before the write
    bool rotates;
};

// Lets googletest print a case by its name rather than as raw bytes.
void PrintTo (const RotationCase& c, std::ostream* os) { *os << c.name; }

class LogRotationTest : public LogTest, public ::testing::WithParamInterface<RotationCase> {};

TEST_P (LogRotationTest, RotatesOnlyWhenTheLineWouldPassOneMebibyte)
{
    const juce::String message ("0123456789");
    // Timestamp, message and line feed: 20 + 10 + 1 = 31 bytes.
    const auto lineBytes = timestampBytes + message.length() + 1;
    const auto existing = orvu::log::rotationLimit - GetParam().freeBytes;
    fillCurrentLog (existing);

    orvu::log::write (message);

    if (GetParam().rotates)
    {
        EXPECT_EQ (logFile().getSize(), lineBytes) << "the new log holds only the new line";
        // After rotation the old content moves untouched to the first rotated file.
        EXPECT_EQ (logFile (1).getSize(), existing);
    }
    else
    {
        EXPECT_EQ (logFile().getSize(), existing + lineBytes);
        EXPECT_FALSE (logFile (1).exists());
    }
}

// With a 31-byte line: 31 free fills the file to exactly the limit and stays; 30 free would end
// one byte past it and rotates; 6 free (1048576 - 6 = 1048570 bytes) rotates too; 100 free stays.
INSTANTIATE_TEST_SUITE_P (Boundary, LogRotationTest,
                          ::testing::Values (RotationCase { "EndsExactlyAtTheLimit", 31, false },
                                             RotationCase { "OneByteOver", 30, true },
                                             RotationCase { "FileOf1048570Bytes", 6, true },
                                             RotationCase { "WellBelow", 100, false }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (LogTest, ThreeRotationsKeepAtMostThreeFilesAndDropTheOldest)
{
    orvu::log::folder().createDirectory();
    // Pre-existing rotated files that the three rotations must push out.
    logFile (2).replaceWithText ("oldest");
    logFile (1).replaceWithText ("older");

    // Each pass fills the current log to the limit, so every write rotates: after 'a' the files
    // are older and aaaa, after 'b' aaaa and bbbb, after 'c' bbbb and cccc, with both prepared
    // files gone.
    for (const char letter : { 'a', 'b', 'c' })
    {
        fillCurrentLog (orvu::log::rotationLimit, letter);
        orvu::log::write (juce::String::charToString (letter));
    }

    EXPECT_EQ (orvu::log::folder().getNumberOfChildFiles (juce::File::findFiles), 3);
    EXPECT_TRUE (logFile (2).loadFileAsString().startsWith ("bbbb"));
    EXPECT_TRUE (logFile (1).loadFileAsString().startsWith ("cccc"));
    // The current log holds only the last write, the single letter after its timestamp.
    EXPECT_TRUE (logFile().loadFileAsString().endsWith (" c\n"));
}

TEST_F (LogTest, ConcurrentWritersNeverMixOrLoseLinesAcrossRotations)
{
    constexpr int numThreads = 8;
    constexpr int linesPerThread = 200;
    // Rotation happens once, in the middle of the burst; nothing reaches the oldest file.
    fillCurrentLog (orvu::log::rotationLimit - numThreads * linesPerThread * 20);

    std::vector<std::thread> writers;

    for (int t = 0; t < numThreads; ++t)
        writers.emplace_back ([t]
        {
            for (int i = 0; i < linesPerThread; ++i)
                orvu::log::write ("writer " + juce::String (t) + " line " + juce::String (i) + "\nend");
        });

    for (auto& w : writers)
        w.join();

    ASSERT_TRUE (logFile (1).existsAsFile());
    EXPECT_FALSE (logFile (2).exists());

    std::set<std::string> messages;
    juce::StringArray lines;
    // Rotated content comes first, so the concatenation is in write order across the rotation.
    lines.addTokens (logFile (1).loadFileAsString() + logFile().loadFileAsString(), "\n", {});
    lines.removeEmptyStrings();

    for (const auto& line : lines)
    {
        if (line.startsWith ("xxx"))
            continue; // the filler

        std::smatch m;
        const auto text = line.toStdString();
        ASSERT_TRUE (std::regex_match (text, m, lineFormat)) << text;
        messages.insert (m[1].str());
    }

    // A set counts distinct messages, so 1600 entries means none was lost, merged into another, or
    // cut by the rotation.
    EXPECT_EQ (messages.size(), (size_t) (numThreads * linesPerThread));
    EXPECT_EQ (messages.count ("writer 7 line 199 end"), 1u);
}

TEST_F (LogTest, UnwritableLogsFolderLosesTheLineQuietly)
{
    // A plain file where the logs folder should be.
    orvu::log::folder().getParentDirectory().createDirectory();
    // Creating the logs folder or any file in it now fails, since a plain file holds its path.
    orvu::log::folder().replaceWithText ("not a folder");

    orvu::log::write ("lost");

    // The write must neither throw nor replace the blocking file.
    EXPECT_TRUE (orvu::log::folder().existsAsFile());
}

struct ShortenCase
{
    const char* name;
    // Builds the input from the temporary home, so expected tokens don't depend on the real user
    // folders.
    juce::String (*path) (const juce::File& home);
    juce::String expected;
};

void PrintTo (const ShortenCase& c, std::ostream* os) { *os << c.name; }

class ShortenPathTest : public ::testing::TestWithParam<ShortenCase>
{
protected:
    TempHome home;
};

TEST_P (ShortenPathTest, ReplacesUserFoldersByTokens)
{
    EXPECT_EQ (orvu::log::shortenPath (GetParam().path (home.path())), GetParam().expected);
}

// The config and documents cases show the more specific folders win over $HOME; the prefix test is
// case-insensitive and needs no separator after it; paths outside every folder keep only their
// last component, and text without a separator stays whole.
INSTANTIATE_TEST_SUITE_P (
    Folders, ShortenPathTest,
    ::testing::Values (
        ShortenCase { "ConfigFolder",
                      [] (const juce::File& h) { return h.getFullPathName() + "/.config/Orvu DSP/TRELM LIMITER/settings.xml"; },
                      "$XDG_CONFIG_HOME/Orvu DSP/TRELM LIMITER/settings.xml" },
        ShortenCase { "DocumentsFolder",
                      [] (const juce::File& h) { return h.getFullPathName() + "/Documents/mix/notes.txt"; },
                      "$XDG_DOCUMENTS_DIR/mix/notes.txt" },
        ShortenCase { "HomeFolder",
                      [] (const juce::File& h) { return h.getFullPathName() + "/music/a.trelm"; },
                      "$HOME/music/a.trelm" },
        ShortenCase { "PrefixIgnoresCase",
                      [] (const juce::File& h) { return h.getFullPathName().toUpperCase() + "/x.txt"; },
                      "$HOME/x.txt" },
        ShortenCase { "PrefixNeedsNoFolderBoundary",
                      [] (const juce::File& h) { return h.getFullPathName() + "a/x.txt"; },
                      "$HOMEa/x.txt" },
        ShortenCase { "ElsewhereGivesTheLastComponent",
                      [] (const juce::File&) { return juce::String ("/opt/shared/presets/Loud.trelm"); },
                      "Loud.trelm" },
        ShortenCase { "NoSeparatorGivesTheWholeText",
                      [] (const juce::File&) { return juce::String ("Loud.trelm"); },
                      "Loud.trelm" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
