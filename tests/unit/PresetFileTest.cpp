/*
 * Tests the preset file writer and reader: exact output bytes, which files the reader accepts or
 * refuses, round trips, tag parsing, name sanitising, the parameter id lists and the bounds in
 * FormatLimits. Tables of ReadCase and RoundTrip drive parameterised tests, and WithTempHome gives
 * each case a fresh TempHome. The entries helper merges a Preset's parameter values and its
 * positioned otherValues into one file-order list, so tests can compare values wherever they are
 * stored. Two time-boxed fuzz loops with fixed seeds mutate files, then check that every read
 * returns and that an accepted preset writes and reads back the same.
 */
#include "presets/PresetFile.h"
#include "core/FormatLimits.h"
#include "tests/unit/LayoutProcessor.h"
#include "tests/unit/NamePool.h"
#include "tests/unit/RandomMarkup.h"
#include "tests/unit/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace trelm::presets;
using trelm::test::TempHome;

// An ASSERT inside a void helper only returns from the helper, so the calling test goes on after a
// failed write.
void writeBytes (const juce::File& file, const std::string& bytes)
{
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

// A failed load is a non-fatal failure and yields an empty string.
std::string readBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    EXPECT_TRUE (file.loadFileAsData (data));
    return data.toString().toStdString();
}

// The values of a preset in file order: those of parameters and those under other names.
std::vector<std::pair<std::string, double>> entries (const Preset& preset)
{
    std::vector<std::pair<std::string, double>> result;
    // otherValues is walked once, in step with values. Each other value is emitted just before the
    // parameter value at the first index not below its position, so one at position 1 lands
    // between values[0] and values[1]. This relies on otherValues being sorted by position.
    auto other = preset.otherValues.begin();
    const auto addOthersUpTo = [&] (int position)
    {
        for (; other != preset.otherValues.end() && other->position <= position; ++other)
            result.emplace_back (other->name.toStdString(), other->value);
    };

    int position = 0;
    for (const auto& entry : preset.values)
    {
        addOthersUpTo (position++);
        result.emplace_back (entry.name.toString().toStdString(), static_cast<double> (entry.value));
    }
    // Flushes the other values whose position is past the last parameter value.
    addOthersUpTo (std::numeric_limits<int>::max());
    return result;
}

//==============================================================================
TEST (PresetFileWriter, WritesTheExactBytes)
{
    TempHome home;
    const auto file = home.path().getChildFile ("golden.trelm");

    // Each field is built to show one writer rule in the golden bytes below.
    Preset preset;
    preset.name = "  Kick & \"Snare\" <1> ";
    preset.info.category = "   ";
    preset.info.tags = { "drums", "punchy" };
    preset.info.description = " line\nbreak ";
    preset.values.set ("aInput", 14);
    preset.values.set ("aOutput", (double) -0.4f);   // single-precision noise is kept
    preset.values.set ("bypass", 1);                 // not a preset parameter
    preset.values.set ("aMix", 37.5);
    preset.values.set ("stereo", 3.0);
    preset.values.set ("presetName", "ignored");     // meta keys never come from the values
    preset.values.set ("custom", 1.0e6);
    preset.values.set ("tiny", 2.5e-7);
    preset.values.set ("zero", 0.0);
    preset.values.set ("aRelease", "12.5");          // text is written as its number

    ASSERT_TRUE (writePresetFile (file, preset));

    // Expected output: CRLF line ends and wrapped attribute lines under a fixed indent. Values
    // appear in the order they were set, without bypass and the presetName value, and numbers use
    // shortest round-trip digits with ".0" or "e" exponent forms. After the values come the meta
    // attributes: the trimmed, escaped name, User for the blank category, tags joined with ", ",
    // and the trimmed description with its newline written as a character reference.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "\r\n"
        "<TRELMPRESET aInput=\"14.0\" aOutput=\"-0.4000000059604645\" aMix=\"37.5\" stereo=\"3.0\"\r\n"
        "             custom=\"1.0e6\" tiny=\"2.5e-7\" zero=\"0.0\" aRelease=\"12.5\" presetName=\"Kick &amp; &quot;Snare&quot; &lt;1&gt;\"\r\n"
        "             presetCategory=\"User\" presetTags=\"drums, punchy\" presetDescription=\"line&#10;break\"/>\r\n";

    EXPECT_EQ (readBytes (file), expected);
}

// The same preset gives identical bytes, including when an existing file is overwritten (second is
// written twice).
TEST (PresetFileWriter, WritingTwiceGivesTheSameBytes)
{
    TempHome home;
    const auto first = home.path().getChildFile ("a.trelm");
    const auto second = home.path().getChildFile ("b.trelm");

    Preset preset;
    preset.name = "Twice";
    preset.info.tags = { "x" };

    for (const auto& id : presetParamIds())
        preset.values.set (id, 0.1 * id.hashCode() / 1000.0);

    ASSERT_TRUE (writePresetFile (first, preset));
    ASSERT_TRUE (writePresetFile (second, preset));
    ASSERT_TRUE (writePresetFile (second, preset));
    EXPECT_EQ (readBytes (first), readBytes (second));
}

// The parent path is a plain file, so nothing can be created under it and the writer has to report
// false.
TEST (PresetFileWriter, FailsWhereNoFileCanBeWritten)
{
    TempHome home;
    const auto blocker = home.path().getChildFile ("not-a-folder");
    writeBytes (blocker, "x");

    EXPECT_FALSE (writePresetFile (blocker.getChildFile ("p.trelm"), Preset {}));
}

//==============================================================================
struct Expected
{
    juce::String name;
    juce::String category;
    juce::StringArray tags;
    juce::String description;
    // Values in file order, as entries() lists them, with parameters and other names together.
    std::vector<std::pair<std::string, double>> values;
};

// Parameterised fixture that gives every case its own TempHome, so files written by one case never
// reach another.
template <typename Case>
class WithTempHome : public ::testing::TestWithParam<Case>
{
protected:
    TempHome home;
};

// The ASSERT returns before the dereferences below if the read produced nothing.
void expectPreset (const std::optional<Preset>& preset, const Expected& expected)
{
    ASSERT_TRUE (preset.has_value());
    EXPECT_EQ (preset->name, expected.name);
    EXPECT_EQ (preset->info.category, expected.category);
    EXPECT_EQ (preset->info.tags, expected.tags);
    EXPECT_EQ (preset->info.description, expected.description);
    EXPECT_EQ (entries (*preset), expected.values);
}

// Where the file comes from: written text, a directory, a path with nothing at it, a
// default-constructed File, /dev/zero, or a named pipe.
enum class Source { text, folder, missing, emptyPath, device, fifo };

struct ReadCase
{
    std::string label;
    Source source;
    std::string fileName;
    std::string content;
    std::optional<Expected> expected;
};

// Lets GoogleTest print a case by its label in failure messages.
std::ostream& operator<< (std::ostream& os, const ReadCase& c) { return os << c.label; }

// Uses the same declaration, blank line and CRLF framing as the writer's output in the golden
// test.
std::string xmlFile (const std::string& element)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n" + element + "\r\n";
}

// A valid preset of exactly `size` bytes (blank padding inside the element).
std::string presetOfSize (size_t size)
{
    // There is no declaration, so the whole file is exactly size bytes. head plus tail is 31
    // bytes, so size must be at least 31, and size 100 gives 69 blanks.
    const std::string head = "<TRELMPRESET presetName=\"Big\"";
    const std::string tail = "/>";
    return head + std::string (size - head.size() - tail.size(), ' ') + tail;
}

// The root followed by `levels` open elements (unterminated, as an attack need not close them).
std::string nested (int levels, const std::string& tail = {})
{
    // With levels 3 and a closing tail the text is well formed, holding three nested children.
    // Without a tail it never closes.
    std::string text = "<TRELMPRESET presetName=\"Deep\">";
    for (int i = 0; i < levels; ++i)
        text += "<a>";
    return text + tail;
}

// `count` distinct number attributes after the name.
std::string withAttributes (int count)
{
    // count 2 gives p0="1" p1="1".
    std::string text = "<TRELMPRESET presetName=\"Wide\"";
    for (int i = 0; i < count; ++i)
        text += " p" + std::to_string (i) + "=\"1\"";
    return text + "/>";
}

const auto inf = std::numeric_limits<double>::infinity();

// Each row names the source, the file text, and the preset a read must yield, or nullopt for a
// refusal. The root tag matches in any case, and a missing presetName falls back to the file name
// without extension. The name stays untrimmed, while category and description are trimmed and a
// blank category becomes User. Numbers such as abc, 1,5, 0x10 and nan are dropped, while blanks, a
// leading plus and overlong exponents are accepted. Declarations, entities, deep nesting, 20000
// attributes, special files and files over the size cap are refused, and a file exactly at the cap
// is read.
const std::vector<ReadCase> readCases {
    { "LowerCaseRoot", Source::text, "x.trelm",
      xmlFile (R"(<trelmpreset presetName="Soft" aInput="3"/>)"),
      Expected { "Soft", "User", {}, "", { { "aInput", 3.0 } } } },
    { "NameFromFileWhenMissing", Source::text, "Kick 2.trelm",
      xmlFile (R"(<TRELMPRESET aMix="50"/>)"),
      Expected { "Kick 2", "User", {}, "", { { "aMix", 50.0 } } } },
    { "EmptyNameStaysEmpty", Source::text, "Kick 2.trelm",
      xmlFile (R"(<TRELMPRESET presetName=""/>)"),
      Expected { "", "User", {}, "", {} } },
    { "NameKeptUntrimmed", Source::text, "x.trelm",
      xmlFile (R"(<TRELMPRESET presetName=" A " presetCategory="   " presetDescription="  d  "/>)"),
      Expected { " A ", "User", {}, "d", {} } },
    { "InfoTexts", Source::text, "x.trelm",
      xmlFile (R"(<TRELMPRESET presetName="N" presetCategory=" Drums " presetTags="Drums, #Punchy; drums"/>)"),
      Expected { "N", "Drums", { "drums", "punchy" }, "", {} } },
    { "OddNumbers", Source::text, "x.trelm",
      xmlFile (R"(<TRELMPRESET presetName="N" aInput="" aOutput="abc" aMix="-" aAttack="1,5" )"
               R"(aRelease="0x10" aMode="nan" aThd="inf" aScHpf=" 12.5 " aScBell="e5" aScLpf="1e999" )"
               R"(bInput="+4" bOutput="-0.4000000059604645"/>)"),
      Expected { "N", "User", {}, "", { { "aScHpf", 12.5 }, { "aScBell", 0.0 }, { "aScLpf", inf },
                                        { "bInput", 4.0 }, { "bOutput", (double) -0.4f } } } },
    // The framework's own parser overflows an int on such exponents.
    { "OverlongExponents", Source::text, "x.trelm",
      xmlFile (R"(<TRELMPRESET presetName="N" aOutput="1e9999999999" aMix="2e-99999999999" bMix="-3E+0000000000001"/>)"),
      Expected { "N", "User", {}, "", { { "aOutput", inf }, { "aMix", 0.0 }, { "bMix", -30.0 } } } },
    { "OtherIdsKept", Source::text, "x.trelm",
      xmlFile (R"(<TRELMPRESET bypass="1" custom="2" presetName="N"/>)"),
      Expected { "N", "User", {}, "", { { "bypass", 1.0 }, { "custom", 2.0 } } } },
    { "WithoutDeclaration", Source::text, "x.trelm",
      R"(<TRELMPRESET presetName="N"/>)",
      Expected { "N", "User", {}, "", {} } },
    { "WrongRoot", Source::text, "x.trelm", xmlFile (R"(<OTHERPRESET presetName="N"/>)"), std::nullopt },
    { "NotXml", Source::text, "x.trelm", "just some words", std::nullopt },
    { "UnmatchedQuotes", Source::text, "x.trelm", "<TRELMPRESET presetName=\"N/>", std::nullopt },
    { "EmptyFile", Source::text, "x.trelm", "", std::nullopt },
    { "Folder", Source::folder, "x.trelm", "", std::nullopt },
    { "MissingFile", Source::missing, "x.trelm", "", std::nullopt },
    { "EmptyPath", Source::emptyPath, "", "", std::nullopt },
    { "Device", Source::device, "", "", std::nullopt },
    // Read through the framework's file parser, this one puts the secret's first word into the name.
    { "ExternalEntity", Source::text, "x.trelm",
      "<?xml version=\"1.0\"?>\n<!DOCTYPE TRELMPRESET [<!ENTITY % p SYSTEM \"secret.txt\"> <!ENTITY s %p; >]>\n"
      "<TRELMPRESET presetName=\"&s;\"/>\n",
      std::nullopt },
    { "ExternalDtd", Source::text, "x.trelm",
      "<!DOCTYPE TRELMPRESET SYSTEM \"secret.txt\">\n<TRELMPRESET presetName=\"&s;\"/>\n", std::nullopt },
    { "EndlessEntity", Source::text, "x.trelm",
      "<!doctype TRELMPRESET [<!ENTITY z SYSTEM \"/dev/zero\">]><TRELMPRESET presetName=\"&z;\"/>",
      std::nullopt },
    { "EntityAlone", Source::text, "x.trelm",
      "<!ENTITY s SYSTEM \"secret.txt\"><TRELMPRESET presetName=\"&s;\"/>", std::nullopt },
    // The framework's parser recurses once per level: 50 000 of them overflow the stack.
    { "DeepNesting", Source::text, "x.trelm", nested (50000), std::nullopt },
    { "ShallowChildrenIgnored", Source::text, "x.trelm", nested (3, "</a></a></a></TRELMPRESET>"),
      Expected { "Deep", "User", {}, "", {} } },
    { "RecursiveEntity", Source::text, "x.trelm",
      "<!DOCTYPE TRELMPRESET [<!ENTITY a \"&xa;\">]><TRELMPRESET presetName=\"&a;\"/>", std::nullopt },
    { "ThousandAttributes", Source::text, "x.trelm", withAttributes (1000),
      Expected { "Wide", "User", {}, "", [] { std::vector<std::pair<std::string, double>> v;
                                              // All 1000 attributes are kept in file order,
                                              // whereas the 20000 of the next row are refused.
                                              for (int i = 0; i < 1000; ++i) v.emplace_back ("p" + std::to_string (i), 1.0);
                                              return v; }() } },
    { "TooManyAttributes", Source::text, "x.trelm", withAttributes (20000), std::nullopt },
    { "Base64Names", Source::text, "x.trelm", xmlFile (R"(<TRELMPRESET presetName="N" base64:aMix="1234" base64:bMix="1.11" aMix="5"/>)"),
      Expected { "N", "User", {}, "", { { "base64:aMix", 1234.0 }, { "aMix", 5.0 } } } },
    { "Fifo", Source::fifo, "x.trelm", "", std::nullopt },
    { "AtTheCap", Source::text, "x.trelm", presetOfSize (trelm::limits::presetFileBytes),
      Expected { "Big", "User", {}, "", {} } },
    { "OverTheCap", Source::text, "x.trelm", presetOfSize (trelm::limits::presetFileBytes + 1), std::nullopt },
};

using PresetFileReader = WithTempHome<ReadCase>;

TEST_P (PresetFileReader, ReadsPresetsAndRefusesEverythingElse)
{
    const auto& c = GetParam();
    const auto folder = home.path().getChildFile ("files");
    ASSERT_TRUE (folder.createDirectory());

    // Something a crafted file would like to pull into a preset name.
    writeBytes (folder.getChildFile ("secret.txt"), "top secret");

    // Stays a default File for emptyPath, which hands the reader an empty path.
    juce::File file;

    switch (c.source)
    {
        case Source::text:      file = folder.getChildFile (c.fileName); writeBytes (file, c.content); break;
        case Source::folder:    file = folder.getChildFile (c.fileName); ASSERT_TRUE (file.createDirectory()); break;
        case Source::missing:   file = folder.getChildFile (c.fileName); break;
        case Source::emptyPath: break;
        // An endless device: the test expects a refusal, and the read has to return to reach the
        // check.
        case Source::device:    file = juce::File ("/dev/zero"); break;
        // Opening a FIFO for reading normally waits for a writer, so this case also checks that
        // readPresetFile returns on a pipe that has none.
        case Source::fifo:      file = folder.getChildFile (c.fileName);
                                ASSERT_EQ (mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0); break;
    }

    const auto preset = readPresetFile (file);

    // A refusal only checks that nothing came back.
    if (! c.expected.has_value())
    {
        EXPECT_FALSE (preset.has_value());
        return;
    }

    expectPreset (preset, *c.expected);
}

// Names each instance after its label, so every label must be a valid GoogleTest name.
INSTANTIATE_TEST_SUITE_P (Table, PresetFileReader, ::testing::ValuesIn (readCases),
                          [] (const auto& p) { return p.param.label; });

//==============================================================================
struct RoundTrip
{
    std::string label;
    Preset written;
    Expected read;
};

std::ostream& operator<< (std::ostream& os, const RoundTrip& c) { return os << c.label; }

// set appends names not yet present, so the values stay in the order given, which the round-trip
// rows rely on.
Preset makePreset (juce::String name, juce::String category, juce::StringArray tags, juce::String description,
                   std::vector<std::pair<juce::String, juce::var>> values)
{
    Preset p;
    p.name = std::move (name);
    p.info = { std::move (category), std::move (tags), std::move (description) };

    for (auto& [id, value] : values)
        p.values.set (id, value);

    return p;
}

// Write then read: name and texts come back trimmed and an empty category as User. Markup,
// non-ASCII characters and newlines survive escaping. Values keep their order and exact doubles,
// the text "2" comes back as 2.0, and bypass is not written.
const std::vector<RoundTrip> roundTrips {
    { "EmptyCategoryBecomesUser",
      makePreset ("A", "", {}, "", {}),
      { "A", "User", {}, "", {} } },
    { "TagsAndTrimmedTexts",
      makePreset (" B ", " Bass ", { "drums", "punchy" }, " low end ", {}),
      { "B", "Bass", { "drums", "punchy" }, "low end", {} } },
    { "MarkupAndNonAsciiInTexts",
      makePreset (juce::String::fromUTF8 ("B\xc3\xa4ss & <Kick> \"x\""), "C&D", { "lo-fi" },
                  "two\nlines", {}),
      { juce::String::fromUTF8 ("B\xc3\xa4ss & <Kick> \"x\""), "C&D", { "lo-fi" }, "two\nlines", {} } },
    { "ValuesExactlyAndInOrder",
      makePreset ("V", "User", {}, "",
                  { { "aOutput", (double) -0.4f }, { "aMix", 37.5 }, { "aInput", 21 }, { "bypass", 1 },
                    { "other", 1.0e-7 }, { "big", 123456789.25 }, { "stereo", "2" } }),
      { "V", "User", {}, "",
        { { "aOutput", (double) -0.4f }, { "aMix", 37.5 }, { "aInput", 21.0 }, { "other", 1.0e-7 },
          { "big", 123456789.25 }, { "stereo", 2.0 } } } },
};

using PresetFileRoundTrip = WithTempHome<RoundTrip>;

TEST_P (PresetFileRoundTrip, ReadsBackWhatWasWritten)
{
    const auto& c = GetParam();
    const auto file = home.path().getChildFile ("round.trelm");

    ASSERT_TRUE (writePresetFile (file, c.written));
    const auto preset = readPresetFile (file);

    expectPreset (preset, c.read);
}

INSTANTIATE_TEST_SUITE_P (Table, PresetFileRoundTrip, ::testing::ValuesIn (roundTrips),
                          [] (const auto& p) { return p.param.label; });

//==============================================================================
TEST (PresetTags, ParseTable)
{
    // Tags split on commas and semicolons, are trimmed and lowercased, and drop empties and later
    // duplicates. Leading # characters go after trimming, so "# #Tag" becomes "#tag" because its
    // second # follows a blank. A double-quoted part keeps its commas and its quotes.
    const std::vector<std::pair<juce::String, juce::StringArray>> cases {
        { "Drums, #Punchy; drums", { "drums", "punchy" } },
        { " ##Lo-Fi ", { "lo-fi" } },
        { "\"a,b\", c", { "\"a,b\"", "c" } },
        { ",", {} },
        { "", {} },
        { ";;  ; ,#, x", { "x" } },
        { "# #Tag", { "#tag" } },
        { "UPPER, upper", { "upper" } },
    };

    for (const auto& [text, tags] : cases)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (parseTags (text), tags);
    }
}

TEST (PresetNames, SanitiseTable)
{
    // 200 characters, past the 128 kept, to show the cut.
    const juce::String longName = juce::String::repeatedString ("n", 200);

    // Rules shown: characters not allowed in file names and control characters are removed, and
    // trailing dots and blanks are stripped. Device names such as con or Lpt9 in any case become
    // empty, while COM0 is kept. Leading dots stay, so ".hidden" survives and "../../etc/passwd"
    // loses only its slashes. A long name is cut to 128 characters, keeping an extension: 124
    // characters plus ".abc".
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { " My: Preset. . ", "My Preset" },
        { "con", "" },
        { "Lpt9", "" },
        { "COM0", "COM0" },
        { "...", "" },
        { ". . .", "" },
        { "", "" },
        { "a/b\\c", "abc" },
        { "../../etc/passwd", "....etcpasswd" },
        { "\"#@,;:<>*^|?", "" },
        { "Line\nFeed", "LineFeed" },
        { "Tab\tBell\a\x7f" "End", "TabBellEnd" },
        { "\r\n", "" },
        { ".hidden", ".hidden" },
        { "~home", "~home" },
        { juce::String::fromUTF8 ("Caf\xc3\xa9"), juce::String::fromUTF8 ("Caf\xc3\xa9") },
        { longName, longName.substring (0, 128) },
        { longName + ".abc", longName.substring (0, 124) + ".abc" },
    };

    for (const auto& [name, expected] : cases)
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (sanitisePresetName (name), expected);
    }
}

//==============================================================================
TEST (PresetParameters, TheTwentySixAreTheLayoutsPresetParametersInHostOrder)
{
    // The 26 preset ids must be exactly those isPresetParam picks from the layout, in
    // getParameters order. The rest must match nonPresetParamIds as a set, so both lists are
    // sorted before the comparison.
    trelm::test::LayoutProcessor processor;
    juce::StringArray fromLayout, others;

    for (auto* parameter : processor.getParameters())
    {
        // The cast is to a reference, so a parameter that is not a RangedAudioParameter throws
        // std::bad_cast and fails the test.
        const auto id = dynamic_cast<juce::RangedAudioParameter&> (*parameter).getParameterID();
        (isPresetParam (*parameter) ? fromLayout : others).add (id);
    }

    EXPECT_EQ (presetParamIds().size(), 26);
    EXPECT_EQ (fromLayout, presetParamIds());

    others.sort (false);
    auto nonPreset = nonPresetParamIds();
    nonPreset.sort (false);
    EXPECT_EQ (others, nonPreset);
}

TEST (PresetParameters, PredicatesCompareExactly)
{
    // Meta keys match exactly and case-sensitively, so "presetname" is not one.
    for (const auto& key : { "presetName", "presetCategory", "presetTags", "presetDescription" })
        EXPECT_TRUE (isPresetMetaKey (key)) << key;

    for (const auto& key : { "presetname", "preset", "aInput", "" })
        EXPECT_FALSE (isPresetMetaKey (key)) << key;

    EXPECT_TRUE (isNonPresetParam ("bypass"));
    EXPECT_FALSE (isNonPresetParam ("Bypass"));
    EXPECT_FALSE (isNonPresetParam ("aInput"));
}
//==============================================================================
// Hostile variations of a real preset file for a bounded time: deep nesting, many attributes,
// declarations and entities, huge values, random cuts and bit flips. Every read must return; what
// reads as a preset holds only number values and never text pulled in from another file.
TEST (PresetFileFuzz, HostileFilesAreReadOrRefused)
{
    TempHome home;
    const auto folder = home.path().getChildFile ("fuzz");
    ASSERT_TRUE (folder.createDirectory());
    writeBytes (folder.getChildFile ("secret.txt"), "top secret");
    const auto file = folder.getChildFile ("x.trelm");

    // The seed is real writer output with every preset parameter set, so mutations start from a
    // valid file that holds aInput.
    Preset seed;
    seed.name = "Seed";
    seed.info = { "Drums", { "punchy" }, "a description" };
    for (const auto& id : presetParamIds())
        seed.values.set (id, 1.5);
    ASSERT_TRUE (writePresetFile (file, seed));
    const auto seedText = readBytes (file);

    // Fragments spliced in at random: declarations and entity references, character references to
    // zero and past the Unicode range, CDATA, a comment, a processing instruction, stray markup
    // and raw non-ASCII bytes.
    const char* const inserts[] = {
        "<!DOCTYPE TRELMPRESET [<!ENTITY a \"&xa;\">]>", "<!ENTITY s SYSTEM \"secret.txt\">", "&s;", "&a;", "&#0;",
        "&#x110000;", "<![CDATA[<a>]]>", "<!-- <a> -->", "<?x <a>?>", "\"", "'", "<", ">", "/>", "</a>", "&",
        "\xc0", "\xff\xfe", "=", " x=\"1\"", "<a/>",
    };

    // A fixed seed makes the sequence of mutations repeat. How many of them run depends on speed,
    // because the loop stops at the deadline.
    juce::Random rng (20261215);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (3);
    int iterations = 0;

    while (std::chrono::steady_clock::now() < deadline)
    {
        std::string text = seedText;
        // A position from 0 to size inclusive, where size means appending.
        const auto at = [&] { return (size_t) rng.nextInt ((int) text.size() + 1); };

        // Cases 0 to 3 each make one structural change. Cases 4 and 5 keep the seed text and leave
        // it to the splices below.
        switch (rng.nextInt (6))
        {
            case 0: text.insert (at(), std::string ((size_t) rng.nextInt (40000), ' ')); break;
            case 1: // deep nesting, closed or not
            {
                const int depth = 1 + rng.nextInt (60000);
                std::string open, close;
                for (int i = 0; i < depth; ++i) open += "<a>";
                if (rng.nextBool()) for (int i = 0; i < depth; ++i) close += "</a>";
                // Replaces the seed with a root that holds the chain, closed or not.
                text = nested (0, open + close + "</TRELMPRESET>");
                break;
            }
            case 2: text = withAttributes (rng.nextInt (3000)); break;
            case 3: // a huge value
                // Lands just after aInput's opening quote: the 8 characters of aInput=".
                text.insert (text.find ("aInput=\"") + 8, std::string ((size_t) rng.nextInt (300000), '9'));
                break;
            default: break;
        }

        // Zero to four splices. The loop runs n times.
        for (int n = rng.nextInt (5); --n >= 0;)
            text.insert (at(), inserts[rng.nextInt ((int) std::size (inserts))]);
        // Zero to three single-bit flips.
        for (int n = rng.nextInt (4); --n >= 0;)
            if (! text.empty())
                text[(size_t) rng.nextInt ((int) text.size())] ^= (char) (1 << rng.nextInt (8));
        // One file in eight is cut at a random length, possibly to nothing.
        if (rng.nextInt (8) == 0)
            text.resize ((size_t) rng.nextInt ((int) text.size() + 1));

        writeBytes (file, text);
        const auto preset = readPresetFile (file);
        ++iterations;

        // An accepted read may carry no text from secret.txt in any text field, and every value
        // must be a double.
        if (preset.has_value())
        {
            const auto all = preset->name + preset->info.category + preset->info.description
                           + preset->info.tags.joinIntoString (",");
            ASSERT_FALSE (all.contains ("secret")) << text.substr (0, 300);
            for (const auto& entry : preset->values)
                ASSERT_TRUE (entry.value.isDouble()) << entry.name.toString();
        }
    }

    // Makes sure the deadline was not used up by a handful of slow reads.
    EXPECT_GT (iterations, 50);
}

//==============================================================================
// What the plug-in writes it reads back.
namespace limits = trelm::limits;

juce::String repeated (juce::juce_wchar c, int times) { return juce::String::repeatedString (juce::String::charToString (c), times); }

// Compares a read preset with what was written, under the writer's rules: name, category and
// description trimmed, a blank category as User, and tags unchanged. Values are compared in file
// order, leaving out non-preset parameters and meta keys.
void expectSameRecord (const Preset& read, const Preset& written)
{
    EXPECT_EQ (read.name, written.name.trim());
    EXPECT_EQ (read.info.category, written.info.category.trim().isEmpty() ? "User" : written.info.category.trim());
    EXPECT_EQ (read.info.tags, written.info.tags) << read.info.tags.joinIntoString ("|") << "\n" << written.info.tags.joinIntoString ("|");
    EXPECT_EQ (read.info.description, written.info.description.trim());
    auto kept = entries (written);
    kept.erase (std::remove_if (kept.begin(), kept.end(), [] (const auto& entry)
                                { return isNonPresetParam (entry.first) || isPresetMetaKey (entry.first); }),
                kept.end());
    EXPECT_EQ (entries (read), kept);
}

// The largest preset the bounds allow, every character escaped into the longest reference.
TEST (PresetFileWriter, APresetAtEveryBoundIsWrittenAndReadsBack)
{
    TempHome home;
    const auto file = home.path().getChildFile ("full.trelm");
    // The highest Unicode code point, used so every text character is escaped as a long reference.
    const juce::juce_wchar last = 0x10ffff;

    Preset preset;
    preset.name = repeated (last, limits::nameChars);
    preset.info.category = repeated (last, limits::presetCategoryChars);
    // Stops while the joined text plus 12 still fits. A new tag adds at most 11 characters with
    // its separator, so the join never passes presetTagsChars.
    while (preset.info.tags.joinIntoString (", ").length() + 12 <= limits::presetTagsChars)
        preset.info.tags.add (juce::String (preset.info.tags.size()) + repeated (last, 6));
    preset.info.description = repeated (last, limits::presetDescriptionChars);
    // presetValues values, each named with the longest allowed name and given a 16-digit negative
    // exponent value, so every value's text is long.
    for (int i = 0; i < limits::presetValues; ++i)
        preset.values.set (juce::String (i).paddedLeft ('v', limits::presetValueNameChars), -1.234567890123457e-300);

    ASSERT_TRUE (writePresetFile (file, preset));
    // The written file must stay within the read cap, or the reader would refuse it.
    EXPECT_LE (file.getSize(), (juce::int64) limits::presetFileBytes);
    const auto read = readPresetFile (file);
    ASSERT_TRUE (read.has_value());
    expectSameRecord (*read, preset);
}

// A preset that would not read back (once: a 70 000-character description of "<" written as 280 KB
// over a good preset) is refused, and the file it would have replaced stays as it was.
TEST (PresetFileWriter, APresetThatWouldNotReadBackIsRefusedAndTheOldFileStays)
{
    TempHome home;
    const auto file = home.path().getChildFile ("mine.trelm");
    Preset good;
    good.name = "Mine";
    good.info.description = "good";
    good.values.set ("aMix", 50.0);

    // Each case pushes one field past its bound or makes the escaped file too large.
    const std::pair<const char*, std::function<void (Preset&)>> cases[] = {
        { "description of angle brackets", [] (Preset& p) { p.info.description = repeated ('<', 70000); } },
        { "accented description", [] (Preset& p) { p.info.description = repeated (0xe9, 45000); } },
        { "long name", [] (Preset& p) { p.name = repeated ('&', limits::nameChars + 1); } },
        { "long category", [] (Preset& p) { p.info.category = repeated ('x', limits::presetCategoryChars + 1); } },
        { "many tags", [] (Preset& p) { for (int i = 0; i < 400; ++i) p.info.tags.add ("tag" + juce::String (i)); } },
        { "many values", [] (Preset& p) { for (int i = 0; i <= limits::presetValues; ++i) p.values.set ("v" + juce::String (i), 1.0); } },
    };
    for (const auto& [label, spoil] : cases)
    {
        SCOPED_TRACE (label);
        // The good file is rewritten every round, so each case starts from the same bytes.
        ASSERT_TRUE (writePresetFile (file, good));
        const auto before = readBytes (file);
        auto bad = good;
        spoil (bad);
        // The refused write must leave the earlier bytes untouched and the file still readable.
        EXPECT_FALSE (writePresetFile (file, bad));
        EXPECT_EQ (readBytes (file), before);
        ASSERT_TRUE (readPresetFile (file).has_value());
    }
}

// A file within the read limit whose text grows when escaped is read within the bounds, so it can
// be written again (its name, tags and description edited or saved under another name).
TEST (PresetFile, AFileReadCanAlwaysBeWrittenAgain)
{
    TempHome home;
    const auto file = home.path().getChildFile ("grown.trelm");
    std::string tags;
    // Each tag holds a ">", which grows from one character to four when escaped.
    for (int i = 0; i < 300; ++i)
        tags += (i == 0 ? "" : ",") + std::string ("t>") + std::to_string (i);
    // Name, category and description are each longer than their bounds, and all of them grow when
    // escaped.
    writeBytes (file, xmlFile ("<TRELMPRESET aMix=\"50\" presetName=\"" + std::string (3000, '>') + "\" presetCategory=\""
                               + std::string (200, '>') + "\" presetTags=\"" + tags + "\" presetDescription=\""
                               + std::string (60000, '>') + "\"/>"));
    // The read cuts every field to its bound rather than refusing the file, so the writer's bounds
    // still hold for the result.
    const auto read = readPresetFile (file);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->name, repeated ('>', limits::nameChars));
    EXPECT_EQ (read->info.category, repeated ('>', limits::presetCategoryChars));
    EXPECT_LE (read->info.tags.joinIntoString (", ").length(), limits::presetTagsChars);
    EXPECT_EQ (read->info.tags[0], "t>0");
    EXPECT_EQ (read->info.description, repeated ('>', limits::presetDescriptionChars));

    const auto again = home.path().getChildFile ("again.trelm");
    ASSERT_TRUE (writePresetFile (again, *read));
    const auto reread = readPresetFile (again);
    ASSERT_TRUE (reread.has_value());
    expectSameRecord (*reread, *read);
}

// Names of a file that are no parameter's stay out of the framework's process-wide name pool when it
// is read (a catalogue of presets with new names read slower with every file); a preset written
// again keeps them where they were among the values.
TEST (PresetFile, OtherNamesStayOutOfTheFrameworksNamePoolAndKeepTheirPlace)
{
    TempHome home;
    // Names from the test name pool helpers, checked with pooled after the read.
    const auto first = trelm::test::newName ("First"), second = trelm::test::newName ("Second");
    const auto file = home.path().getChildFile ("later.trelm");
    // second is written with blanks around its number, which the reader accepts.
    writeBytes (file, xmlFile ("<TRELMPRESET aMix=\"50\" " + first.toStdString() + "=\"1.5\" bMix=\"20\" bypass=\"1\" "
                               + second.toStdString() + "=\" 2 \" presetName=\"N\"/>"));
    const auto read = readPresetFile (file);
    ASSERT_TRUE (read.has_value());
    EXPECT_FALSE (trelm::test::pooled (first));
    EXPECT_FALSE (trelm::test::pooled (second));

    // Other names keep their place among the parameter values.
    const std::vector<std::pair<std::string, double>> expected {
        { "aMix", 50.0 }, { first.toStdString(), 1.5 }, { "bMix", 20.0 }, { "bypass", 1.0 }, { second.toStdString(), 2.0 } };
    EXPECT_EQ (entries (*read), expected);

    const auto again = home.path().getChildFile ("again.trelm");
    ASSERT_TRUE (writePresetFile (again, *read));
    const auto text = readBytes (again);
    // The rewritten text keeps the same interleaving of parameters and other names.
    EXPECT_LT (text.find ("aMix="), text.find (first.toStdString() + "="));
    EXPECT_LT (text.find (first.toStdString() + "="), text.find ("bMix="));
    EXPECT_LT (text.find ("bMix="), text.find (second.toStdString() + "="));
    const auto reread = readPresetFile (again);
    ASSERT_TRUE (reread.has_value());
    expectSameRecord (*reread, *read);
    // Writing the reread preset over the original gives the same bytes as the first rewrite.
    ASSERT_TRUE (writePresetFile (file, *reread));
    EXPECT_EQ (readBytes (file), text);
}

// Any file the reader accepts, written again, reads as the same preset: its name (trimmed, as the
// writer writes it), category, tags, description and values.
TEST (PresetFileFuzz, AcceptedFilesWrittenAgainReadTheSame)
{
    TempHome home;
    using trelm::test::attributeText;
    using trelm::test::randomLength;
    using trelm::test::randomText;
    const auto file = home.path().getChildFile ("in.trelm");
    const auto again = home.path().getChildFile ("again.trelm");
    // Number texts the reader accepts, including blanks around a number and a negative zero.
    const char* const numbers[] = { "4", "-3.0", " 12.5 ", "1e-7", "2.5e6", "-0", "100", "0.25" };

    juce::Random rng (20261216);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (4);
    int accepted = 0, iterations = 0;
    while (std::chrono::steady_clock::now() < deadline)
    {
        ++iterations;
        juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<TRELMPRESET");
        // One file in ten holds presetValues values, and the others hold 0 to 29.
        const int numValues = rng.nextInt (10) == 0 ? limits::presetValues : rng.nextInt (30);
        juce::StringArray names; // an attribute named twice is no XML: the reader refuses it
        for (int i = 0; i < numValues; ++i)
        {
            auto name = presetParamIds()[rng.nextInt (presetParamIds().size())];
            // A random pick, or any name already used, is replaced by the index padded with v, so
            // 5 becomes "vv5" (and now and then a 70-character name). Every attribute name stays
            // unique.
            if (rng.nextBool() || names.contains (name))
                name = juce::String (i).paddedLeft ('v', rng.nextInt (10) == 0 ? 70 : 3);
            names.add (name);
            text << " " << name << "=\"" << numbers[rng.nextInt ((int) std::size (numbers))] << "\"";
        }
        // The tag parser keeps double quotes in a tag and removes a "#" only before the first blank,
        // so tags made of those may split or change when read again: the format's own rule.
        const auto field = [&] (const char* key, int maxChars)
        {
            // Now and then a text that grows fourfold when escaped ("&gt;").
            auto value = rng.nextInt (8) == 0 ? juce::String::repeatedString (">", maxChars * 7)
                                              : randomText (rng, randomLength (rng, maxChars));
            // With quotes and # removed, the tags read back unchanged.
            if (juce::String (key) == "presetTags")
                value = value.removeCharacters ("\"#");
            // Five times in six the field is written, and otherwise it is left out.
            if (rng.nextInt (6) != 0)
                text << " " << key << "=\"" << attributeText (rng, value) << "\"";
        };
        field ("presetName", limits::nameChars);
        field ("presetCategory", limits::presetCategoryChars);
        field ("presetTags", limits::presetTagsChars);
        field ("presetDescription", limits::presetDescriptionChars);
        text << "/>\r\n";

        const auto bytes = text.toStdString();
        writeBytes (file, bytes);
        const auto read = readPresetFile (file);
        // Every name and value here is valid, so the file size cap is the only reason a refusal
        // may have.
        if (! read.has_value())
        {
            ASSERT_GT (bytes.size(), limits::presetFileBytes) << "only a file over the size limit is refused here\n" << bytes.substr (0, 3000);
            continue;
        }
        ++accepted;

        ASSERT_TRUE (writePresetFile (again, *read)) << bytes.substr (0, 400);
        const auto reread = readPresetFile (again);
        ASSERT_TRUE (reread.has_value());
        expectSameRecord (*reread, *read);
        // expectSameRecord uses non-fatal checks, so the input is printed and the loop stopped on
        // the first failing round.
        if (::testing::Test::HasFailure())
            FAIL() << bytes.substr (0, 2000);
    }
    // Most generated files must be accepted, or the round trip would seldom be exercised.
    EXPECT_GT (accepted, iterations / 2);
}

} // namespace
