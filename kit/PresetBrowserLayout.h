#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace orvu
{
/** Where the preset browser puts things, in its own units for a size W x H, and what a point hits.
    Plain arithmetic: the component paints and hit-tests with it, the tests check it by tables.
*/
struct PresetBrowserLayout
{
    PresetBrowserLayout (float width, float height, bool chipColumn, bool keepOpenKey);

    float width, height;
    bool chipColumn, keepOpenKey;

    float listWidth() const { return width - 300.0f; }            // L
    float columnsWidth() const { return listWidth() - 34.0f; }     // A: right of the star cell

    juce::Rectangle<float> searchField, factoryKey, userKey, deleteKey, saveAsKey, loadKey, keepOpenKeyBounds;

    juce::Rectangle<float> sectionBounds (int index) const;
    juce::Rectangle<float> listBounds() const;
    juce::Rectangle<float> rowBounds (int slot) const;
    juce::Rectangle<float> starCell (int slot) const;
    int visibleRowCount() const;

    struct Column
    {
        float x, width;
    };

    Column nameColumn() const;
    Column categoryColumn() const;
    Column chipColumnBounds() const;   // zero wide without a chip column
    Column settingsColumn() const;

    /** Width of the footer's text boxes. */
    float footerWidth() const;

    /** The scroll thumb for a list of rowCount rows scrolled to firstRow; none when all rows fit. */
    std::optional<juce::Rectangle<float>> scrollThumb (int rowCount, int firstRow) const;

    /** Index into the visible rows under a point, or -1; the gaps between rows hit nothing. */
    int rowAt (juce::Point<float> p, int firstRow, int rowCount) const;
    /** Section under a point among sectionCount sections, or -1. */
    int sectionAt (juce::Point<float> p, int sectionCount) const;
    /** Whether a point lies in the star cell of visible row index row. */
    bool hitsStar (juce::Point<float> p, int row, int firstRow) const;

private:
    float fraction (int column) const;
};
} // namespace orvu
