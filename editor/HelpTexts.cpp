/*
 * Answers help-text lookups for parameter ids from a table built once, and formats a parameter's
 * current value for the setup summary. helpText folds the per-set ids onto shared entries and adds
 * a set prefix in front.
 */
#include "editor/HelpTexts.h"

#include "core/TrelmProcessor.h"
#include "editor/PanelMath.h"

#include <map>

namespace trelm::ui
{
namespace
{
const std::map<juce::String, juce::String>& helpTable()
{
    // The function-local static is built on the first call only. The language makes that first
    // initialisation thread-safe, which is what lets helpText be called from any thread.
    static const std::map<juce::String, juce::String> table = [] {
        // The separator holds U+00B7; a plain char literal would be read as Latin-1.
        const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");
        std::map<juce::String, juce::String> t;
        // Each entry is stored as the title, the separator and the description read as UTF-8.
        // Adding the same key again would overwrite the earlier entry.
        auto add = [&] (const char* key, const char* title, const char* description) {
            t[key] = juce::String (title) + dot + juce::String::fromUTF8 (description);
        };
        add ("InHigh", "INPUT GAIN", "High adds 12 dB in front of the INPUT steps, for quiet sources.");
        add ("Input", "INPUT", "Drives the limiter in 21 steps of 2 dB: more input, more limiting and colour. 13 = 0 dB.");
        add ("Output", "OUTPUT", "Output level after the cell, -10 to +10 dB.");
        add ("Thd", "THD", "Detection off and the cell always conducting: the amplifier's colour without limiting.");
        add ("Mode", "MODE", "Gentle (1.5:1, soft knee), Comp 1, Comp 2 (progressive ratio) or Limit.");
        add ("Attack", "ATTACK", "How fast the cell clamps down, in 11 steps.");
        add ("Release", "RELEASE", "How fast the cell lets go, in 21 steps. Release Sync (menu) ties it to the tempo.");
        add ("ScHpf", "SC HPF", "Filters lows out of the detector, so the kick and bass pull the limiter less.");
        add ("Mix", "MIX", "Blends in the dry signal, latency aligned. 0 % is the dry signal.");
        add ("stereo", "STEREO", "Link (one set, linked GR), L/R or M/S (two sets), or Series (set 1, then set 2).");
        add ("delta", "DELTA", "Hear only what the limiter takes away.");
        add ("driveLock", "DRIVE LOCK", "OUTPUT moves against INPUT, so INPUT changes the colour and the limiting, not the level.");
        add ("meterSrc", "METER", "What the VU shows: gain reduction, input or output.");
        add ("ceiling", "CEILING", "A soft safety clip at -0.3 dBFS after everything else.");
        add ("scExt", "EXT SC", "Key the limiter from the host's sidechain input.");
        add ("scListen", "SC LISTEN", "Hear the filtered detector signal.");
        add ("relSync", "RELEASE SYNC", "Release time from the host tempo, 1/32 to one bar. Off: the RELEASE knob.");
        add ("os", "OVERSAMPLING", "1x (no latency), 2x (the default) or 4x: cleaner at high drive, more CPU.");
        add ("osOffline", "OFFLINE 4X", "Renders and bounces at 4x, whatever the realtime setting.");
        add ("edit", "EDIT", "Which set the knobs show: 1 or 2 (L/R left / right, M/S mid / side, SERIES stage 1 / 2). LINK uses set 1.");
        add ("bypass", "BYPASS", "Passes the audio through untouched. The latency is kept.");
        return t;
    }();
    return table;
}
} // namespace

juce::String helpText (const juce::String& id)
{
    // A per-set id is a leading 'a' or 'b' followed by a base id that isPerSetId accepts. For
    // example, "bInput" looks up "Input" and gets "SET 2 " in front, and "aMix" gets "SET 1 ". Any
    // other id is looked up whole.
    const bool perSet = (id.startsWithChar ('a') || id.startsWithChar ('b')) && isPerSetId (id.substring (1));
    const auto key = perSet ? id.substring (1) : id;

    const auto& table = helpTable();
    const auto it = table.find (key);
    // An id with no table entry gives an empty text. Callers rely on this to leave out the help
    // row.
    if (it == table.end())
        return {};
    if (! perSet)
        return it->second;
    return (id[0] == 'a' ? "SET 1 " : "SET 2 ") + it->second;
}

juce::String valueTextOr (TrelmProcessor& processor, const juce::String& parameterId)
{
    // An unknown id gives "?", so a summary line built from several of these values still reads
    // whole.
    if (auto* p = processor.apvts.getParameter (parameterId))
        return p->getCurrentValueAsText();
    return "?";
}

} // namespace trelm::ui
