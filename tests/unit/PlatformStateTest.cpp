// The host state blob: round trip, lenient restore of damaged blobs, and a fuzz loop of mutated blobs.
#include "core/FormatLimits.h"
#include "tests/unit/NamePool.h"
#include "tests/unit/PlatformRig.h"
#include "tests/unit/RandomMarkup.h"
#include "core/SafeMarkup.h"
#include "tools/hostkit/StateBlob.h"

#include <gtest/gtest.h>

#include <chrono>

#include "services/Log.h"

namespace
{
using trelm::PresetKind;
using trelm::test::plainOf;
using trelm::test::PlatformRig;
using trelm::test::ProcessorDriver;

using trelm::hostkit::stateBlobOf;

// Wraps XML text as a state blob through the hostkit helper, so a test can hand
// setStateInformation text that the plug-in never wrote itself, including damaged or hostile text.
juce::MemoryBlock rawBlob (const juce::String& xmlText) { return stateBlobOf (xmlText.toStdString()); }

// Returns what getStateInformation writes now, so two saves can be compared byte for byte.
juce::MemoryBlock stateOf (TrelmProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

juce::String textOf (const juce::MemoryBlock& blob)
{
    // Skips the framework's 8-byte binary header (a 4-byte magic number and a 4-byte size) and
    // drops its trailing null byte, which together make 9 bytes. For example, a 100-byte blob
    // gives the 91 characters from byte 8 to byte 98.
    return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
}

// Restores a blob as a host would, giving setStateInformation the raw pointer and the size as an
// int.
void restore (TrelmProcessor& p, const juce::MemoryBlock& b) { p.setStateInformation (b.getData(), (int) b.getSize()); }

::testing::AssertionResult everyParameterFiniteAndInRange (TrelmProcessor& p)
{
    // Checks all three views of each parameter: its normalised value, that value converted to
    // plain units, and the raw atomic the audio code reads. A restore that leaves any one of them
    // NaN, infinite or outside its range fails, and the message names the parameter and the view.
    for (auto* param : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        // The normalised value must lie in 0..1 before it is converted. A NaN fails the isfinite
        // test here, so it never reaches the conversion.
        const float v = param->getValue();
        if (! std::isfinite (v) || v < 0.0f || v > 1.0f)
            return ::testing::AssertionFailure() << ranged->getParameterID() << " normalised " << v;
        const auto& range = ranged->getNormalisableRange();
        const float plain = ranged->convertFrom0to1 (v);
        if (! std::isfinite (plain) || plain < range.start || plain > range.end)
            return ::testing::AssertionFailure() << ranged->getParameterID() << " plain " << plain;
        // The raw value is checked apart from getValue, because it can go out of step with the
        // parameter's normalised value.
        const auto* raw = p.apvts.getRawParameterValue (ranged->getParameterID());
        if (! std::isfinite (raw->load()) || raw->load() < range.start || raw->load() > range.end)
            return ::testing::AssertionFailure() << ranged->getParameterID() << " raw " << raw->load();
    }
    return ::testing::AssertionSuccess();
}

//==============================================================================
TEST (PlatformState, RoundTripReproducesEverythingAndSavesAgainByteForByte)
{
    PlatformRig rig;
    // Builds a state that touches each kind of bookkeeping: a factory program, changed values, an
    // oversampling choice, the edit set, a UI scale and a learned MIDI controller.
    rig.platform.loadFactory (3, false);
    rig.d.set ("bOutput", -4.5f);
    rig.d.set ("os", 2.0f);
    rig.d.proc.editSet = 1;
    rig.platform.setUiScale (1.25f);
    rig.platform.midiLearn().startLearn ("aMix");
    // Controller 21 arrives in the next block while learning is armed for aMix. The 16-sample
    // block hands it to the processor, and that block is what makes the assignment.
    rig.controller (21, 64);
    rig.block (16);

    const auto first = stateOf (rig.d.proc);
    // The saved text must start with the XML declaration and a root that carries stateVersion 1;
    // the round trip below relies on that text.
    EXPECT_TRUE (textOf (first).startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TRELM stateVersion=\"1\""))
        << textOf (first);

    ProcessorDriver other;
    // A fresh processor restores the state, and then each bookkeeping field and every parameter
    // value must match the source.
    restore (other.proc, first);
    EXPECT_EQ (other.proc.platform.currentIdentity(), rig.platform.currentIdentity());
    EXPECT_EQ (other.proc.platform.currentProgram(), 3);
    EXPECT_EQ (other.proc.editSet.load(), 1);
    EXPECT_EQ (other.proc.platform.getUiScale(), 1.25f);
    EXPECT_EQ (other.proc.platform.midiLearn().ccForParam ("aMix"), 21);
    for (auto* p : rig.d.proc.getParameters())
        EXPECT_EQ (p->getValue(), other.proc.getParameters()[p->getParameterIndex()]->getValue()) << p->getName (20);

    const auto second = stateOf (other.proc);
    // Saving the restored state must give the same bytes, so a restore followed by a save adds,
    // loses and reorders nothing.
    EXPECT_EQ (first, second) << textOf (first) << "\n" << textOf (second);
    // A restore must not leave an undo step behind.
    EXPECT_FALSE (other.proc.platform.canUndo());
}

TEST (PlatformState, UnchangedValuesKeepTheirTextAndUnknownIdsSurvive)
{
    ProcessorDriver d;
    // aOutput is written as "2.50" and bOutput as "1.0". futureKnob is an id the plug-in does not
    // know, and it carries an extra attribute.
    restore (d.proc, rawBlob ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TRELM presetName=\"Mine\" presetBank=\"user\">"
                              "<PARAM id=\"aOutput\" value=\"2.50\"/><PARAM id=\"bOutput\" value=\"1.0\"/>"
                              "<PARAM id=\"futureKnob\" value=\"7\" extra=\"x\"/></TRELM>"));
    // Only bOutput changes after the restore. aOutput must keep its original text "2.50", while
    // bOutput is written anew as "-3.0".
    d.set ("bOutput", -3.0f);
    const auto text = textOf (stateOf (d.proc));
    EXPECT_TRUE (text.contains ("<PARAM id=\"aOutput\" value=\"2.50\"/>")) << text;
    EXPECT_TRUE (text.contains ("<PARAM id=\"bOutput\" value=\"-3.0\"/>")) << text;
    const int unknown = text.indexOf ("<PARAM id=\"futureKnob\" value=\"7\" extra=\"x\"/>");
    // The unknown entry must be written after the entry for tolerance and before the MIDI element,
    // inside the parameter list.
    EXPECT_GT (unknown, text.indexOf ("id=\"tolerance\""));
    EXPECT_LT (unknown, text.indexOf ("<MIDI"));
    // Identity takes its name and bank from presetName and presetBank, so "user" maps to
    // PresetKind::user.
    EXPECT_EQ (d.proc.platform.currentIdentity(), (trelm::Platform::Identity { "Mine", PresetKind::user, 0 }));
    // No uiSize attribute is written when the restored state had no UI scale.
    EXPECT_FALSE (text.contains ("uiSize")) << "a UI scale never set is not written";
}

//==============================================================================
struct DamagedCase
{
    const char* name;
    // When body starts with '!', the rest is used as the whole text, so a case can supply a broken
    // or foreign root. Otherwise the body is wrapped in an XML declaration and a TRELM root.
    const char* body; // inside <TRELM ...> ... </TRELM>, or a whole text when it starts with '!'
    // An empty id means the case checks only that every parameter stays in range and the audio
    // stays finite.
    const char* id;   // a parameter to check, or ""
    float expected;
};

// Lets googletest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo (const DamagedCase& c, std::ostream* os) { *os << c.name; }

class DamagedState : public ::testing::TestWithParam<DamagedCase>
{
};

TEST_P (DamagedState, RestoresLenientlyAndNeverLeavesAParameterOutOfRange)
{
    const auto c = GetParam();
    ProcessorDriver d;
    // These values are set before the restore so that cases which must keep the current value can
    // tell it from the default: aOutput is 3 and aMix is 40.
    d.set ("aOutput", 3.0f);
    d.set ("aMix", 40.0f);

    const juce::String body (c.body);
    const auto text = body.startsWith ("!") ? body.substring (1)
                                            : "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TRELM>" + body + "</TRELM>";
    restore (d.proc, rawBlob (text));

    EXPECT_TRUE (everyParameterFiniteAndInRange (d.proc));
    if (juce::String (c.id).isNotEmpty())
    {
        // The exact expected plain value comes from the case. Clamping, snapping, falling back to
        // the default and keeping the current value all show up here.
        EXPECT_EQ (plainOf (d.proc, c.id), c.expected);
    }

    // The audio stays finite.
    const auto out = d.run (trelm::test::sine (2, 2048, 440.0, 0.9f));
    EXPECT_TRUE (trelm::test::allFinite (out));
}

// The trailing lambda names each instance after its case's name field. The cases show the rules a
// restore keeps. A missing value, NaN, an infinity or a value beyond float range gives the default
// (aOutput 0, aMix 100). A value outside the range clamps, and 14.4 on a stepped parameter snaps
// to 14. For a duplicated id, the first child with that id counts, whatever its tag. So JUNK with
// -5 wins over PARAM with 70 and clamps to aMix's 0. Text that fails to parse, or has another
// root, keeps the current values, while a lower-case root is still read.
INSTANTIATE_TEST_SUITE_P (
    Blobs, DamagedState,
    ::testing::Values (
        DamagedCase { "missingValueGivesDefault", "<PARAM id=\"aOutput\"/>", "aOutput", 0.0f },
        DamagedCase { "noChildKeepsCurrent", "<PARAM id=\"bOutput\" value=\"1\"/>", "aOutput", 3.0f },
        DamagedCase { "textValueReadsAsZero", "<PARAM id=\"aMix\" value=\"loud\"/>", "aMix", 0.0f },
        DamagedCase { "nanGivesDefault", "<PARAM id=\"aOutput\" value=\"nan\"/>", "aOutput", 0.0f },
        DamagedCase { "infGivesDefault", "<PARAM id=\"aOutput\" value=\"inf\"/>", "aOutput", 0.0f },
        DamagedCase { "minusInfGivesDefault", "<PARAM id=\"aMix\" value=\"-inf\"/>", "aMix", 100.0f },
        DamagedCase { "beyondFloatGivesDefault", "<PARAM id=\"aOutput\" value=\"1e300\"/>", "aOutput", 0.0f },
        DamagedCase { "aboveRangeClamps", "<PARAM id=\"aMix\" value=\"150\"/>", "aMix", 100.0f },
        DamagedCase { "belowRangeClamps", "<PARAM id=\"aOutput\" value=\"-20\"/>", "aOutput", -10.0f },
        DamagedCase { "duplicateNanAfterGoodIsDropped",
                      "<PARAM id=\"aOutput\" value=\"2\"/><PARAM id=\"aOutput\" value=\"nan\"/>", "aOutput", 2.0f },
        DamagedCase { "duplicateOfAnotherTypeIsDropped",
                      "<PARAM id=\"aMix\" value=\"50\"/><JUNK id=\"aMix\" value=\"1e30\"/>", "aMix", 50.0f },
        DamagedCase { "firstChildOfAnyTypeCounts",
                      "<JUNK id=\"aMix\" value=\"-5\"/><PARAM id=\"aMix\" value=\"70\"/>", "aMix", 0.0f },
        DamagedCase { "overlongExponentGivesDefault", "<PARAM id=\"aOutput\" value=\"1e9999999999\"/>", "aOutput", 0.0f },
        DamagedCase { "overlongNegativeExponentIsZero", "<PARAM id=\"aMix\" value=\"5e-99999999999\"/>", "aMix", 0.0f },
        DamagedCase { "overlongExponentInBookkeeping",
                      "<MIDI><CC cc=\"1e99999999999\" param=\"aMix\"/></MIDI>", "", 0 },
        DamagedCase { "stepValueBetweenStepsSnaps", "<PARAM id=\"aInput\" value=\"14.4\"/>", "aInput", 14.0f },
        DamagedCase { "hugeControllerNumberIgnored",
                      "<MIDI><CC cc=\"99999999999999999999\" param=\"aMix\"/><CC cc=\"-1\" param=\"aMix\"/></MIDI>", "", 0 },
        DamagedCase { "truncatedXml", "!<?xml version=\"1.0\"?><TRELM><PARAM id=\"aOutput\" val", "aOutput", 3.0f },
        DamagedCase { "otherRoot", "!<OTHER><PARAM id=\"aOutput\" value=\"5\"/></OTHER>", "aOutput", 3.0f },
        DamagedCase { "lowerCaseRoot", "!<trelm><PARAM id=\"aOutput\" value=\"5\"/></trelm>", "aOutput", 5.0f }),
    [] (const auto& p) { return std::string (p.param.name); });

struct PropertyCase
{
    const char* attributes;
    int editSet;
    float uiScale;
    const char* name;
    PresetKind kind;
};

TEST (PlatformState, BookkeepingPropertiesRestoreLeniently)
{
    // editSet clamps to 0..1, so 5 and the overflowing number both give 1 and -3 gives 0. uiScale
    // is honoured only when there is no uiSize. A uiSize of 0 wins over uiScale 1.5 and gives 0, 9
    // clamps to 2, and NaN gives 0. presetBank is matched with case, so "USER" stays factory.
    const PropertyCase cases[] = {
        { "editSet=\"5\"", 1, 0.0f, "Default", PresetKind::factory },
        { "editSet=\"-3\"", 0, 0.0f, "Default", PresetKind::factory },
        { "editSet=\"99999999999999999999\"", 1, 0.0f, "Default", PresetKind::factory },
        { "uiScale=\"1.5\"", 0, 1.5f, "Default", PresetKind::factory },
        { "uiSize=\"0\" uiScale=\"1.5\"", 0, 0.0f, "Default", PresetKind::factory },
        { "uiSize=\"9\"", 0, 2.0f, "Default", PresetKind::factory },
        { "uiSize=\"nan\"", 0, 0.0f, "Default", PresetKind::factory },
        { "presetName=\"Kick Iron\" presetBank=\"USER\"", 0, 0.0f, "Kick Iron", PresetKind::factory },
        { "presetName=\"x\" presetBank=\"file\"", 0, 0.0f, "x", PresetKind::file },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        ProcessorDriver d;
        // A self-closing root with only attributes. Every parameter keeps its default, and only
        // the bookkeeping moves.
        restore (d.proc, rawBlob (juce::String ("<TRELM ") + c.attributes + "/>"));
        EXPECT_EQ (d.proc.editSet.load(), c.editSet);
        EXPECT_EQ (d.proc.platform.getUiScale(), c.uiScale);
        EXPECT_EQ (d.proc.platform.currentName(), c.name);
        EXPECT_EQ (d.proc.platform.currentKind(), c.kind);
        // Whatever attribute the scale came from, a save never writes uiScale.
        EXPECT_FALSE (textOf (stateOf (d.proc)).contains ("uiScale="));
    }
}

TEST (PlatformState, UnrecognisedBlobsChangeNothing)
{
    ProcessorDriver d;
    d.set ("aOutput", 3.0f);
    // Empties the MIDI map so that the blob taken next has a known content.
    d.proc.platform.midiLearn().fromValueTree (juce::ValueTree ("MIDI"));
    const auto good = stateOf (d.proc);

    auto reversed = good;
    // Reversing the first four bytes spoils the framework's magic number, while the size and the
    // text stay as they were.
    std::reverse (static_cast<char*> (reversed.getData()), static_cast<char*> (reversed.getData()) + 4);
    juce::MemoryBlock zeroLength (good);
    // Zeroes the 4-byte size field, so the header announces a text of length zero.
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);

    // Four blobs that the framework does not read as a state: the 8-byte header without its text,
    // the reversed magic, the zero size, and an empty block. Each must leave aOutput at 3.
    const std::vector<juce::MemoryBlock> blobs = { juce::MemoryBlock (good.getData(), 8), reversed, zeroLength,
                                                   juce::MemoryBlock() };
    for (const auto& blob : blobs)
    {
        restore (d.proc, blob);
        EXPECT_EQ (plainOf (d.proc, "aOutput"), 3.0f);
    }
    // A null pointer with size zero, as a host may pass, must also change nothing.
    d.proc.setStateInformation (nullptr, 0);
    EXPECT_EQ (plainOf (d.proc, "aOutput"), 3.0f);
}

TEST (PlatformState, ANanStateThenAGoodStateRendersFiniteAudio)
{
    ProcessorDriver d;
    // Both output gains are given NaN. The range check and a rendered block show that the defaults
    // take their place.
    restore (d.proc, rawBlob ("<TRELM><PARAM id=\"aOutput\" value=\"nan\"/><PARAM id=\"bOutput\" value=\"nan\"/></TRELM>"));
    EXPECT_TRUE (everyParameterFiniteAndInRange (d.proc));
    EXPECT_TRUE (trelm::test::allFinite (d.run (trelm::test::sine (2, 4800, 440.0, 0.9f))));
    // A good restore after the NaN one must still render finite audio, so nothing non-finite was
    // left in the DSP state.
    restore (d.proc, rawBlob ("<TRELM><PARAM id=\"aOutput\" value=\"-2\"/></TRELM>"));
    EXPECT_TRUE (trelm::test::allFinite (d.run (trelm::test::sine (2, 4800, 440.0, 0.9f))));
}

//==============================================================================
// The framework's parser recurses per nesting level and expands document-type entities without end:
// such states are refused before it runs, and leave the plug-in as it was.
TEST (PlatformState, HostileStatesAreRefusedAndChangeNothing)
{
    // Builds a root with a good aOutput of 5 followed by the given number of nested <a> elements.
    // The root counts as one level, so deep(n) is n + 1 levels deep.
    const auto deep = [] (int levels)
    {
        return "<TRELM presetName=\"Deep\"><PARAM id=\"aOutput\" value=\"5\"/>"
             + juce::String::repeatedString ("<a>", levels) + juce::String::repeatedString ("</a>", levels) + "</TRELM>";
    };
    // 100000 attributes on the root. This is wide rather than deep or long.
    std::string wide ("<TRELM presetName=\"Wide\"");
    for (int i = 0; i < 100000; ++i)
        wide += " k" + std::to_string (i) + "=\"1\"";
    wide += "><PARAM id=\"aOutput\" value=\"5\"/></TRELM>";
    // The pad value alone is stateBytes characters long, so the whole text is over the size limit.
    const auto huge = "<TRELM presetName=\"Huge\"><PARAM id=\"aOutput\" value=\"5\"/><PARAM id=\"pad\" value=\""
                    + juce::String::repeatedString ("x", (int) trelm::limits::stateBytes) + "\"/></TRELM>";

    const std::vector<std::pair<const char*, juce::String>> blobs {
        { "recursiveEntity", "<!DOCTYPE TRELM [<!ENTITY a \"&xa;\">]><TRELM presetName=\"&a;\"/>" },
        { "internalEntity", "<!DOCTYPE TRELM [<!ENTITY a \"Evil\">]><TRELM presetName=\"&a;\"/>" },
        { "deeplyNested", deep (50000) },
        { "oneLevelTooDeep", deep (trelm::limits::stateDepth) },
        { "manyRootAttributes", juce::String (wide) },
        { "overTheSizeLimit", huge },
    };

    for (const auto& [name, text] : blobs)
    {
        SCOPED_TRACE (name);
        ProcessorDriver d;
        d.set ("aOutput", 3.0f);
        // Each refused text must leave aOutput at 3 and the name at "Default". The good aOutput of
        // 5 inside it must not be applied either.
        restore (d.proc, rawBlob (text));
        EXPECT_EQ (plainOf (d.proc, "aOutput"), 3.0f);
        EXPECT_EQ (d.proc.platform.currentName(), "Default");
    }

    // The format's three levels (TRELM, MIDI, CC) and later versions' deeper ones are read.
    ProcessorDriver d;
    // stateDepth - 1 levels plus the root is exactly stateDepth levels. This is accepted, and the
    // name and aOutput of 5 are applied.
    restore (d.proc, rawBlob (deep (trelm::limits::stateDepth - 1)));
    EXPECT_EQ (d.proc.platform.currentName(), "Deep");
    EXPECT_EQ (plainOf (d.proc, "aOutput"), 5.0f);
}

// Unknown entries survive a save, but only so many and so large; so many MIDI assignments are read.
TEST (PlatformState, WhatAStateCarriesIsBoundedAndTheRestDroppedAndLogged)
{
    trelm::test::TempHome home;
    namespace limits = trelm::limits;

    juce::String text ("<TRELM presetName=\"Many\">");
    // The value alone is stateUnknownEntryChars long, so with its id and tag this entry is over
    // the per-entry bound.
    text << "<PARAM id=\"bigFuture\" value=\"" << juce::String::repeatedString ("7", limits::stateUnknownEntryChars) << "\"/>";
    // Counting bigFuture, there are stateUnknownEntries + 41 unknown entries. bigFuture is dropped
    // for its size, future0 to future(N-1) are kept (N being stateUnknownEntries), and the 40
    // after them are dropped for their count. That makes the 41 the log must report.
    for (int i = 0; i < limits::stateUnknownEntries + 40; ++i)
        text << "<PARAM id=\"future" << i << "\" value=\"" << i << "\"/>";
    text << "<PARAM id=\"aOutput\" value=\"4\"/><MIDI>";
    // Fills the MIDI limit exactly, alternating controllers 7 and 130. The CC 9 assignment for
    // aOutput after them is one beyond the limit.
    for (int i = 0; i < limits::stateMidiEntries; ++i)
        text << "<CC cc=\"" << (i % 2 == 0 ? 7 : 130) << "\" param=\"aMix\"/>";
    text << "<CC cc=\"9\" param=\"aOutput\"/></MIDI></TRELM>";

    ProcessorDriver d;
    restore (d.proc, rawBlob (text));
    EXPECT_EQ (d.proc.platform.currentName(), "Many");
    EXPECT_EQ (plainOf (d.proc, "aOutput"), 4.0f);
    // The test expects aMix to end on controller 7, so the entries naming 130 do not take it.
    EXPECT_EQ (d.proc.platform.midiLearn().ccForParam ("aMix"), 7);
    // The assignment beyond the limit is dropped, so aOutput has no controller.
    EXPECT_EQ (d.proc.platform.midiLearn().ccForParam ("aOutput"), -1) << "the assignment beyond the limit";

    const auto saved = textOf (stateOf (d.proc));
    EXPECT_FALSE (saved.contains ("bigFuture"));
    EXPECT_TRUE (saved.contains ("<PARAM id=\"future0\" value=\"0\"/>"));
    const auto last = "\"future" + juce::String (limits::stateUnknownEntries - 1) + "\"";
    EXPECT_TRUE (saved.contains (last)) << last;
    // future(N) is the first entry past the count bound and must not be saved.
    EXPECT_FALSE (saved.contains ("\"future" + juce::String (limits::stateUnknownEntries) + "\""));

    // Reads the log file under the temporary home and expects one line for each kind of dropped
    // entry.
    const auto log = orvu::log::file().loadFileAsString();
    EXPECT_TRUE (log.contains ("Host state: 41 entries of unknown parameters dropped")) << log;
    EXPECT_TRUE (log.contains ("Host state: 1 MIDI assignments dropped")) << log;
}

// Builds the repeated string from UTF-8 bytes, so the count is in characters, not bytes.
juce::String repeated (const char* utf8, int times) { return juce::String::repeatedString (juce::String::fromUTF8 (utf8), times); }

int occurrences (const juce::String& text, const juce::String& part)
{
    int count = 0;
    // Counts matches that do not overlap, resuming each search after the previous match. For
    // example, "aaaa" holds "aa" twice.
    for (int at = text.indexOf (part); at >= 0; at = text.indexOf (at + part.length(), part))
        ++count;
    return count;
}

// A name that grows when escaped ("&gt;", "&#233;", "&#26085;") once made the next save larger than a
// state may be, and that session reopened at defaults: it is cut where it enters.
TEST (PlatformState, AStateWithAHugeNameSavesAStateThatRestores)
{
    trelm::test::TempHome home;
    // Each name is far longer than nameChars and grows when escaped. One '>' becomes "&gt;", four
    // times its length.
    const std::pair<const char*, juce::String> names[] = {
        { "angle brackets", juce::String::repeatedString (">", 300000) },
        { "accented", repeated ("\xc3\xa9", 200000) },
        { "cjk", repeated ("\xe6\x97\xa5", 150000) },
    };
    for (const auto& [label, name] : names)
    {
        SCOPED_TRACE (label);
        ProcessorDriver first;
        restore (first.proc, rawBlob ("<TRELM presetName=\"" + name + "\" presetBank=\"file\">"
                                      "<PARAM id=\"aOutput\" value=\"4\"/><PARAM id=\"bMix\" value=\"40\"/></TRELM>"));
        EXPECT_EQ (plainOf (first.proc, "aOutput"), 4.0f);
        // The name must be cut to nameChars characters when it is restored.
        EXPECT_EQ (first.proc.platform.currentName(), name.substring (0, trelm::limits::nameChars));

        const auto saved = stateOf (first.proc);
        // The saved text, without the 9 header and terminator bytes, must fit stateBytes even
        // though the name grows when escaped.
        EXPECT_LE (saved.getSize() - 9, trelm::limits::stateBytes);
        ProcessorDriver second;
        restore (second.proc, saved);
        EXPECT_EQ (plainOf (second.proc, "aOutput"), 4.0f);
        EXPECT_EQ (plainOf (second.proc, "bMix"), 40.0f);
        // A second processor must restore the saved state with the same values and the same
        // identity.
        EXPECT_EQ (second.proc.platform.currentIdentity(), first.proc.platform.currentIdentity());
    }
}

// A later version's state restores what this version knows and keeps its unknown entries for the
// next save: one nested a level deeper than today's format, and many of non-ASCII text (bounded on
// their decoded text, not on what escaping makes of it).
TEST (PlatformState, ALaterVersionsStateRestoresAndKeepsItsEntries)
{
    trelm::test::TempHome home;
    juce::String nonAscii;
    // stateUnknownEntries entries, each with a label of 300 characters that alternates between two
    // multi-byte characters. The bound counts those 300 characters, not the longer escaped text.
    for (int i = 0; i < trelm::limits::stateUnknownEntries; ++i)
        nonAscii << "<PARAM id=\"f" << i << "\" label=\"" << repeated (i % 2 == 0 ? "\xe6\x97\xa5" : "\xf0\x9f\x8e\xb5", 300) << "\"/>";
    const std::pair<const char*, juce::String> entries[] = {
        { "one level deeper", "<PARAM id=\"futureCurve\" value=\"1\"><POINT x=\"0\"><HANDLE><TANGENT a=\"0.5\"/></HANDLE></POINT></PARAM>" },
        { "non-ASCII", nonAscii },
    };
    for (const auto& [label, unknown] : entries)
    {
        SCOPED_TRACE (label);
        ProcessorDriver first;
        // stateVersion 2 is above the version this code writes, and the known parts must still be
        // applied.
        restore (first.proc, rawBlob ("<TRELM stateVersion=\"2\" presetName=\"Later\" presetBank=\"user\"><PARAM id=\"aOutput\" value=\"4\"/>"
                                      + unknown + "<MIDI><CC cc=\"7\" param=\"aMix\"/></MIDI></TRELM>"));
        EXPECT_EQ (plainOf (first.proc, "aOutput"), 4.0f);
        EXPECT_EQ (first.proc.platform.currentIdentity(), (trelm::Platform::Identity { "Later", PresetKind::user, 0 }));
        EXPECT_EQ (first.proc.platform.midiLearn().ccForParam ("aMix"), 7);

        const auto saved = stateOf (first.proc);
        const auto savedText = textOf (saved);
        // The nested entry must survive as the same text. For the non-ASCII entries only their
        // count is checked, because escaping may write their text differently.
        if (unknown.startsWith ("<PARAM id=\"futureCurve\""))
            EXPECT_TRUE (savedText.contains (unknown)) << savedText;
        else
            EXPECT_EQ (occurrences (savedText, "<PARAM id=\"f"), trelm::limits::stateUnknownEntries);

        ProcessorDriver second;
        restore (second.proc, saved);
        EXPECT_EQ (plainOf (second.proc, "aOutput"), 4.0f);
        // A second round trip gives the same bytes, so what was kept is kept again.
        EXPECT_EQ (stateOf (second.proc), saved) << "the entries are kept through a second save";
    }
}

// An invalid UTF-8 byte inside the digits reads as one number when restored and would be written as
// another ("0\xc0" "8" as "008"): a save writes the parameter's value instead.
TEST (PlatformState, ADamagedValueTextIsNotWrittenBack)
{
    ProcessorDriver d;
    // stateBlobOf is called on std::string directly so that the invalid byte reaches the blob as
    // it is. The string literal is split so that the "8" is not read as part of the hex escape.
    restore (d.proc, stateBlobOf ("<TRELM><PARAM id=\"relSync\" value=\"0\xc0" "8\"/>"
                                     "<PARAM id=\"aMix\" value=\"0\xc0" "8\"/><PARAM id=\"bMix\" value=\"40.50\"/></TRELM>"));
    const auto saved = stateOf (d.proc);
    EXPECT_TRUE (textOf (saved).contains ("<PARAM id=\"bMix\" value=\"40.50\"/>")) << "a clean text is kept\n" << textOf (saved);
    // relSync's damaged text is not copied back. The parameter's value is written as "0.0"
    // instead.
    EXPECT_TRUE (textOf (saved).contains ("<PARAM id=\"relSync\" value=\"0.0\"/>")) << "a damaged one is not";

    ProcessorDriver other;
    restore (other.proc, saved);
    // Whatever text was written, restoring it must give each of the three parameters the value it
    // held before the save.
    for (const auto* id : { "relSync", "aMix", "bMix" })
        EXPECT_EQ (plainOf (other.proc, id), plainOf (d.proc, id)) << id << "\n" << textOf (saved);
}

//==============================================================================
// Mutated blobs through setStateInformation for a bounded time: truncation, bit flips and XML edits
// of a real state. Every parameter must stay finite and inside its range, whatever arrives.
TEST (PlatformStateFuzz, MutatedBlobsNeverLeaveAParameterOutOfRange)
{
    ProcessorDriver source;
    // Arms MIDI learn before taking the seed, so the mutations start from a real state saved with
    // learning armed for aOutput.
    source.proc.platform.midiLearn().startLearn ("aOutput");
    const auto seedText = textOf (stateOf (source.proc));

    // Values that are hard to parse: non-finite, beyond float, empty, denormal, negative zero,
    // overflowing, hex, space-led and malformed numbers.
    const char* const edits[] = { "nan", "inf", "-inf", "1e39", "-1e39", "", "x", "1e-45", "-0", "99999999999999999999",
                                  "0x10", "  7", "1.5.5", "--1" };
    const char* const ids[] = { "aOutput", "aMix", "aInput", "stereo", "os", "bypass", "bScLpf", "relSync" };

    ProcessorDriver d;
    // A fixed seed makes each run try the same sequence of mutations within the time allowed.
    juce::Random rng (20261214);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (3);
    int iterations = 0;
    while (std::chrono::steady_clock::now() < deadline)
    {
        juce::String text = seedText;
        // kind 0 makes XML edits only, 1 flips bits only, 2 truncates, and 3 makes XML edits and
        // then flips bits.
        const int kind = rng.nextInt (4);
        if (kind == 0 || kind == 3)
        {
            // XML edits: odd values, duplicated children of any type, odd bookkeeping.
            for (int n = 1 + rng.nextInt (4); --n >= 0;)
            {
                const juce::String id = ids[rng.nextInt ((int) std::size (ids))];
                const juce::String value = edits[rng.nextInt ((int) std::size (edits))];
                // A tag of Q instead of PARAM adds a duplicate child of another type for the same
                // id.
                const juce::String type = rng.nextBool() ? "PARAM" : "Q";
                const auto child = "<" + type + " id=\"" + id + "\" value=\"" + value + "\"/>";
                const int at = text.indexOf ("<PARAM");
                // The child goes either just before the closing root or before the first existing
                // PARAM, so it comes before or after the real entry for its id.
                text = rng.nextBool() ? text.replace ("</TRELM>", child + "</TRELM>")
                                      : text.substring (0, at) + child + text.substring (at);
                if (rng.nextInt (3) == 0)
                    text = text.replace ("value=\"", "value=\"" + value, true);
            }
        }
        auto blob = rawBlob (text);
        auto* bytes = static_cast<uint8_t*> (blob.getData());
        if (kind == 1 || kind == 3)
            for (int n = 1 + rng.nextInt (8); --n >= 0;)
                bytes[rng.nextInt ((int) blob.getSize())] ^= (uint8_t) (1 << rng.nextInt (8));
        if (kind == 2)
            blob.setSize ((size_t) rng.nextInt ((int) blob.getSize() + 1));

        restore (d.proc, blob);
        const auto check = everyParameterFiniteAndInRange (d.proc);
        // Stops at the first failure and shows the text. For kinds 1 and 2 that text is the one
        // before the bytes were changed.
        ASSERT_TRUE (check) << "iteration " << iterations << ":\n" << text;
        ++iterations;
    }
    EXPECT_GT (iterations, 100);
    // The processor restored by the last mutation must still render finite audio.
    EXPECT_TRUE (trelm::test::allFinite (d.run (trelm::test::sine (2, 2048, 440.0, 0.9f))));
}

// Any state the plug-in accepts, saved and restored again, gives the same values, identity, scale,
// edit set and MIDI map, a state the reader accepts, and the same state when saved once more; the
// entries of unknown parameters within their bounds are kept (and only those beyond them dropped).
TEST (PlatformStateFuzz, AcceptedStatesSavedAndRestoredGiveTheSameState)
{
    trelm::test::TempHome home;
    namespace limits = trelm::limits;
    using trelm::test::attributeText;
    using trelm::test::randomLength;
    using trelm::test::randomText;

    // The ids of every parameter, taken from a processor that is only used here.
    juce::StringArray ids;
    {
        ProcessorDriver d;
        for (auto* p : d.proc.getParameters())
            ids.add (dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID());
    }
    // Values in range and out of it, NaN, plain text, exponent notation, negative zero and a very
    // long decimal.
    const char* const values[] = { "4", "-3.0", "2.50", "150", "nan", "loud", "0.5e1", "-0",
                                   "0.50000000000000000000000000000000000000000000000000000000000000000001" };
    // Includes "USER" and an empty bank, which must still round trip.
    const char* const banks[] = { "factory", "user", "file", "USER", "" };

    ProcessorDriver first, second;
    juce::Random rng (20261215);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (4);
    int accepted = 0;
    while (std::chrono::steady_clock::now() < deadline)
    {
        const auto name = randomText (rng, randomLength (rng, limits::nameChars));
        // stateVersion is 1, 2 or 3, so states that claim a later version are accepted too.
        juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TRELM stateVersion=\"" + juce::String (1 + rng.nextInt (3)) + "\"");
        text << " presetName=\"" << attributeText (rng, name) << "\" presetBank=\"" << banks[rng.nextInt (5)] << "\"";
        // uiSize, when present, lies between 0.5 and 2.5, so it is sometimes clamped on restore.
        if (rng.nextBool())
            text << " uiSize=\"" << (0.5 + rng.nextDouble() * 2.0) << "\"";
        text << " editSet=\"" << rng.nextInt (2) << "\">";

        for (int n = rng.nextInt (12); --n >= 0;)
            text << "<PARAM id=\"" << ids[rng.nextInt (ids.size())] << "\" value=\"" << values[rng.nextInt ((int) std::size (values))] << "\"/>";

        // Unknown entries, some nested as deep as a state may be, some beyond their bound.
        int withinBound = 0;
        // One time in eight there are 20 more entries than the count bound allows. Otherwise there
        // are 0 to 5.
        const int numUnknown = rng.nextInt (8) == 0 ? limits::stateUnknownEntries + 20 : rng.nextInt (6);
        for (int i = 0; i < numUnknown; ++i)
        {
            const auto label = randomText (rng, rng.nextInt (10) == 0 ? limits::stateUnknownEntryChars : rng.nextInt (40));
            // Depth ranges from 0 to stateDepth - 2. Adding the root and the PARAM level, the
            // deepest entry reaches exactly stateDepth levels.
            const int depth = rng.nextInt (limits::stateDepth - 1);
            const juce::String id ("x" + juce::String (i));
            // Mirrors the per-entry bound: the names PARAM, id and label (12 characters), the id
            // and label text, and one character for each nested n. For example, id x3, a
            // 10-character label and depth 2 give 12 + 2 + 10 + 2 = 26.
            int chars = juce::String ("PARAMidlabel").length() + id.length() + label.length() + depth;
            text << "<PARAM id=\"" << id << "\" label=\"" << attributeText (rng, label) << "\">";
            for (int level = 0; level < depth; ++level)
                text << "<n>";
            for (int level = 0; level < depth; ++level)
                text << "</n>";
            text << "</PARAM>";
            withinBound += chars <= limits::stateUnknownEntryChars ? 1 : 0;
        }

        text << "<MIDI>";
        for (int n = rng.nextInt (6); --n >= 0;)
            text << "<CC cc=\"" << rng.nextInt (130) << "\" param=\"" << (rng.nextInt (5) == 0 ? "gone" : ids[rng.nextInt (ids.size())]) << "\"/>";
        text << "</MIDI></TRELM>";

        restore (first.proc, rawBlob (text));
        // A refused state would leave the previous name, so this assert tells a refusal from an
        // acceptance.
        ASSERT_EQ (first.proc.platform.currentName(), name.substring (0, limits::nameChars)) << "refused:\n" << text;
        ++accepted;

        const auto saved = stateOf (first.proc);
        const auto savedText = textOf (saved);
        ASSERT_LE (saved.getSize() - 9, limits::stateBytes);
        // The saved text must pass the same plain-XML check with the limits a restore applies, or
        // the next session could refuse it.
        ASSERT_TRUE (orvu::markup::isPlainXml (savedText, { limits::stateBytes, limits::stateDepth })) << savedText;
        const auto kept = occurrences (savedText, "<PARAM id=\"x");
        // Kept entries are those within the per-entry bound, capped at the count bound.
        ASSERT_EQ (kept, std::min (withinBound, limits::stateUnknownEntries)) << text;

        restore (second.proc, saved);
        for (auto* p : first.proc.getParameters())
            ASSERT_EQ (p->getValue(), second.proc.getParameters()[p->getParameterIndex()]->getValue()) << p->getName (20) << "\n" << text;
        ASSERT_EQ (second.proc.platform.currentIdentity(), first.proc.platform.currentIdentity());
        ASSERT_EQ (second.proc.platform.getUiScale(), first.proc.platform.getUiScale());
        ASSERT_EQ (second.proc.editSet.load(), first.proc.editSet.load());
        for (const auto& id : ids)
            ASSERT_EQ (second.proc.platform.midiLearn().ccForParam (id), first.proc.platform.midiLearn().ccForParam (id)) << id;
        // The second save must equal the first, so the saved state is already in its stable form.
        ASSERT_EQ (stateOf (second.proc), saved) << text;

        // Byte for byte as the framework itself writes what it reads of the state.
        juce::MemoryBlock rewritten;
        // Parses the saved blob with the framework and writes it back. Equal bytes mean the
        // plug-in's writer formats the state just as the framework does.
        juce::AudioProcessor::copyXmlToBinary (*juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize()), rewritten);
        ASSERT_EQ (rewritten, saved) << text;
    }
    EXPECT_GT (accepted, 0);
}

// The pool only grows and files each new name in a sorted array: reads that brought new names made
// every later read slower. Names of what the plug-in does not know stay out of it, read or saved.
TEST (PlatformState, NamesTheStateBringsStayOutOfTheFrameworksNamePool)
{
    using trelm::test::newName;
    trelm::test::TempHome home;
    // Eight fresh names for every place the state can bring a name: a root attribute, a child tag,
    // an attribute of an unknown entry, a nested child and its attribute, a MIDI child tag, and a
    // root-level element with its attribute.
    const juce::StringArray names { newName ("Root"), newName ("Tag"), newName ("Attr"), newName ("Child"), newName ("Deep"),
                                    newName ("Cc"), newName ("Other"), newName ("OtherAttr") };
    const juce::String text ("<TRELM presetName=\"N\" " + names[0] + "=\"1\">"
                             "<" + names[1] + " id=\"aOutput\" value=\"4\"/>"
                             "<PARAM id=\"later\" " + names[2] + "=\"x\"><" + names[3] + " " + names[4] + "=\"1\"/></PARAM>"
                             "<" + names[6] + " " + names[7] + "=\"1\"/>"
                             "<MIDI><" + names[5] + " cc=\"7\" param=\"aMix\"/></MIDI></TRELM>");
    ProcessorDriver first, second;
    restore (first.proc, rawBlob (text));
    const auto saved = stateOf (first.proc);
    restore (second.proc, saved);
    EXPECT_EQ (stateOf (second.proc), saved);

    EXPECT_EQ (plainOf (second.proc, "aOutput"), 4.0f);
    EXPECT_EQ (second.proc.platform.midiLearn().ccForParam ("aMix"), 7);
    // The unknown PARAM entry, with its own attribute and nested child, must be saved just as it
    // came, just before the MIDI element.
    EXPECT_TRUE (textOf (saved).contains ("<PARAM id=\"later\" " + names[2] + "=\"x\"><" + names[3] + " " + names[4] + "=\"1\"/></PARAM><MIDI>"))
        << textOf (saved);
    for (const auto& name : names)
        EXPECT_FALSE (trelm::test::pooled (name)) << name;
}

// The kept entries are written as the framework writes them: its own reading and writing of a saved
// state gives the same bytes, whatever characters the entries hold.
TEST (PlatformState, UnknownEntriesAreWrittenAsTheFrameworkWritesThem)
{
    trelm::test::TempHome home;
    juce::String every;
    // Every character from 1 to 127, followed by a few multi-byte characters.
    for (juce::juce_wchar c = 1; c < 128; ++c)
        every += juce::String::charToString (c);
    every += juce::String::fromUTF8 ("\xc3\xa9\xe6\x97\xa5\xf0\x9f\x8e\xb5\xef\xbf\xbd\xf4\x8f\xbf\xbf");
    juce::Random rng (20261217);
    // The test helper writes the text as attribute text for the state.
    const auto value = trelm::test::attributeText (rng, every);

    ProcessorDriver d;
    // An unknown entry with an attribute holding every character, an empty single-quoted
    // attribute, text, a nested element and a CDATA section, followed by a second, empty unknown
    // entry.
    restore (d.proc, rawBlob ("<TRELM presetName=\"E\"><PARAM id=\"later\" a=\"" + value + "\" b=''>text<n c=\"" + value + "\"><m/></n>"
                              "<![CDATA[x]]></PARAM><PARAM id=\"later2\"/></TRELM>"));
    const auto saved = stateOf (d.proc);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    // The framework's own parse of the saved state must give back every character of the
    // attribute.
    EXPECT_EQ (xml->getChildByAttribute ("id", "later")->getStringAttribute ("a"), every);
    juce::MemoryBlock rewritten;
    juce::AudioProcessor::copyXmlToBinary (*xml, rewritten);
    // The framework rewriting its own parse must give the same bytes, whatever characters the
    // entries hold.
    EXPECT_EQ (rewritten, saved) << textOf (saved);
}

// Entries of unknown parameters that grow the most when written (every character escaped by name)
// are kept while they fit beside the rest of a state; the state saved still restores.
TEST (PlatformState, UnknownEntriesAreKeptWhileTheyFitTheWrittenState)
{
    trelm::test::TempHome home;
    namespace limits = trelm::limits;
    juce::String text ("<TRELM presetName=\"Full\"><PARAM id=\"aOutput\" value=\"4\"/>");
    for (int i = 0; i < limits::stateUnknownEntries; ++i)
        text << "<PARAM id=\"x" << i << "\" q=\"" << juce::String::repeatedString (">", limits::stateUnknownEntryChars - 20) << "\"/>";
    text << "</TRELM>";

    ProcessorDriver first;
    restore (first.proc, rawBlob (text));
    const auto saved = stateOf (first.proc);
    EXPECT_LE (saved.getSize() - 9, limits::stateBytes);
    const int kept = occurrences (textOf (saved), "<PARAM id=\"x");
    // More than 200 entries must still fit, but not all of them, and the first one comes before
    // any that are dropped.
    EXPECT_GT (kept, 200);
    EXPECT_LT (kept, limits::stateUnknownEntries);
    EXPECT_TRUE (textOf (saved).contains ("<PARAM id=\"x0\""));

    ProcessorDriver second;
    restore (second.proc, saved);
    EXPECT_EQ (plainOf (second.proc, "aOutput"), 4.0f);
    EXPECT_EQ (second.proc.platform.currentName(), "Full");
    EXPECT_EQ (stateOf (second.proc), saved);
    // The log must count exactly the entries left out, which is stateUnknownEntries minus those
    // kept.
    EXPECT_TRUE (orvu::log::file().loadFileAsString().contains (
        "Host state: " + juce::String (limits::stateUnknownEntries - kept) + " entries of unknown parameters dropped"));
}

} // namespace
