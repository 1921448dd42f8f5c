// Help texts: exact strings with the middle dot, the set prefix, ids without an entry, and the
// value text lookup.
#include "core/TrelmProcessor.h"
#include "editor/HelpTexts.h"

#include <gtest/gtest.h>

using trelm::ui::helpText;

namespace
{
// U+00B7 as UTF-8, written out so the test does not depend on how its own file is read.
const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");

// Builds the expected text as the title, then the space, middle dot and space, then the
// description. For example, entry ("DELTA", "Hear only what the limiter takes away.") gives "DELTA
// · Hear only what the limiter takes away.", so the dot lands at index 6.
juce::String entry (const char* title, const char* description)
{
    return juce::String (title) + dot + description;
}
} // namespace

// Compares each whole string, so a changed word, a wrong title or a lost separator all fail.
// Streaming c.id after the check names the failing row.
TEST (HelpTexts, EveryEntryReadsTitleDotDescription)
{
    struct Case
    {
        const char* id;
        juce::String text;
    };
    const Case cases[] = {
        { "InHigh", entry ("INPUT GAIN", "High adds 12 dB in front of the INPUT steps, for quiet sources.") },
        { "Input", entry ("INPUT", "Drives the limiter in 21 steps of 2 dB: more input, more limiting and colour. 13 = 0 dB.") },
        { "Output", entry ("OUTPUT", "Output level after the cell, -10 to +10 dB.") },
        { "Thd", entry ("THD", "Detection off and the cell always conducting: the amplifier's colour without limiting.") },
        { "Mode", entry ("MODE", "Gentle (1.5:1, soft knee), Comp 1, Comp 2 (progressive ratio) or Limit.") },
        { "Attack", entry ("ATTACK", "How fast the cell clamps down, in 11 steps.") },
        { "Release", entry ("RELEASE", "How fast the cell lets go, in 21 steps. Release Sync (menu) ties it to the tempo.") },
        { "ScHpf", entry ("SC HPF", "Filters lows out of the detector, so the kick and bass pull the limiter less.") },
        { "Mix", entry ("MIX", "Blends in the dry signal, latency aligned. 0 % is the dry signal.") },
        { "stereo", entry ("STEREO", "Link (one set, linked GR), L/R or M/S (two sets), or Series (set 1, then set 2).") },
        { "delta", entry ("DELTA", "Hear only what the limiter takes away.") },
        { "driveLock", entry ("DRIVE LOCK", "OUTPUT moves against INPUT, so INPUT changes the colour and the limiting, not the level.") },
        { "meterSrc", entry ("METER", "What the VU shows: gain reduction, input or output.") },
        { "ceiling", entry ("CEILING", "A soft safety clip at -0.3 dBFS after everything else.") },
        { "scExt", entry ("EXT SC", "Key the limiter from the host's sidechain input.") },
        { "scListen", entry ("SC LISTEN", "Hear the filtered detector signal.") },
        { "relSync", entry ("RELEASE SYNC", "Release time from the host tempo, 1/32 to one bar. Off: the RELEASE knob.") },
        { "os", entry ("OVERSAMPLING", "1x (no latency), 2x (the default) or 4x: cleaner at high drive, more CPU.") },
        { "osOffline", entry ("OFFLINE 4X", "Renders and bounces at 4x, whatever the realtime setting.") },
        { "edit", entry ("EDIT", "Which set the knobs show: 1 or 2 (L/R left / right, M/S mid / side, SERIES stage 1 / 2). LINK uses set 1.") },
        { "bypass", entry ("BYPASS", "Passes the audio through untouched. The latency is kept.") },
    };
    for (const auto& c : cases)
        EXPECT_EQ (helpText (c.id), c.text) << c.id;
}

// Checks the separator in three ways: as one character, as UTF-8 bytes, and by ruling out a
// Latin-1 reading.
TEST (HelpTexts, TheSeparatorIsAMiddleDotInUtf8)
{
    const auto text = helpText ("delta");
    // "DELTA" is five characters plus one space, so the dot must be character 6.
    EXPECT_EQ (text.indexOfChar ((juce::juce_wchar) 0x00b7), 6);
    // The conversion back to std::string must start with the two UTF-8 bytes of the dot, not some
    // other encoding.
    EXPECT_TRUE (text.toStdString().find ("DELTA \xc2\xb7 Hear") == 0);
    EXPECT_EQ (text.indexOfChar ((juce::juce_wchar) 0x00c2), -1); // no Latin-1 reading of the bytes
}

// An id that starts with a or b and names a per-set entry gets "SET 1 " or "SET 2 " in front of
// the plain entry. Global ids such as bypass get no prefix.
TEST (HelpTexts, PerSetIdsCarryTheirSet)
{
    EXPECT_EQ (helpText ("aMix"), "SET 1 " + entry ("MIX", "Blends in the dry signal, latency aligned. 0 % is the dry signal."));
    EXPECT_EQ (helpText ("bRelease"),
               "SET 2 " + entry ("RELEASE", "How fast the cell lets go, in 21 steps. Release Sync (menu) ties it to the tempo."));
    EXPECT_EQ (helpText ("bInHigh"), "SET 2 " + helpText ("InHigh"));
    for (auto* id : { "bypass", "stereo", "edit" })
        EXPECT_FALSE (helpText (id).startsWith ("SET")) << id;
}

// Covers a bare set letter, the empty id, an unknown suffix, wrong case after the letter and a
// title used as an id. "amix" and "MIX" being empty shows the lookup is case-sensitive.
TEST (HelpTexts, IdsWithoutAnEntryAreEmpty)
{
    for (auto* id : { "aScBell", "bScLpf", "tolerance", "a", "b", "", "aInputX", "amix", "MIX" })
        EXPECT_TRUE (helpText (id).isEmpty()) << id;
}

TEST (HelpTexts, ValueTextOrShowsTheParameterOrAQuestionMark)
{
    // A fresh processor holds its defaults: oversampling 2x, stereo Link and input step 13 at 0
    // dB. These are the texts expected below.
    TrelmProcessor p;
    EXPECT_EQ (trelm::ui::valueTextOr (p, "os"), "2x");
    EXPECT_EQ (trelm::ui::valueTextOr (p, "stereo"), "Link");
    EXPECT_EQ (trelm::ui::valueTextOr (p, "aInput"), "13 (0 dB)");
    // An id with no parameter gives "?" rather than an empty string.
    EXPECT_EQ (trelm::ui::valueTextOr (p, "nothing"), "?");
}
