/*
 * Checks the generated resource tables, and the panel helpers built on them, against the files in
 * the source tree. A Table gives each resource table the same shape, with its parallel name and
 * filename arrays, its lookup functions and its source folder, so one set of checks runs over both
 * the panel images and the logos. File names are turned into resource names by resourceNameOf and
 * compared entry by entry, and each entry's data is compared byte for byte with the file on disk.
 * Later tests pin lookup misses, image loading by exact file name, the single parsed layout with
 * its values and key order, the layout file's line endings, and the structure of the logo SVGs.
 */
#include <gtest/gtest.h>

#include "OrvuLogos.h"
#include "TrelmAssets.h"
#include "editor/PanelAssets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <set>

namespace
{
// Root of the source tree, given at build time. Every Table folder is resolved below it, so the
// byte checks read the files the tables were made from.
const juce::File sourceDir { TRELM_SOURCE_DIR };

// The resource name of a file: letters, digits and underscores kept, "." made "_".
std::string resourceNameOf (const std::string& fileName)
{
    // Characters other than letters, digits, underscores and dots are dropped, not replaced:
    // "monogram-cream.svg" gives "monogramcream_svg" and "attack_1x.jpg" gives "attack_1x_jpg".
    std::string out;
    for (auto c : fileName)
        if (c == '.')
            out += '_';
        else if (std::isalnum ((unsigned char) c) || c == '_')
            out += c;
    return out;
}

// Multiplies by 31 and adds each character. Each character is sign-extended through signed char,
// so a byte above 127 adds a negative value, and the unsigned arithmetic wraps. For "ab" the
// result is 31 * 97 + 98 = 3105, and an empty name hashes to 0.
uint32_t nameHash (const char* name)
{
    uint32_t h = 0;
    for (; *name != 0; ++name)
        h = 31u * h + (uint32_t) (int32_t) (signed char) *name;
    return h;
}

// One resource table in a common shape, so each test can loop over both tables.
struct Table
{
    // Resource names, matched by index to files and to expectedFiles; the array is size entries
    // long.
    const char* const* names;
    const char* const* files;
    int size;
    // Looks up a resource name, returns its data and writes the length to the int. A miss returns
    // null and writes 0, as the miss test pins.
    const char* (*bytes) (const char*, int&);
    const char* (*original) (const char*);
    // Folder of the source files, relative to the source root.
    const char* folder;
    // Files in the order the table must list them; the count must equal size.
    std::vector<std::string> expectedFiles;
};

// Panel files in the order the table must hold them, which is plain character order of the names.
const std::vector<std::string> panelFiles {
    "attack_1x.jpg", "attack_2x.jpg", "attack_3x.jpg", "attack_shadows.png", "bg_1x.jpg", "bg_2x.jpg", "bg_3x.jpg",
    "delta_1x.jpg", "delta_2x.jpg", "delta_3x.jpg", "edit_1x.jpg", "edit_2x.jpg", "edit_3x.jpg", "inhigh_1x.jpg",
    "inhigh_2x.jpg", "inhigh_3x.jpg", "input_1x.jpg", "input_2x.jpg", "input_3x.jpg", "input_shadows.png",
    "mix_1x.jpg", "mix_2x.jpg", "mix_3x.jpg", "mix_shadows.png", "mode_1x.jpg", "mode_2x.jpg", "mode_3x.jpg",
    "mode_shadows.png", "needle_1x.png", "needle_2x.png", "needle_3x.png", "output_1x.jpg", "output_2x.jpg",
    "output_3x.jpg", "output_shadows.png", "release_1x.jpg", "release_2x.jpg", "release_3x.jpg",
    "release_shadows.png", "sc_1x.jpg", "sc_2x.jpg", "sc_3x.jpg", "sc_shadows.png", "stereo_1x.jpg",
    "stereo_2x.jpg", "stereo_3x.jpg", "stereo_shadows.png", "thd_1x.jpg", "thd_2x.jpg", "thd_3x.jpg",
    "ui_layout.json", "vu_1x.jpg", "vu_2x.jpg", "vu_3x.jpg"
};

// Built anew at each call. The logo list is not alphabetical, so the order checked is the table's
// own order.
std::vector<Table> tables()
{
    return { { TrelmAssets::namedResourceList, TrelmAssets::originalFilenames, TrelmAssets::namedResourceListSize,
               TrelmAssets::getNamedResource, TrelmAssets::getNamedResourceOriginalFilename, "assets/panel", panelFiles },
             { OrvuLogos::namedResourceList, OrvuLogos::originalFilenames, OrvuLogos::namedResourceListSize,
               OrvuLogos::getNamedResource, OrvuLogos::getNamedResourceOriginalFilename, "assets/logos",
               { "monogram-cream.svg", "wordmark-cream.svg", "orvu-horizontal-reversed.svg" } } };
}
} // namespace

TEST (ResourceTables, HoldEveryFileUnderItsNameWithItsBytes)
{
    // An ASSERT failure inside this loop ends the whole test, so a mismatch in the first table
    // hides any mismatch in the second.
    for (auto& t : tables())
    {
        // Checked first so that indexing expectedFiles by table index below stays in range.
        ASSERT_EQ (t.size, (int) t.expectedFiles.size());
        std::set<uint32_t> hashes;
        for (int i = 0; i < t.size; ++i)
        {
            auto& file = t.expectedFiles[(size_t) i];
            SCOPED_TRACE (file);
            EXPECT_EQ (std::string (t.names[i]), resourceNameOf (file));
            EXPECT_EQ (std::string (t.files[i]), file);
            // The reverse lookup, from resource name back to original filename, must agree with
            // the files array.
            EXPECT_STREQ (t.original (t.names[i]), file.c_str());

            juce::MemoryBlock onDisk;
            ASSERT_TRUE (sourceDir.getChildFile (t.folder).getChildFile (file).loadFileAsData (onDisk));
            // Starts at -1 so that a getter which left size untouched would be caught.
            int size = -1;
            auto* bytes = t.bytes (t.names[i], size);
            ASSERT_NE (bytes, nullptr);
            EXPECT_EQ ((size_t) size, onDisk.getSize());
            EXPECT_EQ (std::memcmp (bytes, onDisk.getData(), onDisk.getSize()), 0);
            // Collects one hash per name. If two names collided the set would end up smaller than
            // the file count.
            hashes.insert (nameHash (t.names[i]));
        }
        EXPECT_EQ (hashes.size(), t.expectedFiles.size()) << "the hash alone selects an entry";
    }
}

TEST (ResourceTables, NameExamples)
{
    EXPECT_EQ (resourceNameOf ("attack_1x.jpg"), "attack_1x_jpg");
    // Hyphens vanish instead of becoming underscores, which is why the horizontal logo's resource
    // name below has no separators.
    EXPECT_EQ (resourceNameOf ("monogram-cream.svg"), "monogramcream_svg");
    EXPECT_STREQ (OrvuLogos::getNamedResourceOriginalFilename ("orvuhorizontalreversed_svg"), "orvu-horizontal-reversed.svg");
    int size = 0;
    EXPECT_NE (TrelmAssets::getNamedResource ("ui_layout_json", size), nullptr);
    // Pins the exact length of the layout file; the line-ending test expects the same number.
    EXPECT_EQ (size, 3042);
}

TEST (ResourceTables, UnknownNullAndEmptyNamesFindNothing)
{
    // Each miss differs from a real name in one way: null, empty, the dotted file name, upper
    // case, an unlisted scale, a trailing space, or one character short. Lookups therefore have to
    // match whole names, exactly and case-sensitively.
    const char* misses[] = { nullptr, "", "bg_2x.jpg", "BG_2X_JPG", "bg_4x_jpg", "ui_layout_json ", "monogramcream_sv" };
    for (auto& t : tables())
        for (auto* name : misses)
        {
            SCOPED_TRACE (name == nullptr ? "null" : name);
            // Preset to a nonzero value to prove that a miss writes 0 instead of leaving size
            // alone.
            int size = 7;
            EXPECT_EQ (t.bytes (name, size), nullptr);
            EXPECT_EQ (size, 0);
            EXPECT_EQ (t.original (name), nullptr);
        }
}

TEST (PanelAssets, LoadsPicturesByExactFileName)
{
    // Takes the file name with its dot, unlike the resource lookups, which take the underscored
    // name.
    auto bg = trelm::ui::loadAssetImage ("bg_2x.jpg");
    ASSERT_TRUE (bg.isValid());
    EXPECT_EQ (bg.getWidth(), 1920);
    EXPECT_EQ (bg.getHeight(), 720);

    auto needle = trelm::ui::loadAssetImage ("needle_3x.png");
    ASSERT_TRUE (needle.isValid());
    EXPECT_TRUE (needle.hasAlphaChannel());

    // "ui_layout.json" is a real resource but not a picture, so it also loads as an invalid image;
    // the resource-name form "bg_2x_jpg" is refused too.
    for (auto* name : { "BG_2X.JPG", "bg_4x.jpg", "bg_2x_jpg", "", "ui_layout.json", "bg_2x.jpg " })
        EXPECT_FALSE (trelm::ui::loadAssetImage (name).isValid()) << name;
}

TEST (PanelAssets, LayoutIsParsedOnceWithTheFileValues)
{
    auto& layout = trelm::ui::uiLayout();
    // The same address on a second call shows the layout is kept, not parsed again.
    EXPECT_EQ (&layout, &trelm::ui::uiLayout());
    EXPECT_EQ ((int) layout["parts"]["input"]["frames"], 21);

    auto edit = trelm::ui::layoutBox (layout["parts"]["edit"]["box"]);
    EXPECT_EQ (edit, juce::Rectangle<float> (44.0f, 279.0f, 42.0f, 54.0f));
    auto pivot = trelm::ui::layoutPoint (layout["vu"]["pivot"]);
    EXPECT_FLOAT_EQ (pivot.x, 527.0f);
    // The pivot is stored with a fraction, so it is compared as a float and not exactly.
    EXPECT_FLOAT_EQ (pivot.y, 129.14285714285714f);
    EXPECT_EQ (trelm::ui::layoutBox (layout["needle"]["box"]), juce::Rectangle<float> (524.0f, 55.0f, 6.0f, 77.0f));

    // Knob geometry and the meter law the panel reads.
    auto input = layout["parts"]["input"];
    EXPECT_EQ (trelm::ui::layoutPoint (input["centre"]), juce::Point<float> (352.0f, 114.0f));
    EXPECT_EQ ((double) input["radius"], 46.0);
    EXPECT_EQ (trelm::ui::layoutBox (input["shadowBox"]), juce::Rectangle<float> (264.0f, 49.0f, 240.0f, 185.0f));
    auto vu = layout["vu"];
    EXPECT_EQ ((double) vu["angle0"], -48.0);
    EXPECT_EQ ((double) vu["angleSpan"], 96.0);
    EXPECT_EQ ((double) vu["grAngle0"], 40.0);
    EXPECT_EQ ((double) vu["grAngleSpan"], -80.0);
    EXPECT_EQ ((double) vu["grMax"], 20.0);
    EXPECT_EQ ((double) vu["face"], 68.0);
    EXPECT_EQ ((double) vu["cover"], 6.8);

    const char* order[] = { "stereo", "input", "attack", "release", "output", "mode", "sc", "mix", "edit", "inhigh", "thd", "delta", "vu" };
    // The parsed object keeps the file's property order, so this checks the order in which parts
    // appear in the layout file.
    auto& parts = layout["parts"].getDynamicObject()->getProperties();
    ASSERT_EQ (parts.size(), 13);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (parts.getName (i).toString(), order[i]);
}

TEST (PanelAssets, LayoutFileIsCrLfAndExactlySized)
{
    int size = 0;
    auto* bytes = TrelmAssets::getNamedResource ("ui_layout_json", size);
    ASSERT_EQ (size, 3042);
    for (int i = 0; i < size; ++i)
        if (bytes[i] == '\n')
        {
            // The i > 0 test keeps a line feed at the very first byte from reading before the
            // buffer.
            ASSERT_TRUE (i > 0 && bytes[i - 1] == '\r') << "bare line feed at " << i;
        }

    // Parsed from the raw bytes so the order of the top-level keys can be read as stored.
    auto top = juce::JSON::parse (juce::String::fromUTF8 (bytes, size));
    auto& keys = top.getDynamicObject()->getProperties();
    juce::StringArray names;
    for (auto& k : keys)
        names.add (k.name.toString());
    EXPECT_EQ (names.joinIntoString (","), "size,scale,needle,vu,parts");
    EXPECT_EQ ((double) top["scale"], 3.0);
}

TEST (MakerLogos, AreFilledPathsInTheirViewBoxAndColour)
{
    struct Case
    {
        const char* resource;
        const char* viewBox;
        const char* fill;
    };
    const Case cases[] = { { "monogramcream_svg", "0 0 256 256", "#EADFC6" },
                           { "wordmarkcream_svg", "0 0 389 108", "#EADFC6" },
                           { "orvuhorizontalreversed_svg", "0 0 1062 256", "#F4F1EA" } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.resource);
        int size = 0;
        auto* bytes = OrvuLogos::getNamedResource (c.resource, size);
        ASSERT_NE (bytes, nullptr);
        auto xml = juce::parseXML (juce::String::fromUTF8 (bytes, size));
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("svg"));
        EXPECT_EQ (xml->getStringAttribute ("viewBox"), c.viewBox);
        ASSERT_GT (xml->getNumChildElements(), 0);
        // Every top-level child must be a path with the expected fill and no children of its own,
        // so no group or other shape carries a colour.
        for (auto* child : xml->getChildIterator())
        {
            EXPECT_TRUE (child->hasTagName ("path"));
            EXPECT_EQ (child->getStringAttribute ("fill"), c.fill);
            EXPECT_EQ (child->getNumChildElements(), 0);
        }

        // It draws: a good part of the view box is covered.
        auto drawable = juce::Drawable::createFromSVG (*xml);
        ASSERT_NE (drawable, nullptr);
        auto bounds = drawable->getDrawableBounds();
        // Compares the area of the drawn bounds with 30% of the width and height attributes
        // multiplied together.
        EXPECT_GT (bounds.getWidth() * bounds.getHeight(), 0.3f * (float) xml->getDoubleAttribute ("width") * (float) xml->getDoubleAttribute ("height"));
    }
}
