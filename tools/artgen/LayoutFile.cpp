/*
 * Builds the layout JSON text by hand from fixed tables. A JsonWriter appends tokens to one
 * string, tracking the nesting depth and whether a comma is due, and layoutFileText drives it key
 * by key. Every number is passed in as a ready-made literal, so it appears exactly as written here
 * and is never re-formatted from a float. Calls must pair up: each open needs a matching close,
 * and inside an object key must come before open, and value writes its own key.
 */
#include "ArtGenerator.h"

namespace trelm::art
{
namespace
{
// Writes JSON the way the committed file is laid out: one value per line, tab indents, CR LF.
struct JsonWriter
{
    juce::String out;
    int depth = 0;
    // True right after an opening bracket, so the first member gets no leading comma; any member,
    // element or closed child sets it false, so the next one is preceded by a comma.
    bool firstInScope = true;

    void newLine()
    {
        out << "\r\n" << juce::String::repeatedString ("\t", depth);
    }

    void key (const char* name)
    {
        if (! firstInScope)
            out << ",";

        newLine();
        out << "\"" << name << "\": ";
        firstInScope = false;
    }

    // The bracket goes on the current line, right after a key's ": ", and depth rises so the
    // children indent one tab deeper.
    void open (const char* bracket)
    {
        out << bracket;
        ++depth;
        firstInScope = true;
    }

    // Depth drops before newLine so the closing bracket lines up with the line that opened it;
    // firstInScope stays false because the closed container counts as a member of its parent.
    void close (const char* bracket)
    {
        --depth;
        newLine();
        out << bracket;
        firstInScope = false;
    }

    void element (const juce::String& literal)
    {
        if (! firstInScope)
            out << ",";

        newLine();
        out << literal;
        firstInScope = false;
    }

    // For example numbers ("size", { "960.0", "360.0" }) at depth 1 writes "size": [, then each
    // value on its own line at depth 2, then ] back at depth 1.
    void numbers (const char* name, std::initializer_list<const char*> values)
    {
        key (name);
        open ("[");
        for (auto* v : values)
            element (v);
        close ("]");
    }

    // The literal is appended unquoted, so string values must carry their own quotes, as kind does
    // below.
    void value (const char* name, const juce::String& literal)
    {
        key (name);
        out << literal;
    }
};

// Knob rows fill span, centre, radius and shadowBox; the other kinds leave span and radius null
// and the lists empty.
struct PartRow
{
    const char* name;
    const char* kind;
    const char* frames;
    const char* span;
    std::initializer_list<const char*> centre;
    const char* radius;
    std::initializer_list<const char*> shadowBox;
    std::initializer_list<const char*> box;
};

// box and shadowBox are left, top, right, bottom; boxOf turns them into x, y, width and height
// when the file is read. Row order becomes the key order of "parts".
const PartRow partRows[] = {
    { "stereo",  "knob",   "4",   "150", { "112", "206" }, "22", { "70", "175", "185", "264" },  { "85", "179", "154", "248" } },
    { "input",   "knob",   "21",  "270", { "352", "114" }, "46", { "264", "49", "504", "234" },  { "296", "58", "440", "202" } },
    { "attack",  "knob",   "11",  "270", { "692", "114" }, "36", { "623", "63", "811", "208" },  { "648", "70", "761", "183" } },
    { "release", "knob",   "21",  "270", { "860", "114" }, "36", { "791", "63", "960", "208" },  { "816", "70", "929", "183" } },
    { "output",  "knob",   "128", "270", { "352", "276" }, "32", { "291", "231", "458", "360" }, { "313", "237", "413", "337" } },
    { "mode",    "knob",   "4",   "150", { "527", "276" }, "26", { "477", "239", "613", "344" }, { "495", "244", "577", "326" } },
    { "sc",      "knob",   "8",   "240", { "692", "276" }, "26", { "642", "239", "778", "344" }, { "660", "244", "742", "326" } },
    { "mix",     "knob",   "128", "270", { "860", "276" }, "26", { "810", "239", "946", "344" }, { "828", "244", "910", "326" } },
    { "edit",    "toggle", "2",   nullptr, {}, nullptr, {}, { "44", "279", "86", "333" } },
    { "inhigh",  "toggle", "2",   nullptr, {}, nullptr, {}, { "234", "59", "276", "113" } },
    { "thd",     "toggle", "2",   nullptr, {}, nullptr, {}, { "234", "235", "276", "289" } },
    { "delta",   "lamp",   "2",   nullptr, {}, nullptr, {}, { "145", "291", "175", "321" } },
    { "vu",      "face",   "2",   nullptr, {}, nullptr, {}, { "447", "20", "607", "180" } },
};
} // namespace

juce::String layoutFileText()
{
    JsonWriter w;
    w.open ("{");
    w.numbers ("size", { "960.0", "360.0" });
    w.value ("scale", "3.0");

    w.key ("needle");
    w.open ("{");
    w.numbers ("box", { "524", "55", "530", "132" });
    w.close ("}");

    w.key ("vu");
    w.open ("{");
    w.numbers ("pivot", { "527", "129.14285714285714" });
    w.value ("needle", "71.88571428571429");
    w.value ("angle0", "-48.0");
    w.value ("angleSpan", "96.0");
    w.value ("grAngle0", "40.0");
    w.value ("grAngleSpan", "-80.0");
    w.value ("grMax", "20.0");
    w.numbers ("centre", { "527", "100" });
    w.value ("face", "68");
    w.value ("cover", "6.8");
    w.close ("}");

    w.key ("parts");
    w.open ("{");
    for (auto& row : partRows)
    {
        w.key (row.name);
        w.open ("{");
        w.value ("kind", juce::String ("\"") + row.kind + "\"");
        w.value ("frames", row.frames);
        // Only span is tested: the knob-only keys are written just for rows that set it.
        if (row.span != nullptr)
        {
            w.value ("span", row.span);
            w.numbers ("centre", row.centre);
            w.value ("radius", row.radius);
            w.numbers ("shadowBox", row.shadowBox);
        }
        w.numbers ("box", row.box);
        w.close ("}");
    }
    // The first close ends "parts", the second the root object.
    w.close ("}");
    w.close ("}");
    return w.out;
}
} // namespace trelm::art
