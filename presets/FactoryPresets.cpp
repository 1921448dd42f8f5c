/*
 * Holds the built-in preset table and the lookups over it. makeFactoryPreset turns one or two
 * FactorySet records plus FactoryGlobals into a row of (parameter id, plain value) pairs. It calls
 * appendSetValues, which pairs each set's eleven values with its slice of presetParamIds by
 * position. factoryPresets builds the whole table once into a function-local static, and
 * indexOfFactoryPreset and allFactoryTags read that table by name or tag. The category list and
 * the quick-start entries are separate static tables that agree with the rows only through their
 * text: a quick-start name must equal a row name exactly to be found.
 */
#include "presets/FactoryPresets.h"

#include "presets/PresetFile.h"

namespace trelm::presets
{

// Pairs each value with its id purely by position: setValues[i] goes with ids[setIndex * 11 + i].
// The array below must therefore follow the order in which presetParamIds lists one set's ids, and
// each set must contribute exactly eleven ids before the four globals. setIndex is meant to be 0
// or 1.
void appendSetValues (std::vector<std::pair<juce::String, float>>& values, int setIndex, const FactorySet& set)
{
    // presetParamIds returns a function-local static, so holding this reference for the loop is
    // fine.
    const auto& ids = presetParamIds();
    // Start of this set's slice: set 0 uses ids[0] through ids[10], set 1 uses ids[11] through
    // ids[21].
    const auto first = setIndex * 11;
    // Every value is stored as a float plain value. Booleans become 1.0f or 0.0f, steps and choice
    // indices are cast (mode 3 becomes 3.0f), and output dB and mix percent pass through
    // unchanged. The order differs from FactorySet's declaration: inHigh leads, and thd sits
    // between output and mode.
    const float setValues[] = { set.inHigh ? 1.0f : 0.0f, (float) set.input, set.output,
                                set.thd ? 1.0f : 0.0f, (float) set.mode, (float) set.attack,
                                (float) set.release, (float) set.scHpf, set.mix,
                                (float) set.scBell, (float) set.scLpf };

    // Appends and never clears, so a call for set 0 followed by one for set 1 leaves 22 pairs in
    // id order.
    for (int i = 0; i < 11; ++i)
        values.emplace_back (ids[first + i], setValues[i]);
}

// The resulting values vector always holds 26 pairs in a fixed order: eleven for set 0, eleven for
// set 1, then stereo, driveLock, ceiling and relSync.
FactoryPreset makeFactoryPreset (const juce::String& category, const juce::String& name,
                                 const FactorySet& set1, const std::optional<FactorySet>& set2,
                                 const FactoryGlobals& globals,
                                 const juce::String& description, const juce::String& tagText)
{
    // Values and tags start empty and are filled in below.
    FactoryPreset row { category, name, {}, description, {} };
    // 26 = 11 + 11 set values + 4 globals, so none of the appends below reallocates.
    row.values.reserve (26);
    // Set 1 fills the first slice of ids.
    appendSetValues (row.values, 0, set1);
    // With no second set, value_or copies set1, so both stages carry identical values. For
    // example, Drum Bus Crush writes input 19.0f under both the first and the second input id. The
    // rows that do pass a second set all use stereo choice 2 or 3.
    appendSetValues (row.values, 1, set2.value_or (set1));
    // Globals are keyed by literal id, and these four strings must match the names presetParamIds
    // appends after the set ids.
    row.values.emplace_back ("stereo", (float) globals.stereo);
    // Stored as 1.0f or 0.0f, the same way appendSetValues stores the set flags.
    row.values.emplace_back ("driveLock", globals.driveLock ? 1.0f : 0.0f);
    row.values.emplace_back ("ceiling", globals.ceiling ? 1.0f : 0.0f);
    // relSync is a choice index. Only Mix Bus Tempo sets it (to 3); every other row passes 0.
    row.values.emplace_back ("relSync", (float) globals.relSync);
    // Lower-cased first, then split on spaces only, with no quote characters. So "drums bus crush
    // limit" gives drums, bus, crush and limit, and a word repeated in the text is added twice.
    row.tags.addTokens (tagText.toLowerCase(), " ", "");
    // Doubled, leading or trailing blanks produce empty tokens; dropping them means no row carries
    // an empty tag.
    row.tags.removeEmptyStrings();
    return row;
}

// indexOfFactoryPreset returns positions in this vector, so moving or inserting a row shifts every
// later index.
const std::vector<FactoryPreset>& factoryPresets()
{
    // A function-local static: C++ runs its initialisation exactly once even if threads race, and
    // nothing modifies it afterwards. The braces of each designed set follow FactorySet's member
    // order (input, output, mode, attack, release, scHpf, mix, inHigh, thd, scBell, scLpf). So {
    // 19, 0.4f, 3, 2, 6, 5, 100.0f, false, false, 2, 0 } means input step 19, output 0.4 dB, mode
    // 3 (Limit), attack 2, release 6, scHpf choice 5, mix 100 %, both flags off, scBell choice 2
    // and scLpf choice 0. The globals braces are stereo, driveLock, ceiling, relSync.
    static const std::vector<FactoryPreset> table
    {
        // "Default" has no values: loading it returns every preset parameter to its default.
        FactoryPreset { "Init", "Default", {}, "Every control at its default: the starting point",
                        juce::StringArray { "init", "default" } },
        makeFactoryPreset ("Drums", "Drum Bus Crush",
                           { 19, 0.4f, 3, 2, 6, 5, 100.0f, false, false, 2, 0 }, std::nullopt, { 0, false, false, 0 },
                           "LIMIT pushed hard, 150 Hz sidechain and a 2 kHz bell: the snare drives it, not the kick",
                           "drums bus crush limit"),
        makeFactoryPreset ("Drums", "Drum Bus Glue",
                           { 16, -2.5f, 2, 4, 8, 4, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "COMP 2 at a few dB with the 90 Hz sidechain: holds the kit together",
                           "drums bus glue comp"),
        makeFactoryPreset ("Drums", "Parallel Smash",
                           { 21, -1.2f, 3, 1, 3, 4, 40.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "Full LIMIT smash mixed in at 40 %: weight without losing the transients",
                           "drums parallel smash crush"),
        makeFactoryPreset ("Drums", "Room Destroyer",
                           { 21, -3.4f, 3, 1, 5, 6, 100.0f, true, false, 0, 2 }, std::nullopt, { 0, false, false, 0 },
                           "Rooms crushed with the 300 Hz sidechain and the 8 kHz low-pass: the kick and cymbals do not duck it",
                           "drums room ambience crush"),
        makeFactoryPreset ("Drums", "Snare Bloom",
                           { 18, -2.4f, 3, 2, 2, 5, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "Attack 2 and a fast release: the snare tail swells after every hit",
                           "drums snare bloom sustain"),
        makeFactoryPreset ("Drums", "Kick Thump",
                           { 16, -3.0f, 2, 7, 5, 0, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "Slow attack lets the click through, the release brings up the body",
                           "drums kick punch"),
        makeFactoryPreset ("Drums", "Overheads Tame",
                           { 15, -1.5f, 1, 3, 7, 5, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "Gentle COMP 1 on overheads with the 150 Hz sidechain",
                           "drums overheads cymbals tame"),
        makeFactoryPreset ("Drums", "Breakbeat Grit",
                           { 17, -7.5f, 3, 3, 6, 4, 100.0f, false, true, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "THD on with a little limiting: dirty, triangle-edged drum loops",
                           "drums loop breakbeat grit"),
        makeFactoryPreset ("Drums", "Ambience Pump",
                           { 19, -2.8f, 3, 1, 2, 5, 100.0f, false, false, 0, 2 }, std::nullopt, { 0, false, false, 0 },
                           "Room mics in LIMIT, fastest times: the room jumps after every hit, cymbals kept out by the 8k LPF",
                           "drums room ambience pump"),
        makeFactoryPreset ("Drums", "Kit Room Parallel",
                           { 21, -2.0f, 3, 1, 3, 4, 35.0f, true, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "The kit smashed with the input high, blended at 35 %: room and weight under the dry hits",
                           "drums parallel room smash"),
        makeFactoryPreset ("Drums", "Beater Click",
                           { 15, -2.6f, 1, 6, 4, 5, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "COMP 1 with a slow attack: the beater slaps through, the shell decay tightens",
                           "drums kick click attack"),
        makeFactoryPreset ("Drums", "Kick Iron",
                           { 16, 0.4f, 0, 5, 6, 5, 100.0f, false, true, 0, 0 }, std::nullopt, { 0, true, false, 0 },
                           "THD with almost no reduction: a fatter, punchier kick at the same level",
                           "drums kick thd fat"),
        makeFactoryPreset ("Drums", "Snare Room Lift",
                           { 17, -0.7f, 3, 1, 2, 4, 50.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "Fast LIMIT blended at 50 %: the snare's room tone comes up behind the crack",
                           "drums snare room parallel"),
        makeFactoryPreset ("Drums", "Snare Crack",
                           { 15, -2.2f, 2, 8, 3, 0, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "COMP 2 with a slow attack and fast release: a sharper, harder snare hit",
                           "drums snare crack attack"),
        makeFactoryPreset ("Vocals", "Vocal Forward",
                           { 16, -2.9f, 2, 2, 7, 6, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "COMP 2 with the 300 Hz sidechain: the vocal sits in front without harshness",
                           "vocal lead forward comp"),
        makeFactoryPreset ("Vocals", "Vocal Even",
                           { 15, -1.5f, 1, 2, 9, 5, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "COMP 1 slow and smooth for long, even phrases",
                           "vocal smooth even comp"),
        makeFactoryPreset ("Vocals", "Vocal Limit Then Color",
                           { 16, -2.0f, 2, 2, 7, 6, 100.0f, false, false, 0, 0 },
                           FactorySet { 11, 3.1f, 3, 2, 9, 0, 100.0f, false, true, 0, 0 }, { 3, false, false, 0 },
                           "SERIES: stage 1 levels, stage 2 adds THD colour at low drive",
                           "vocal series thd color"),
        makeFactoryPreset ("Vocals", "Rap Vocal Clamp",
                           { 18, -0.9f, 3, 1, 3, 5, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "Fast LIMIT for dense rap vocals that must not move",
                           "vocal rap clamp limit"),
        makeFactoryPreset ("Vocals", "Backing Bed",
                           { 18, -4.0f, 2, 3, 8, 6, 80.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "Heavier COMP 2 to sit backing vocals behind the lead",
                           "vocal backing bed comp"),
        makeFactoryPreset ("Vocals", "Vocal Two Stage",
                           { 15, -1.5f, 1, 4, 6, 4, 100.0f, false, false, 0, 0 },
                           FactorySet { 13, -0.4f, 0, 4, 9, 0, 100.0f, false, true, 0, 0 }, { 3, false, false, 0 },
                           "SERIES: COMP 1 levels the vocal, stage 2 thickens it with gentle THD",
                           "vocal series thd chain"),
        makeFactoryPreset ("Vocals", "Vocal Clear Ride",
                           { 14, -1.2f, 2, 6, 5, 6, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "COMP 2, 300 Hz sidechain and a slower attack: rides the vocal and keeps its depth",
                           "vocal lead transparent ride"),
        makeFactoryPreset ("Vocals", "Vocal Parallel Grit",
                           { 19, -1.0f, 3, 2, 3, 5, 25.0f, false, false, 3, 0 }, std::nullopt, { 0, false, false, 0 },
                           "LIMIT smash with a 4 kHz bell, blended at 25 %: grit under a clean vocal",
                           "vocal parallel grit limit"),
        makeFactoryPreset ("Vocals", "Backing Vox Leveller",
                           { 15, -1.9f, 1, 5, 8, 5, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "COMP 1, slow release: backing vocals and doubles held even as a group",
                           "vocal backing group even"),
        makeFactoryPreset ("Vocals", "Spoken Word",
                           { 16, -3.2f, 2, 3, 7, 5, 100.0f, false, false, 0, 2 }, std::nullopt, { 0, false, false, 0 },
                           "COMP 2 for speech and podcasts, the 8 kHz LPF keeps sibilance from driving it",
                           "vocal speech podcast voice"),
        makeFactoryPreset ("Bass", "Bass Steady",
                           { 16, -1.2f, 1, 5, 10, 0, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "COMP 1 with a slower attack keeps the pick and evens the notes",
                           "bass steady even comp"),
        makeFactoryPreset ("Bass", "Bass Growl",
                           { 12, -10.0f, 2, 4, 8, 0, 100.0f, true, true, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "THD on, input high: thick and growling in the mix",
                           "bass growl thd saturation"),
        makeFactoryPreset ("Bass", "Synth Bass Lock",
                           { 17, -0.9f, 3, 6, 9, 2, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "LIMIT with a slow attack, so a synth bass stays locked to one level",
                           "bass synth lock limit"),
        makeFactoryPreset ("Bass", "Bass Mid Follow",
                           { 15, -1.9f, 1, 5, 6, 4, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "COMP 1 with the 90 Hz sidechain: the detector follows the mids, the low end stays big",
                           "bass sidechain mids big"),
        makeFactoryPreset ("Bass", "Bass Growl Stack",
                           { 16, -2.0f, 2, 4, 8, 5, 100.0f, false, false, 0, 0 },
                           FactorySet { 14, -3.1f, 3, 2, 9, 0, 70.0f, false, true, 0, 0 }, { 3, false, false, 0 },
                           "SERIES: COMP 2 levels, stage 2 adds THD growl blended at 70 %",
                           "bass series thd growl"),
        makeFactoryPreset ("Bass", "Rock Bass Clamp",
                           { 16, -0.8f, 3, 3, 4, 4, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "LIMIT with a medium attack: a hard rock bass that never drops out",
                           "bass rock clamp limit"),
        makeFactoryPreset ("Instruments", "Acoustic Guitar Sheen",
                           { 15, -1.9f, 2, 3, 6, 5, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "Light COMP 2 with the 150 Hz sidechain for strummed guitars",
                           "guitar acoustic strum comp"),
        makeFactoryPreset ("Instruments", "Electric Guitar Wall",
                           { 17, -1.3f, 3, 3, 8, 4, 100.0f, false, false, 0, 0 }, std::nullopt, { 1, false, false, 0 },
                           "LIMIT flattens a double-tracked wall in L/R, each side alone",
                           "guitar electric wall limit"),
        makeFactoryPreset ("Instruments", "Piano Body",
                           { 16, -3.4f, 0, 4, 12, 3, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "GENTLE with a slow release for piano and keys",
                           "piano keys gentle"),
        makeFactoryPreset ("Instruments", "Strings Lift",
                           { 16, -2.0f, 1, 6, 13, 3, 70.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "COMP 1 brings up the quiet bowing without squashing the swells",
                           "strings orchestral lift comp"),
        makeFactoryPreset ("Instruments", "Twang Snap",
                           { 15, -0.7f, 3, 3, 3, 5, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "LIMIT, medium times: single-coil guitar parts get snap and an even level",
                           "guitar electric snap limit"),
        makeFactoryPreset ("Instruments", "Guitar Presence Drive",
                           { 16, 0.5f, 1, 4, 6, 4, 60.0f, false, true, 2, 0 }, std::nullopt, { 0, true, false, 0 },
                           "THD with a 2 kHz bell, blended at 60 %: presence and size for guitars",
                           "guitar thd presence drive"),
        makeFactoryPreset ("Instruments", "Acoustic Forward",
                           { 14, -0.6f, 1, 5, 7, 5, 70.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "COMP 1 blended at 70 %: a strummed acoustic sits forward without going flat",
                           "guitar acoustic forward comp"),
        makeFactoryPreset ("Instruments", "String Group Ease",
                           { 14, -0.8f, 0, 7, 10, 3, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "GENTLE with a slow release: string and pad groups levelled, swells kept",
                           "strings group gentle even"),
        makeFactoryPreset ("Bus", "Mix Bus Gentle",
                           { 15, -2.4f, 0, 6, 10, 4, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "GENTLE 1.5:1 at 1-2 dB: glue on the mix bus without pumping",
                           "mix bus glue gentle"),
        makeFactoryPreset ("Bus", "Mix Bus Push",
                           { 16, -3.1f, 1, 6, 9, 4, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "COMP 1, a few dB with a slow attack: denser mix, same punch",
                           "mix bus push density"),
        makeFactoryPreset ("Bus", "Mix Bus Tempo",
                           { 16, -3.0f, 2, 5, 10, 4, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 3 },
                           "COMP 2 with the release synced to 1/8 notes, breathing with the song",
                           "mix bus tempo sync"),
        makeFactoryPreset ("Bus", "Parallel Mix Bus",
                           { 20, -2.6f, 3, 4, 6, 4, 25.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "LIMIT pushed and mixed in at 25 %: loudness with the transients intact",
                           "mix bus parallel loud"),
        makeFactoryPreset ("Bus", "Synth Pad Glue",
                           { 16, -3.8f, 0, 7, 14, 3, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "GENTLE on pads and synth beds, slow and wide",
                           "synth pad bed glue"),
        makeFactoryPreset ("Bus", "Kickless Glue",
                           { 15, -0.9f, 3, 5, 6, 5, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "LIMIT with the 150 Hz sidechain: the drum bus glues and the kick never pumps it",
                           "drums bus glue sidechain"),
        makeFactoryPreset ("Bus", "Barely There Bus",
                           { 14, -1.4f, 2, 11, 2, 6, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, false, 0 },
                           "COMP 2, slowest attack, fast release, 300 Hz sidechain: a touch of glue only",
                           "mix bus glue subtle"),
        makeFactoryPreset ("Mastering", "Master Gentle Mid Side",
                           { 15, -1.8f, 0, 6, 10, 4, 100.0f, false, false, 0, 0 },
                           FactorySet { 13, -1.0f, 0, 6, 10, 4, 100.0f, false, false, 0, 0 }, { 2, false, false, 0 },
                           "M/S: the mid gently held, the side left almost free",
                           "master mastering ms gentle"),
        makeFactoryPreset ("Mastering", "Master Glue",
                           { 15, -2.3f, 1, 7, 9, 4, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, true, 0 },
                           "COMP 1, under 2 dB, slow attack and the ceiling on",
                           "master mastering glue"),
        makeFactoryPreset ("Mastering", "Master Loud",
                           { 17, -0.1f, 3, 3, 7, 3, 100.0f, false, false, 0, 0 }, std::nullopt, { 0, false, true, 0 },
                           "LIMIT doing the last few dB, with the ceiling catching the peaks",
                           "master mastering loud limit"),
        makeFactoryPreset ("Mastering", "Master Side Tame",
                           { 13, -3.9f, 0, 6, 10, 0, 0.0f, false, false, 0, 0 },
                           FactorySet { 17, -5.9f, 2, 4, 8, 6, 100.0f, false, false, 0, 0 }, { 2, false, false, 0 },
                           "M/S: only the side is compressed, harsh wide parts settle down",
                           "master mastering ms side"),
        makeFactoryPreset ("Mastering", "Master Mid Tuck",
                           { 14, -1.0f, 1, 8, 6, 5, 100.0f, false, false, 0, 0 },
                           FactorySet { 13, 0.0f, 0, 6, 10, 4, 50.0f, false, false, 0, 0 }, { 2, false, false, 0 },
                           "M/S: the mid held by COMP 1, the side half blended: tucks a loud vocal into the mix",
                           "master mastering ms vocal"),
        makeFactoryPreset ("Mastering", "Master Side Warmth",
                           { 13, -0.5f, 0, 6, 10, 0, 0.0f, false, false, 0, 0 },
                           FactorySet { 14, -1.5f, 0, 6, 10, 4, 100.0f, false, true, 0, 0 }, { 2, false, false, 0 },
                           "M/S: the mid untouched, a little THD on the side only: warmth and width",
                           "master mastering ms thd"),
        makeFactoryPreset ("Color", "THD Warmth",
                           { 17, 0.5f, 3, 2, 9, 0, 100.0f, false, true, 0, 0 }, std::nullopt, { 0, true, false, 0 },
                           "THD only, no limiting: thick, rounded colour at unity",
                           "color thd warm saturation"),
        makeFactoryPreset ("Color", "THD Push",
                           { 19, 6.0f, 3, 2, 9, 0, 100.0f, true, true, 0, 0 }, std::nullopt, { 0, true, false, 0 },
                           "THD hard with the input high: triangle-edged, never clipping",
                           "color thd push drive"),
        makeFactoryPreset ("Color", "Limit Into THD",
                           { 18, -4.0f, 3, 2, 7, 5, 100.0f, false, false, 0, 0 },
                           FactorySet { 15, -0.8f, 3, 2, 9, 0, 100.0f, false, true, 0, 0 }, { 3, false, false, 0 },
                           "SERIES: stage 1 limits, stage 2 colours (the classic two-unit chain)",
                           "color series limit thd"),
        makeFactoryPreset ("Color", "Parallel Grit",
                           { 21, 7.1f, 3, 2, 9, 0, 35.0f, true, true, 0, 0 }, std::nullopt, { 0, true, false, 0 },
                           "THD mixed in at 35 %: colour under a clean signal",
                           "color thd parallel grit")
    };

    // Returns a reference to the static, which stays valid for the rest of the program.
    return table;
}

// Display order for category lists. It follows the order in which each category first appears in
// the table, and every designed row's category is one of these seven strings, spelled the same
// way.
const juce::StringArray& factoryCategories()
{
    // Built once on first call, like the preset table.
    static const juce::StringArray categories { "Drums", "Vocals", "Bass", "Instruments",
                                                "Bus", "Mastering", "Color" };
    return categories;
}

// Linear scan over the 56 rows. Calling it also builds the table if it has not been built yet.
int indexOfFactoryPreset (const juce::String& name)
{
    const auto& rows = factoryPresets();

    // juce::String == compares exactly, so "drum bus crush", or a name with a trailing space,
    // finds nothing. No two rows share a name, so the first match is the only one.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].name == name)
            return (int) i;

    // Also returned for an empty name, since every row has a non-empty name; callers must check
    // for -1 before indexing.
    return -1;
}

// Rebuilt on every call and returned by value, so a caller that needs the list often should keep
// its own copy.
juce::StringArray allFactoryTags()
{
    // Starts empty, so the result depends only on the table's tags.
    juce::StringArray tags;

    // addIfNotAlreadyThere compares case-sensitively here. That is enough because
    // makeFactoryPreset lower-cases every tag and the Default row's tags are already lower case. A
    // tag shared by several rows, such as drums, appears once.
    for (const auto& row : factoryPresets())
        for (const auto& tag : row.tags)
            tags.addIfNotAlreadyThere (tag);

    // true sorts ignoring case. With all-lowercase tags the result is plain alphabetical, for
    // example ambience before attack before breakbeat.
    tags.sort (true);
    // A fresh array each call, so the caller may modify it freely.
    return tags;
}

// Each presetName must equal a row name exactly (case included) for indexOfFactoryPreset to find
// it, and all nine names here match rows in the table.
const std::vector<QuickStartEntry>& quickStartPresets()
{
    // Field order is use, summary, presetName. The use labels are free display text and need not
    // equal a category name.
    static const std::vector<QuickStartEntry> entries
    {
        { "Drum bus",       "Crush the kit, keep the kick", "Drum Bus Crush" },
        { "Parallel drums", "Smash mixed under the dry",    "Parallel Smash" },
        { "Lead vocal",     "Forward, never harsh",         "Vocal Forward" },
        { "Mix bus",        "Gentle glue",                  "Mix Bus Gentle" },
        { "Colour",         "Limit into THD",               "Limit Into THD" },
        { "Mastering",      "Gentle M/S",                   "Master Gentle Mid Side" },
        { "Room mics",      "Rooms that jump",              "Ambience Pump" },
        { "Bass",           "Big low end, even notes",      "Bass Mid Follow" },
        { "Vocal chain",    "Level, then thicken",          "Vocal Two Stage" },
    };

    // Static like the table, so the returned reference stays valid.
    return entries;
}

} // namespace trelm::presets
