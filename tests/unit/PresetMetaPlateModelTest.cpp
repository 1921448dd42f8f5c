/*
 * Tests PresetMetaPlateModel, the model behind a plate for editing a preset's name, category, tags
 * and description. It covers tag splitting and normalising, category choice, length limits, tag
 * suggestions and the rules for saving and closing. It also covers the plate's geometry: layout,
 * hover and press hit tests, and the completion hint. makePlate builds a plate from Values and
 * Options and can record every onSave call in a caller's vector. Layout tests measure text with
 * fixed widths from measures() over a 960 x 400 area, so each rectangle can be checked to the
 * pixel.
 */
#include "kit/PresetMetaPlateModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Plate = orvu::PresetMetaPlateModel;
using Values = Plate::Values;

// Joins with "|" so a list compares as one string; an empty list gives "".
juce::String joined (const juce::StringArray& list)
{
    return list.joinIntoString ("|");
}

// By default the name is "Name", the description is "Description", the categories are Drums and
// Bass, and Bass is chosen. With a null saved pointer, saves are dropped.
Plate makePlate (juce::StringArray tags = {}, juce::StringArray known = {}, bool nameEditable = true,
                 std::vector<Values>* saved = nullptr, juce::StringArray categories = { "Drums", "Bass" },
                 const juce::String& category = "Bass")
{
    Values v { "Name", category, tags, "Description" };
    Plate::Options options;
    options.categories = categories;
    options.knownTags = known;
    // The callback keeps the pointer it was given, so the vector must outlive any save made on the
    // plate.
    return Plate (nameEditable, v, options, [saved] (const Values& values)
                  {
                      if (saved != nullptr)
                          saved->push_back (values);
                  });
}

TEST (PresetMetaPlateModel, SplitTagsTable)
{
    struct Case { const char* text; const char* tags; };
    // Only commas split, and quotes are kept as text. Each piece is trimmed, loses its leading "#"
    // signs and is lower-cased. Empty pieces and repeats (compared after lower-casing) are
    // dropped, and the first one keeps its place. So " ##Lo-Fi , lo-fi,LO-FI" gives just "lo-fi".
    const std::vector<Case> cases {
        { "Punchy, Warm", "punchy|warm" },
        { " ##Lo-Fi , lo-fi,LO-FI", "lo-fi" },
        { "a;b", "a;b" },                  // only commas split
        { "\"x,y\"", "\"x|y\"" },          // no quoting
        { "", "" }, { ",, ,#,", "" },
        { "# drums ,Drums", "drums" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (joined (Plate::splitTags (c.text)), c.tags) << c.text;
}

TEST (PresetMetaPlateModel, StartingValuesAreNormalisedAndFilled)
{
    // Starting tags go through the same normalising: "Drums" and "drums" become one tag ahead of
    // "punchy".
    auto plate = makePlate ({ "Drums", "#Punchy", "drums" });
    EXPECT_EQ (joined (plate.tags()), "drums|punchy");
    EXPECT_EQ (plate.categoryText(), "Bass");

    // A category outside the list shows and saves the first one.
    auto other = makePlate ({}, {}, true, nullptr, { "Drums", "Bass" }, "Nope");
    // A category not in the list falls back to index 0, and the same fallback is what
    // collectValues saves.
    EXPECT_EQ (other.categoryIndex(), 0);
    EXPECT_EQ (other.collectValues ("n", "", "").category, "Drums");

    auto none = makePlate ({}, {}, true, nullptr, {}, "Anything");
    // An empty category list is replaced by a single "User" category.
    EXPECT_EQ (joined (none.options().categories), "User");
    EXPECT_EQ (none.categoryText(), "User");

    // chooseCategory clamps its index. 5 with one category gives 0, -3 gives the first category
    // and 7 gives the last.
    none.chooseCategory (5);
    EXPECT_EQ (none.categoryIndex(), 0);
    plate.chooseCategory (-3);
    EXPECT_EQ (plate.categoryText(), "Drums");
    plate.chooseCategory (7);
    EXPECT_EQ (plate.categoryText(), "Bass");

    // A caller's normaliser replaces the default one everywhere.
    Plate::Options options;
    // This normaliser splits on spaces as well as commas and upper-cases. It is used both for
    // starting tags and for committed text.
    options.normaliseTags = [] (const juce::String& text) { return juce::StringArray::fromTokens (text.toUpperCase(), " ,", ""); };
    Plate custom (true, { "n", "", { "a b", "c" }, "" }, options, {});
    EXPECT_EQ (joined (custom.tags()), "A|B|C");
    // The normaliser yields D and A; A is already a tag, so only D is added.
    custom.commitTagEntry ("d a");
    EXPECT_EQ (joined (custom.tags()), "A|B|C|D");
}

TEST (PresetMetaPlateModel, CommittingAndRemovingTags)
{
    auto plate = makePlate ({ "kick" });
    // commitTagEntry returns true when at least one new tag was added.
    EXPECT_TRUE (plate.commitTagEntry ("Punchy, Warm"));
    EXPECT_EQ (joined (plate.tags()), "kick|punchy|warm");
    // Both tags are already present after normalising, so nothing is added and the call returns
    // false.
    EXPECT_FALSE (plate.commitTagEntry (" #KICK , warm"));
    EXPECT_FALSE (plate.commitTagEntry ("  "));
    // removeTag takes a chip index; 1 removes "punchy".
    plate.removeTag (1);
    EXPECT_EQ (joined (plate.tags()), "kick|warm");
}

// The caller's limits hold for what is typed: tags stop at the joined length, the description is cut.
TEST (PresetMetaPlateModel, TagsAndDescriptionStayWithinTheOptionsLimits)
{
    Plate::Options options;
    // The limit applies to the tags joined with ", ". "kick, punchy" is exactly 12 characters.
    options.maxTagsLength = 12; // "kick, punchy"
    options.maxDescriptionLength = 5;
    Plate plate (true, { "Name", "", { "kick" }, "" }, options, nullptr);
    // "punchy" fits at 12 characters, but adding "warm" would pass the limit, so it is left out.
    // The call still returns true because one tag was added.
    EXPECT_TRUE (plate.commitTagEntry ("punchy, warm"));
    EXPECT_EQ (joined (plate.tags()), "kick|punchy");
    // "kick, punchy, x" would be 15 characters, so nothing is added.
    EXPECT_FALSE (plate.commitTagEntry ("x"));
    plate.removeTag (1);
    // With "punchy" removed, typed "air" fits ("kick, air" is 9), but "warmest" would make 18. The
    // description is trimmed before it is cut to 5 characters.
    const auto values = plate.collectValues ("Name", "air, warmest", "  abcdefgh ");
    EXPECT_EQ (joined (values.tags), "kick|air");
    EXPECT_EQ (values.description, "abcde");
}

TEST (PresetMetaPlateModel, TagSuggestionTable)
{
    // Known tags in list order. "bass" is already a chip, and "Dry" shows that matching ignores
    // case.
    auto plate = makePlate ({ "bass" }, { "drums", "drum-bus", "bass", "Dry" });
    struct Case { const char* typed; const char* suggestion; };
    // The typed text is trimmed and matched case-blind as a prefix. The first known tag that is
    // not yet a chip and is longer than the typed text wins. So "drums" typed in full gives no
    // suggestion, and "ba" gives none because "bass" is a chip.
    const std::vector<Case> cases {
        { "dr", "drums" }, { "drum-", "drum-bus" }, { "drums", nullptr }, { " DR ", "drums" },
        { "", nullptr }, { "   ", nullptr }, { "ba", nullptr },   // "bass" is a chip already
        { "x", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        const auto s = plate.tagSuggestion (c.typed);
        ASSERT_EQ (s.has_value(), c.suggestion != nullptr);
        if (s.has_value())
        {
            EXPECT_EQ (*s, c.suggestion);
        }
    }

    EXPECT_FALSE (plate.takeSuggestion ("x"));
    // Taking a suggestion adds it as a chip, so the next match for "dr" moves on to "drum-bus".
    EXPECT_TRUE (plate.takeSuggestion ("Dr"));
    EXPECT_EQ (joined (plate.tags()), "bass|drums");
    EXPECT_EQ (plate.tagSuggestion ("dr").value_or ("none"), "drum-bus");
}

TEST (PresetMetaPlateModel, SaveAndCloseRules)
{
    struct Case { bool editable; const char* name; const char* tagText; Plate::SaveStep step; const char* savedTags; };
    // A blank or spaces-only name on an editable plate asks for name focus and saves nothing. A
    // plate whose name cannot be edited saves even an empty name. Typed tag text is added to the
    // saved tags after normalising, so "KICK" adds nothing new.
    const std::vector<Case> cases {
        { true, "", "", Plate::SaveStep::focusName, nullptr },
        { true, "   ", "x", Plate::SaveStep::focusName, nullptr },
        { false, "", "", Plate::SaveStep::saved, "kick" },
        { true, " Big Kick ", " half, typed ", Plate::SaveStep::saved, "kick|half|typed" },
        { true, "n", "KICK", Plate::SaveStep::saved, "kick" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<Values> saved;
        auto plate = makePlate ({ "kick" }, {}, c.editable, &saved);
        EXPECT_EQ (plate.save (c.name, c.tagText, "  desc  "), c.step);

        if (c.savedTags == nullptr)
        {
            EXPECT_TRUE (saved.empty());
            EXPECT_FALSE (plate.isClosing());
            continue;
        }

        ASSERT_EQ (saved.size(), 1u);
        // The name and the description are saved trimmed.
        EXPECT_EQ (saved[0].name, juce::String (c.name).trim());
        EXPECT_EQ (saved[0].category, "Bass");
        EXPECT_EQ (joined (saved[0].tags), c.savedTags);
        EXPECT_EQ (saved[0].description, "desc");
        EXPECT_EQ (joined (plate.tags()), "kick");   // the typed tag is saved, not made a chip

        // A second SAVE saves nothing, and closing has begun already.
        EXPECT_EQ (plate.save (c.name, c.tagText, ""), Plate::SaveStep::ignored);
        EXPECT_EQ (saved.size(), 1u);
        // close returns false because the save has already started closing the plate.
        EXPECT_FALSE (plate.close());
    }

    std::vector<Values> saved;
    auto plate = makePlate ({}, {}, true, &saved);
    // The first close starts closing, a second close does nothing, and a save after closing is
    // ignored.
    EXPECT_TRUE (plate.close());
    EXPECT_FALSE (plate.close());
    EXPECT_EQ (plate.save ("n", "", ""), Plate::SaveStep::ignored);
    EXPECT_TRUE (saved.empty());

    // A SAVE reached again from inside onSave saves once.
    int calls = 0;
    std::unique_ptr<Plate> reentrant;
    // The plate sits in a unique_ptr so that its own onSave callback can reach it and call save
    // again.
    reentrant = std::make_unique<Plate> (true, Values { "n", "", {}, "" }, Plate::Options(), [&] (const Values&)
    {
        ++calls;
        reentrant->save ("n", "", "");
    });
    // The outer save reports saved and onSave runs once, so the inner save must find the plate
    // already closing.
    EXPECT_EQ (reentrant->save ("n", "", ""), Plate::SaveStep::saved);
    EXPECT_EQ (calls, 1);
}

TEST (PresetMetaPlateModel, TagBoxKeys)
{
    // Return commits only when the tag box holds more than whitespace. Escape clears whenever the
    // box holds any text at all, spaces included.
    EXPECT_TRUE (Plate::returnInTagBoxCommits (" a "));
    EXPECT_FALSE (Plate::returnInTagBoxCommits ("   "));
    EXPECT_TRUE (Plate::escapeInTagBoxClears (" "));
    EXPECT_FALSE (Plate::escapeInTagBoxClears (""));
}

TEST (PresetMetaPlateModel, PlateOriginRoundsHalvesAwayFromZero)
{
    struct Case { int w, h, x, y; };
    // The plate is 480 x 296 and centred. Each odd gap halves to .5 and rounds away from zero: 961
    // gives 481 / 2 = 240.5 and so 241, while 479 gives -0.5 and so -1.
    for (const auto& c : std::vector<Case> { { 960, 400, 240, 52 }, { 961, 401, 241, 53 }, { 479, 295, -1, -1 },
                                             { 480, 296, 0, 0 }, { 0, 0, -240, -148 } })
        EXPECT_EQ (Plate::plateOrigin (c.w, c.h), juce::Point<int> (c.x, c.y)) << c.w << " x " << c.h;
}

// The first width function measures chip text at 6.5 per character. The layout checks below size
// the keys from the second, at 7 per character.
Plate::Measures measures()
{
    // 6.5 units per character: ceil matters for odd lengths.
    return { [] (const juce::String& s) { return (float) s.length() * 6.5f; },
             [] (const juce::String& s) { return (float) s.length() * 7.0f; } };
}

TEST (PresetMetaPlateModel, LayoutOfFieldsKeysAndChips)
{
    auto plate = makePlate ({ "kick" });
    const auto l = plate.layout (960, 400, false, measures());
    const int x0 = 240, y0 = 52;

    // The plate lands at (240, 52), as plateOrigin gives for 960 x 400.
    EXPECT_EQ (l.plate, juce::Rectangle<int> (x0, y0, 480, 296));
    EXPECT_EQ (l.saveKey, juce::Rectangle<int> (x0 + 446 - 56, y0 + 248, 56, 26));       // 4 * 7 + 28
    EXPECT_EQ (l.cancelKey, juce::Rectangle<int> (x0 + 390 - 70 - 8, y0 + 248, 70, 26)); // 6 * 7 + 28
    ASSERT_EQ (l.chips.size(), 1u);
    // The chip's width is its text width (4 × 6.5 = 26) plus 26.
    EXPECT_EQ (l.chips[0], juce::Rectangle<int> (x0 + 39, y0 + 144, 26 + 26, 20));
    EXPECT_FALSE (l.overflow.has_value());
    // The entry starts 6 past the chip's right edge, at 39 + 52 + 6 = 97.
    EXPECT_EQ (l.entry, juce::Rectangle<int> (x0 + 39 + 58, y0 + 144, 59 + 16, 20));    // ceil (58.5) + 16

    const auto open = plate.layout (960, 400, true, measures());
    // While the entry is open, its width is fixed at 120 whatever it would measure.
    EXPECT_EQ (open.entry.getWidth(), 120);
}

TEST (PresetMetaPlateModel, ChipLayoutOverflowKeepsChipsInside)
{
    for (int count : { 3, 5, 6, 8, 20 })
        for (bool entryOpen : { false, true })
        {
            SCOPED_TRACE (juce::String (count) + (entryOpen ? " open" : " closed"));
            juce::StringArray tags;
            for (int i = 0; i < count; ++i)
                tags.add ("tag" + juce::String (i * 7));

            auto plate = makePlate (tags);
            const auto l = plate.layout (960, 400, entryOpen, measures());
            // The right edge of the tags well on this plate, which nothing in the row may pass.
            const int right = 240 + 441;

            // Every tag is either drawn as a chip or counted as hidden; none is lost.
            EXPECT_EQ ((int) l.chips.size() + l.hiddenTags, count);
            EXPECT_EQ (l.overflow.has_value(), l.hiddenTags > 0);

            for (const auto& chip : l.chips)
                EXPECT_LE (chip.getRight(), right);

            if (l.overflow)
            {
                EXPECT_LE (l.overflow->getRight(), right);
                // When tags overflow, the entry is placed 40 past the start of the overflow
                // counter.
                EXPECT_EQ (l.entry.getX(), l.overflow->getX() + 40);
            }

            EXPECT_LE (l.entry.getRight(), right);
        }

    // Five short tags fit with the add chip; the sixth pushes two behind the counter.
    juce::StringArray five { "aa", "bb", "cc", "dd", "ee" };
    auto plate = makePlate (five);
    EXPECT_EQ (plate.layout (960, 400, false, measures()).hiddenTags, 0);
    plate.commitTagEntry ("ff, gg, hh, ii");
    const auto l = plate.layout (960, 400, false, measures());
    EXPECT_GT (l.hiddenTags, 0);
}

TEST (PresetMetaPlateModel, HoverAndPressTables)
{
    // Hover codes seen here: 0 nothing, 1 save, 2 cancel, 3 add chip, 4 category, and 10 plus the
    // index for a chip.
    auto plate = makePlate ({ "kick", "snare" });
    const auto closed = plate.layout (960, 400, false, measures());
    const auto open = plate.layout (960, 400, true, measures());

    auto centre = [] (juce::Rectangle<int> r) { return r.toFloat().getCentre(); };
    using P = Plate::Press;

    struct Case { const char* what; juce::Point<float> point; bool entryOpen; int hover; P press; int tag; };
    // The spare width of the tags row opens the entry while it is closed. While it is open, a
    // point right of the entry takes the suggestion only at the entry's own height; just above its
    // top, it does nothing.
    const std::vector<Case> cases {
        { "save", centre (closed.saveKey), false, 1, P::save, -1 },
        { "cancel", centre (closed.cancelKey), false, 2, P::cancel, -1 },
        { "category", centre (closed.categoryField), false, 4, P::categoryMenu, -1 },
        { "add chip", centre (closed.entry), false, 3, P::openEntry, -1 },
        { "tags row", { (float) closed.tagsRow.getRight() - 2.0f, (float) closed.tagsRow.getY() + 1.0f }, false, 0, P::openEntry, -1 },
        { "chip 1", centre (closed.chips[1]), false, 11, P::removeTag, 1 },
        { "chip 0 open", centre (open.chips[0]), true, 10, P::removeTag, 0 },
        { "right of entry", { (float) open.entry.getRight() + 10.0f, (float) open.entry.getBottom() }, true, 0, P::takeSuggestion, -1 },
        { "right of entry, above", { (float) open.entry.getRight() + 10.0f, (float) open.entry.getY() - 1.0f }, true, 0, P::nothing, -1 },
        { "tags row open", { (float) open.tagsRow.getX() + 1.0f, (float) open.tagsRow.getY() + 1.0f }, true, 0, P::nothing, -1 },
        { "name field", centre (closed.nameField), false, 0, P::nothing, -1 },
        { "outside", { 1.0f, 1.0f }, false, 0, P::nothing, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto& l = c.entryOpen ? open : closed;
        EXPECT_EQ (Plate::hoverAt (l, c.point, c.entryOpen), c.hover);
        // pressAt also returns the chip index for removeTag, and -1 for any other press.
        const auto [press, tag] = Plate::pressAt (l, c.point, c.entryOpen);
        EXPECT_EQ (press, c.press);
        EXPECT_EQ (tag, c.tag);
    }
}

TEST (PresetMetaPlateModel, CompletionHintStaysInsideTheTagsWell)
{
    // The prefix placed before every hint.
    const juce::String arrow (juce::CharPointer_UTF8 ("\xe2\x87\xa5 "));
    juce::StringArray many;
    for (int i = 0; i < 12; ++i)
        many.add ("tag" + juce::String (i * 7));

    // With 6.5 units a character the entry box ends at x0 + 159, 282, 366, 424 and 380 for these tags:
    // room for 42, 23, 10, 1 and 8 characters before the well's right margin.
    struct Case { const char* what; juce::StringArray tags; const char* typed; const char* suggestion; const char* hint; };
    // The hint is the prefix plus the upper-cased suggestion, shortened with "…" to fit the room.
    // The room counts the two prefix characters: 10 allows "DRUM-BU…" (2 + 7 + 1). When the room
    // is one character, or when the shortened text shows fewer letters than were typed ("DRUM-"
    // for "drum-b"), there is no hint at all.
    const std::vector<Case> cases {
        { "empty well", {}, "dr", "drum-bus", "DRUM-BUS" },
        { "empty well, long tag", {}, "a", "a-very-long-tag-name-that-no-well-could-ever-hold-whole",
          "A-VERY-LONG-TAG-NAME-THAT-NO-WELL-COULD…" },
        { "two chips", { "drums", "glue" }, "dr", "drum-bus", "DRUM-BUS" },
        { "three chips, shortened", { "drums", "glue", "parallel" }, "dr", "drum-bus-glue", "DRUM-BU…" },
        { "full well: no room for a letter", { "drums", "glue", "parallel", "warm" }, "", "drum-bus", nullptr },
        { "overflowing well, shortened", many, "dr", "drum-bus", "DRUM-…" },
        { "overflowing well, no more than typed", many, "drum-b", "drum-bus", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto plate = makePlate (c.tags);
        const auto l = plate.layout (960, 400, true, measures());
        const auto hint = Plate::completionHint (l, c.typed, c.suggestion, measures());

        if (c.hint == nullptr)
        {
            EXPECT_FALSE (hint.has_value()) << (hint ? hint->text : juce::String());
            continue;
        }

        ASSERT_TRUE (hint.has_value());
        EXPECT_EQ (hint->text, arrow + juce::String (juce::CharPointer_UTF8 (c.hint)));

        // The hint's bounds: right of the entry, on its line, as wide as its text, inside the well
        // and clear of its right margin.
        EXPECT_EQ (hint->area.getX(), l.entry.getRight() + 8);
        EXPECT_EQ (hint->area.getY(), l.entry.getY());
        EXPECT_EQ (hint->area.getHeight(), l.entry.getHeight());
        // The hint's area must be at least as wide as its measured text, so the text is never
        // clipped.
        EXPECT_GE ((float) hint->area.getWidth(), measures().chipText (hint->text));
        EXPECT_TRUE (l.tagsRow.contains (hint->area)) << hint->area.toString() << " in " << l.tagsRow.toString();
        EXPECT_LE (hint->area.getRight(), l.tagsRow.getRight() - 5);
    }

    // No suggestion, no hint.
    auto plate = makePlate();
    // An empty suggestion gives no hint, even with typed text and room to spare.
    EXPECT_FALSE (Plate::completionHint (plate.layout (960, 400, true, measures()), "d", {}, measures()).has_value());
}
} // namespace
