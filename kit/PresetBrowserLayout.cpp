/*
 * Works out the preset browser's geometry from a width, a height and two flags: whether there is a
 * chip column and whether there is a KEEP OPEN key. Left insets are fixed, the keys are anchored
 * to the right and bottom edges, and the list columns share the remaining width by fixed
 * fractions. Hit tests use the same row and section rectangles that PresetBrowser paints, and its
 * paint code repeats these numbers.
 */
#include "kit/PresetBrowserLayout.h"

#include "kit/PresetBrowserModel.h"

#include <algorithm>

namespace orvu
{
namespace
{
constexpr float rowTop = 140.0f, rowPitch = 40.0f, rowHeight = 38.0f, listLeft = 262.0f, starWidth = 34.0f;
constexpr float sectionTop = 108.0f, sectionPitch = 31.0f;
} // namespace

PresetBrowserLayout::PresetBrowserLayout (float w, float h, bool chips, bool keepOpen)
    : width (w), height (h), chipColumn (chips), keepOpenKey (keepOpen)
{
    // Keys are placed from the right, each from the one to its right.
    userKey = { width - 120.0f, 58.0f, 92.0f, 34.0f };
    factoryKey = { userKey.getX() - 100.0f, 58.0f, 92.0f, 34.0f };
    searchField = { 28.0f, 58.0f, factoryKey.getX() - 44.0f, 34.0f };

    const auto y = height - 50.0f;
    // The bottom keys are spaced 10 px apart from a load key 28 px in from the right. At width
    // 1330: load 1192, save as 1058, delete 948, keep open 814.
    loadKey = { width - 138.0f, y, 110.0f, 36.0f };
    saveAsKey = { loadKey.getX() - 134.0f, y, 124.0f, 36.0f };
    deleteKey = { saveAsKey.getX() - 110.0f, y, 100.0f, 36.0f };
    keepOpenKeyBounds = { deleteKey.getX() - 134.0f, y, 124.0f, 36.0f };
}

juce::Rectangle<float> PresetBrowserLayout::sectionBounds (int index) const
{
    return { 28.0f, sectionTop + sectionPitch * (float) index, 210.0f, 29.0f };
}

juce::Rectangle<float> PresetBrowserLayout::listBounds() const
{
    // The list runs from x 262 to 28 px short of the right edge.
    return { listLeft, sectionTop, width - 290.0f, height - 180.0f };
}

juce::Rectangle<float> PresetBrowserLayout::rowBounds (int slot) const
{
    return { listLeft, rowTop + rowPitch * (float) slot, listWidth(), rowHeight };
}

juce::Rectangle<float> PresetBrowserLayout::starCell (int slot) const
{
    return { listLeft, rowTop + rowPitch * (float) slot, std::min (listWidth(), starWidth), rowHeight };
}

int PresetBrowserLayout::visibleRowCount() const
{
    return PresetBrowserModel::rowSlotsForHeight (height);
}

float PresetBrowserLayout::fraction (int column) const
{
    // name, category, chip; settings take the rest
    static constexpr float withChips[] = { 0.34f, 0.18f, 0.14f };
    static constexpr float withoutChips[] = { 0.4f, 0.2f, 0.0f };
    return (chipColumn ? withChips : withoutChips)[column];
}

PresetBrowserLayout::Column PresetBrowserLayout::nameColumn() const
{
    return { listLeft + starWidth, std::max (0.0f, columnsWidth() * fraction (0)) };
}

PresetBrowserLayout::Column PresetBrowserLayout::categoryColumn() const
{
    const auto a = columnsWidth();
    // 296 is listLeft plus starWidth, where the name column starts.
    return { 296.0f + a * fraction (0), std::max (0.0f, a * fraction (1)) };
}

PresetBrowserLayout::Column PresetBrowserLayout::chipColumnBounds() const
{
    const auto a = columnsWidth();
    return { 296.0f + a * (fraction (0) + fraction (1)), std::max (0.0f, a * fraction (2)) };
}

PresetBrowserLayout::Column PresetBrowserLayout::settingsColumn() const
{
    const auto a = columnsWidth();
    const auto used = fraction (0) + fraction (1) + fraction (2);
    return { 296.0f + a * used, std::max (0.0f, a * (1.0f - used)) };
}

float PresetBrowserLayout::footerWidth() const
{
    // At most 520 px, and 44 px short of KEEP OPEN when it is shown. At width 1330, 814 - 44 =
    // 770, so 520 is used.
    return keepOpenKey ? std::min (keepOpenKeyBounds.getX() - 44.0f, 520.0f) : 520.0f;
}

std::optional<juce::Rectangle<float>> PresetBrowserLayout::scrollThumb (int rowCount, int firstRow) const
{
    const auto v = visibleRowCount();

    if (rowCount <= v)
        return std::nullopt;

    const auto track = rowPitch * (float) v;
    // The thumb covers the visible share of the track, at least 24 px. With 8 slots (track 320)
    // and 32 rows it is 80 px; at the last first row (24) its top is 380, so it ends at 460, the
    // track's end.
    const auto thumb = std::max ((float) v * track / (float) rowCount, 24.0f);
    const auto top = (track - thumb) * (float) firstRow / (float) std::max (rowCount - v, 1) + rowTop;
    return juce::Rectangle<float> (width - 32.0f, top, 3.0f, thumb);
}

int PresetBrowserLayout::rowAt (juce::Point<float> p, int firstRow, int rowCount) const
{
    const auto v = visibleRowCount();

    // Returns a row index into the full list, not a slot, or -1 over empty slots or outside the
    // list.
    for (int m = 0; m < v && firstRow + m < rowCount; ++m)
        if (rowBounds (m).contains (p))
            return firstRow + m;

    return -1;
}

int PresetBrowserLayout::sectionAt (juce::Point<float> p, int sectionCount) const
{
    for (int i = 0; i < sectionCount; ++i)
        if (sectionBounds (i).contains (p))
            return i;

    return -1;
}

bool PresetBrowserLayout::hitsStar (juce::Point<float> p, int row, int firstRow) const
{
    // Turns the row index into its visible slot before testing the star cell.
    return starCell (row - firstRow).contains (p);
}
} // namespace orvu
