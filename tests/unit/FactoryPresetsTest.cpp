/*
 * Checks the factory preset table against its fixed shape: row zero is an empty "Default" row, and
 * every other row gives each preset parameter id once, in presetParamIds() order, with a value
 * inside that parameter's range and on one of its steps. Name lookup is exact and case sensitive,
 * every quick-start entry must name a designed row, and the merged tag list is sorted with no
 * repeats. A few rows are compared value by value against numbers written out in host order, so a
 * changed or reordered value shows up under that row's index.
 */
#include "presets/FactoryPresets.h"
#include "presets/PresetFile.h"
#include "tests/unit/LayoutProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>

namespace
{
using namespace trelm::presets;

TEST (FactoryPresets, RowZeroIsDefault)
{
    const auto& rows = factoryPresets();
    // Index 0 is Default and 1 to 55 are the designed rows; the lookups of indices 54 and 55 below
    // rely on this count.
    ASSERT_EQ (rows.size(), 56u);

    EXPECT_EQ (rows[0].name, "Default");
    EXPECT_EQ (rows[0].category, "Init");
    EXPECT_TRUE (rows[0].values.empty());
    EXPECT_EQ (rows[0].tags, (juce::StringArray { "init", "default" }));
}

TEST (FactoryPresets, EveryDesignedRowHoldsTheTwentySixPresetParametersInRange)
{
    // The processor's tree supplies the parameter, and with it the range, that each row value is
    // checked against.
    trelm::test::LayoutProcessor processor;
    const auto& rows = factoryPresets();
    std::set<juce::String> names;

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (std::to_string (i) + " " + row.name.toStdString());

        // std::set::insert sets .second to false when the name is already present, so a repeat
        // fails at the second row that uses it.
        EXPECT_TRUE (names.insert (row.name).second) << "name repeated";
        EXPECT_TRUE (row.description.isNotEmpty());
        EXPECT_FALSE (row.tags.isEmpty());

        for (const auto& tag : row.tags)
            EXPECT_EQ (tag, tag.toLowerCase().trim());

        // Row zero has no values and its "Init" category is not among factoryCategories(), so the
        // checks below apply to designed rows only.
        if (i == 0)
            continue;

        EXPECT_TRUE (factoryCategories().contains (row.category));

        juce::StringArray ids;

        for (const auto& [id, value] : row.values)
        {
            ids.add (id);
            auto* parameter = processor.tree.getParameter (id);
            ASSERT_NE (parameter, nullptr) << id;

            const auto& range = parameter->getNormalisableRange();
            EXPECT_GE (value, range.start) << id;
            EXPECT_LE (value, range.end) << id;
            // snapToLegalValue moves a value onto the range's step, so a value between steps
            // fails: with a step of 1, 3.5 snaps to 3 or 4 and misses the 1e-4 tolerance.
            EXPECT_NEAR (range.snapToLegalValue (value), value, 1.0e-4f) << id << " is no step of its range";
        }

        // Comparing whole arrays checks count, order and extras at once, so a row that leaves out
        // one id or lists two ids swapped fails here.
        EXPECT_EQ (ids, presetParamIds());
    }
}

TEST (FactoryPresets, LookupByExactName)
{
    EXPECT_EQ (indexOfFactoryPreset ("Default"), 0);
    EXPECT_EQ (indexOfFactoryPreset ("Drum Bus Crush"), 1);
    EXPECT_EQ (indexOfFactoryPreset ("Limit Into THD"), 54);
    EXPECT_EQ (indexOfFactoryPreset ("Parallel Grit"), 55);
    // A miss, whether from a case difference or the empty name, yields -1.
    EXPECT_EQ (indexOfFactoryPreset ("default"), -1);
    EXPECT_EQ (indexOfFactoryPreset ("drum bus crush"), -1);
    EXPECT_EQ (indexOfFactoryPreset (""), -1);
}

TEST (FactoryPresets, EveryQuickStartNameResolves)
{
    const auto& entries = quickStartPresets();
    ASSERT_EQ (entries.size(), 9u);

    for (const auto& entry : entries)
    {
        SCOPED_TRACE (entry.presetName);
        // Greater than zero, so a quick-start entry may not point at Default.
        EXPECT_GT (indexOfFactoryPreset (entry.presetName), 0);
        EXPECT_TRUE (entry.use.isNotEmpty());
        EXPECT_TRUE (entry.summary.isNotEmpty());
    }

    EXPECT_EQ (entries.front().presetName, "Drum Bus Crush");
    EXPECT_EQ (entries.back().presetName, "Vocal Two Stage");
}

TEST (FactoryPresets, CategoriesAndTags)
{
    EXPECT_EQ (factoryCategories(),
               (juce::StringArray { "Drums", "Vocals", "Bass", "Instruments", "Bus", "Mastering", "Color" }));

    const auto tags = allFactoryTags();
    // "drums" is a tag of several rows (1 and 4 among the spot rows), yet the merged list holds it
    // once.
    EXPECT_EQ (std::count (tags.begin(), tags.end(), juce::String ("drums")), 1);
    EXPECT_TRUE (tags.contains ("default"));
    EXPECT_TRUE (tags.contains ("init"));

    // Strictly increasing order, ignoring case, so two tags that differ only in case also fail.
    for (int i = 1; i < tags.size(); ++i)
        EXPECT_LT (tags[i - 1].compareIgnoreCase (tags[i]), 0) << tags[i];
}

//==============================================================================
// Rows written out by hand in host order: set 1 and set 2 as InHigh, Input, Output, Thd, Mode,
// Attack, Release, ScHpf, Mix, ScBell, ScLpf; then stereo, driveLock, ceiling, relSync.
struct SpotRow
{
    int index;
    const char* name;
    const char* category;
    // Eleven values per set and four globals make 26 values, one for each id of presetParamIds().
    std::array<float, 11> set1;
    std::array<float, 11> set2;
    std::array<float, 4> globals;
    juce::StringArray tags;
};

// Lets gtest print a failing parameter by its preset name.
std::ostream& operator<< (std::ostream& os, const SpotRow& r) { return os << r.name; }

const std::vector<SpotRow> spotRows {
    { 1, "Drum Bus Crush", "Drums",
      { 0, 19, 0.4f, 0, 3, 2, 6, 5, 100, 2, 0 }, { 0, 19, 0.4f, 0, 3, 2, 6, 5, 100, 2, 0 }, { 0, 0, 0, 0 },
      { "drums", "bus", "crush", "limit" } },
    { 4, "Room Destroyer", "Drums",
      { 1, 21, -3.4f, 0, 3, 1, 5, 6, 100, 0, 2 }, { 1, 21, -3.4f, 0, 3, 1, 5, 6, 100, 0, 2 }, { 0, 0, 0, 0 },
      { "drums", "room", "ambience", "crush" } },
    { 20, "Vocal Two Stage", "Vocals",
      { 0, 15, -1.5f, 0, 1, 4, 6, 4, 100, 0, 0 }, { 0, 13, -0.4f, 1, 0, 4, 9, 0, 100, 0, 0 }, { 3, 0, 0, 0 },
      { "vocal", "series", "thd", "chain" } },
    { 41, "Mix Bus Tempo", "Bus",
      { 0, 16, -3, 0, 2, 5, 10, 4, 100, 0, 0 }, { 0, 16, -3, 0, 2, 5, 10, 4, 100, 0, 0 }, { 0, 0, 0, 3 },
      { "mix", "bus", "tempo", "sync" } },
    { 48, "Master Loud", "Mastering",
      { 0, 17, -0.1f, 0, 3, 3, 7, 3, 100, 0, 0 }, { 0, 17, -0.1f, 0, 3, 3, 7, 3, 100, 0, 0 }, { 0, 0, 1, 0 },
      { "master", "mastering", "loud", "limit" } },
    { 49, "Master Side Tame", "Mastering",
      { 0, 13, -3.9f, 0, 0, 6, 10, 0, 0, 0, 0 }, { 0, 17, -5.9f, 0, 2, 4, 8, 6, 100, 0, 0 }, { 2, 0, 0, 0 },
      { "master", "mastering", "ms", "side" } },
    { 55, "Parallel Grit", "Color",
      { 1, 21, 7.1f, 1, 3, 2, 9, 0, 35, 0, 0 }, { 1, 21, 7.1f, 1, 3, 2, 9, 0, 35, 0, 0 }, { 0, 1, 0, 0 },
      { "color", "thd", "parallel", "grit" } },
};

class FactorySpotRows : public ::testing::TestWithParam<SpotRow> {};

TEST_P (FactorySpotRows, HoldTheDesignedValues)
{
    const auto& spot = GetParam();
    ASSERT_EQ (indexOfFactoryPreset (spot.name), spot.index);
    // The assert above has tied spot.index to the name before it is used as an index here.
    const auto& row = factoryPresets()[(size_t) spot.index];

    EXPECT_EQ (row.category, spot.category);
    EXPECT_EQ (row.tags, spot.tags);

    std::vector<float> expected (spot.set1.begin(), spot.set1.end());
    expected.insert (expected.end(), spot.set2.begin(), spot.set2.end());
    expected.insert (expected.end(), spot.globals.begin(), spot.globals.end());

    ASSERT_EQ (row.values.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (row.values[i].first, presetParamIds()[(int) i]);
        // EXPECT_FLOAT_EQ accepts a difference of up to four units in the last place, so values
        // such as -3.4f match whatever arithmetic produced them.
        EXPECT_FLOAT_EQ (row.values[i].second, expected[i]) << row.values[i].first;
    }
}

// Each case is named by its row index, for example Table/FactorySpotRows.HoldTheDesignedValues/20.
INSTANTIATE_TEST_SUITE_P (Table, FactorySpotRows, ::testing::ValuesIn (spotRows),
                          [] (const auto& p) { return std::to_string (p.param.index); });
} // namespace
