/*
 * Checks orvu::PresetBrowserLayout against fixed pixel numbers: key and area rectangles, list
 * columns, the scroll thumb and the hit tests. Each test builds a Layout from a width, a height
 * and two flags and compares its results with literal expectations. The numbers show a list
 * starting at x 262, y 140 with 40-pixel row slots (38 drawn, 2 gap) and a 34-pixel star cell at
 * the left of each row. Sections sit in a 31-pixel pitch starting at y 108.
 */
#include "kit/PresetBrowserLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Layout = orvu::PresetBrowserLayout;
using R = juce::Rectangle<float>;

// Compares each edge with a tolerance of 1e-3, so fractional results such as column widths from
// proportions still match.
void expectNear (const R& actual, const R& expected)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), 1.0e-3f);
    EXPECT_NEAR (actual.getY(), expected.getY(), 1.0e-3f);
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 1.0e-3f);
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 1.0e-3f);
}

TEST (PresetBrowserLayout, KeysAndAreasTable)
{
    struct Case
    {
        float w, h;
        R search, factory, user, keepOpen, del, saveAs, load;
        int rows;
        float footer;
    };
    // At 1330 x 560 the load key ends at 1302, which is the width minus 28. The bottom keys sit at
    // the height minus 50, with 10-pixel gaps between them.
    const std::vector<Case> cases {
        { 1330, 560, { 28, 58, 1066, 34 }, { 1110, 58, 92, 34 }, { 1210, 58, 92, 34 }, { 814, 510, 124, 36 },
          { 948, 510, 100, 36 }, { 1058, 510, 124, 36 }, { 1192, 510, 110, 36 }, 8, 520 },
        { 900, 400, { 28, 58, 636, 34 }, { 680, 58, 92, 34 }, { 780, 58, 92, 34 }, { 384, 350, 124, 36 },
          { 518, 350, 100, 36 }, { 628, 350, 124, 36 }, { 762, 350, 110, 36 }, 4, 340 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        const Layout l (c.w, c.h, true, true);
        expectNear (l.searchField, c.search);
        expectNear (l.factoryKey, c.factory);
        expectNear (l.userKey, c.user);
        expectNear (l.keepOpenKeyBounds, c.keepOpen);
        expectNear (l.deleteKey, c.del);
        expectNear (l.saveAsKey, c.saveAs);
        expectNear (l.loadKey, c.load);
        EXPECT_EQ (l.visibleRowCount(), c.rows);
        EXPECT_FLOAT_EQ (l.footerWidth(), c.footer);
        // With the last constructor flag off, the footer is 520 wide at both sizes.
        EXPECT_FLOAT_EQ (Layout (c.w, c.h, true, false).footerWidth(), 520.0f);
        // The list keeps a 28-pixel right margin. Rows are 10 narrower than the list.
        expectNear (l.listBounds(), { 262, 108, c.w - 290, c.h - 180 });
        expectNear (l.rowBounds (0), { 262, 140, c.w - 300, 38 });
        // For row 7: 140 + 40 × 7 = 420.
        expectNear (l.starCell (c.rows - 1), { 262, 140 + 40.0f * (float) (c.rows - 1), 34, 38 });
        // Section 3: 108 + 31 × 3 = 201, drawn 29 tall.
        expectNear (l.sectionBounds (3), { 28, 201, 210, 29 });
    }

    // The rows end above the footer at 1330 x 560: slot 7 ends at 458.
    EXPECT_FLOAT_EQ (Layout (1330, 560, true, true).rowBounds (7).getBottom(), 458.0f);
}

TEST (PresetBrowserLayout, ColumnsWithAndWithoutChips)
{
    struct Case { bool chips; float nameW, catX, catW, chipX, chipW, setX, setW; };
    // A row at 1330 is 1030 wide, minus the 34-pixel star leaves 996. With chips the columns take
    // 34/18/14/34 % (338.64, 179.28, 139.44, 338.64). Without chips they take 40/20/40 % and the
    // chip column is empty.
    const std::vector<Case> cases {
        { true, 338.64f, 634.64f, 179.28f, 813.92f, 139.44f, 953.36f, 338.64f },
        { false, 398.4f, 694.4f, 199.2f, 893.6f, 0.0f, 893.6f, 398.4f },
    };

    for (const auto& c : cases)
    {
        const Layout l (1330, 560, c.chips, false);
        // 296 is the list x (262) plus the star cell.
        EXPECT_FLOAT_EQ (l.nameColumn().x, 296.0f);
        EXPECT_NEAR (l.nameColumn().width, c.nameW, 1.0e-3f);
        EXPECT_NEAR (l.categoryColumn().x, c.catX, 1.0e-3f);
        EXPECT_NEAR (l.categoryColumn().width, c.catW, 1.0e-3f);
        EXPECT_NEAR (l.chipColumnBounds().x, c.chipX, 1.0e-3f);
        EXPECT_NEAR (l.chipColumnBounds().width, c.chipW, 1.0e-3f);
        EXPECT_NEAR (l.settingsColumn().x, c.setX, 1.0e-3f);
        EXPECT_NEAR (l.settingsColumn().width, c.setW, 1.0e-3f);
    }

    // Narrower than the sections: no column is negative, the star cell shrinks with the list.
    const Layout tiny (320, 300, true, true);
    // At 320 wide a row is 20 wide, so the star cell takes all of it and the columns are clamped
    // to zero.
    EXPECT_EQ (tiny.nameColumn().width, 0.0f);
    EXPECT_EQ (tiny.settingsColumn().width, 0.0f);
    EXPECT_FLOAT_EQ (tiny.starCell (0).getWidth(), 20.0f);
}

TEST (PresetBrowserLayout, ScrollThumb)
{
    const Layout l (1330, 560, true, true);
    // No thumb when all rows fit in the 8 visible, or when there are no rows.
    EXPECT_FALSE (l.scrollThumb (8, 0).has_value());
    EXPECT_FALSE (l.scrollThumb (0, 0).has_value());

    struct Case { int rows, first; R thumb; };
    // The track runs from 140 to 460 (320 tall). The thumb height is 320 × 8 / rows, at least 24:
    // for 200 rows 12.8 rises to 24, and the last first row (192) puts its top at 436.
    for (const auto& c : std::vector<Case> { { 9, 0, { 1298, 140, 3, 320.0f * 8 / 9 } },
                                             { 9, 1, { 1298, 460 - 320.0f * 8 / 9, 3, 320.0f * 8 / 9 } },
                                             { 200, 0, { 1298, 140, 3, 24 } },
                                             { 200, 192, { 1298, 436, 3, 24 } } })
    {
        SCOPED_TRACE (c.rows);
        const auto thumb = l.scrollThumb (c.rows, c.first);
        ASSERT_TRUE (thumb.has_value());
        expectNear (*thumb, c.thumb);
        EXPECT_LE (thumb->getBottom(), 460.0f + 1.0e-3f);
    }
}

TEST (PresetBrowserLayout, HitTestEdges)
{
    const Layout l (1330, 560, true, true);

    struct Row { float x, y; int first, count, row; };
    // Rows span x 262 up to but not including 1292. The 2-pixel gaps return -1, and results are
    // absolute indices (first + slot).
    const std::vector<Row> rows {
        { 262, 140, 0, 20, 0 }, { 261.9f, 140, 0, 20, -1 }, { 1291.9f, 140, 0, 20, 0 }, { 1292, 140, 0, 20, -1 },
        { 300, 177.9f, 0, 20, 0 }, { 300, 178, 0, 20, -1 }, { 300, 179.9f, 0, 20, -1 }, { 300, 180, 0, 20, 1 },
        { 300, 457.9f, 0, 20, 7 }, { 300, 460, 0, 20, -1 }, { 300, 139.9f, 0, 20, -1 },
        { 300, 185, 5, 7, 6 }, { 300, 225, 5, 7, -1 },   // only two rows left below the fifth
    };

    for (const auto& r : rows)
        EXPECT_EQ (l.rowAt ({ r.x, r.y }, r.first, r.count), r.row) << r.x << ", " << r.y << " from " << r.first;

    struct Section { float x, y; int index; };
    // Sections span x 28 to 238 and are 29 tall in a 31 pitch, so y 137 falls in a gap. The count
    // of 12 limits hits to index 11.
    const std::vector<Section> sections {
        { 28, 108, 0 }, { 237.9f, 108, 0 }, { 238, 108, -1 }, { 27.9f, 120, -1 }, { 100, 137, -1 },
        { 100, 139, 1 }, { 100, 108 + 31 * 11 + 5, 11 }, { 100, 108 + 31 * 12 + 5, -1 },
    };

    for (const auto& s : sections)
        EXPECT_EQ (l.sectionAt ({ s.x, s.y }, 12), s.index) << s.x << ", " << s.y;

    struct Star { float x, y; int row, first; bool hit; };
    // Row 3 with first 2 is the second slot, y 180 to 218, with its star at x 262 to 296.
    const std::vector<Star> stars {
        { 262, 180, 3, 2, true }, { 295.9f, 217.9f, 3, 2, true }, { 296, 200, 3, 2, false },
        { 270, 218, 3, 2, false }, { 270, 179, 3, 2, false }, { 270, 150, 2, 2, true },
    };

    for (const auto& s : stars)
        EXPECT_EQ (l.hitsStar ({ s.x, s.y }, s.row, s.first), s.hit) << s.x << ", " << s.y;
}
} // namespace
