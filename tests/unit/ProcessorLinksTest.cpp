// A processor on links of its own: the core reaches the preset library, the log and the online count
// only through what it is handed.
#include "core/TrelmProcessor.h"
#include "presets/Library.h"
#include "tests/unit/TempHome.h"

#include <gtest/gtest.h>

namespace
{
namespace presets = trelm::presets;

// The real library, but with a factory table of two rows and the recent list recorded.
struct TwoRowLibrary final : trelm::PresetLibrary
{
    // Every override except the factory table, its lookup and addRecent forwards to this real
    // library.
    const trelm::PresetLibrary& real = presets::library();
    // The second row sets aOutput to -3 and bOutput to 2, values the test later reads back from
    // the processor.
    std::vector<presets::FactoryPreset> rows { { "Init", "Default", {}, {}, {} },
                                               { "Test", "Only Row", { { "aOutput", -3.0f }, { "bOutput", 2.0f } }, "two values", { "test" } } };
    // This is mutable because addRecent is const. Entries are prefixed U: for user presets and F:
    // for factory ones.
    mutable juce::StringArray recent;

    const std::vector<presets::FactoryPreset>& factoryPresets() const override { return rows; }
    int indexOfFactoryPreset (const juce::String& name) const override
    {
        // A linear search by name. On duplicate names the first row wins, and an unknown name
        // gives -1.
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].name == name)
                return (int) i;
        return -1;
    }
    // The row's values come through the real library's conversion, so the test sees real parameter
    // values.
    juce::NamedValueSet factoryValues (const presets::FactoryPreset& row) const override { return real.factoryValues (row); }

    void addRecent (bool isUser, const juce::String& name) const override { recent.add ((isUser ? "U:" : "F:") + name); }
    juce::StringArray hiddenPresets() const override { return real.hiddenPresets(); }
    bool showHidden() const override { return real.showHidden(); }

    std::optional<presets::Preset> readPresetFile (const juce::File& f) const override { return real.readPresetFile (f); }
    bool writePresetFile (const juce::File& f, const presets::Preset& p) const override { return real.writePresetFile (f, p); }
    juce::File userPresetFile (const juce::String& name) const override { return real.userPresetFile (name); }
    bool isUserPresetFile (const juce::File& f) const override { return real.isUserPresetFile (f); }
    juce::Array<juce::File> listUserPresetFiles() const override { return real.listUserPresetFiles(); }
    presets::SaveOutcome saveUserPreset (const presets::Preset& p, bool overwrite) const override { return real.saveUserPreset (p, overwrite); }
    presets::SaveOutcome renameUserPreset (const juce::String& a, const juce::String& b) const override { return real.renameUserPreset (a, b); }
    bool deleteUserPreset (const juce::String& name) const override { return real.deleteUserPreset (name); }
    bool writePresetInfo (const juce::String& name, const presets::PresetInfo& info) const override { return real.writePresetInfo (name, info); }

    juce::NamedValueSet currentValues (juce::AudioProcessorValueTreeState& t) const override { return real.currentValues (t); }
    int countDifferences (juce::AudioProcessorValueTreeState& t, const juce::NamedValueSet& v) const override { return real.countDifferences (t, v); }
    int applyPresetValues (juce::AudioProcessorValueTreeState& t, const juce::NamedValueSet& v, const ValueWriter& w) const override
    {
        return real.applyPresetValues (t, v, w);
    }
};

struct RecordingLinks final : trelm::ProcessorLinks
{
    TwoRowLibrary library;
    mutable juce::StringArray lines;
    // held counts the holds alive now, and taken counts every countOnlineUser call.
    mutable int held = 0, taken = 0;

    const trelm::PresetLibrary& presets() const override { return library; }
    void log (const juce::String& message) const override { lines.add (message); }

    std::unique_ptr<Hold> countOnlineUser() const override
    {
        struct Count final : Hold
        {
            // Each Count increments the shared counter on construction and decrements it on
            // destruction. It keeps a reference to held, so the links must outlive every hold.
            explicit Count (int& h) : count (h) { ++count; }
            ~Count() override { --count; }
            int& count;
        };
        ++taken;
        // The caller owns the hold, and destroying it undoes the increment.
        return std::make_unique<Count> (held);
    }
};

TEST (ProcessorLinks, TheCoreUsesOnlyWhatItIsHanded)
{
    trelm::test::TempHome home;
    RecordingLinks links;

    {
        TrelmProcessor processor (links);
        // Construction takes exactly one hold and keeps it.
        EXPECT_EQ (links.taken, 1);
        EXPECT_EQ (links.held, 1);

        // Host programs are the given table's rows, and a program loads the given row.
        EXPECT_EQ (processor.getNumPrograms(), 2);
        // A program name joins the row's category and name with " - ".
        EXPECT_EQ (processor.getProgramName (1), "Test - Only Row");
        processor.setCurrentProgram (1);
        EXPECT_EQ (processor.platform.currentName(), "Only Row");
        EXPECT_EQ (processor.getCurrentProgram(), 1);
        // The raw parameter values show that the row's values were written into the state.
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("aOutput")->load(), -3.0f);
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("bOutput")->load(), 2.0f);
        EXPECT_TRUE (processor.platform.loadFactoryByName ("Only Row"));
        // The list holds exactly one factory entry after both setCurrentProgram and
        // loadFactoryByName.
        EXPECT_EQ (links.library.recent, juce::StringArray ("F:Only Row"));

        // A damaged host state is logged through the given log.
        juce::MemoryBlock blob;
        {
            juce::MemoryOutputStream out (blob, false);
            // The blob is a header word, a length of 4, then "<<<" and a zero byte. The markup
            // cannot be parsed, so restoring from it must fail.
            out.writeInt (0x21324356);
            out.writeInt (4);
            out << "<<<";
            out.writeByte (0);
        }
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        // Exactly one line must be logged, and it must go through the handed log.
        ASSERT_EQ (links.lines.size(), 1);
        EXPECT_TRUE (links.lines[0].startsWith ("Host state not restored"));
    }

    // Destroying the processor releases its hold, bringing the counter back to 0.
    EXPECT_EQ (links.held, 0) << "the count goes with the processor";
}
} // namespace
