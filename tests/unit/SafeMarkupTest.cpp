// The gate in front of the framework's JSON and XML parsers: strict shapes, depth, size, declarations.
#include "core/SafeMarkup.h"
#include "tests/unit/AllocationCount.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
using orvu::markup::isPlainJson;
using orvu::markup::isPlainXml;
using orvu::markup::Limits;

const Limits small { 4096, 4, 8 };

juce::String repeated (const char* text, int times) { return juce::String::repeatedString (text, times); }

// The one-pass reader gives the same tree as the framework's parser: tags, attributes in order, text.
bool readsAsTheFrameworkDoes (const juce::String& text, const Limits& limits)
{
    const auto ours = orvu::markup::parseXml (text, limits);
    const auto theirs = juce::parseXML (text);
    return ours != nullptr && theirs != nullptr && ours->isEquivalentTo (theirs.get(), false);
}

TEST (SafeMarkup, StrictJsonShape)
{
    struct Row { const char* text; bool ok; };
    const Row rows[] {
        { "{}", true }, { "[]", true }, { " {\"a\": [1, -0.5e+3, \"x\\u00e9\", true, false, null]} ", true },
        { "[-", false }, { "{\"a\": -}", false }, { "{\"a\": 01}", false }, { "{\"a\": 1.}", false },
        { "{'a': 1}", false }, { "{\"a\" 1}", false }, { "{\"a\": 1,}", false }, { "[1 2]", false },
        { "{\"a\": \"\\x\"}", false }, { "{\"a\": \"\\u12\"}", false }, { "{\"a\": tru}", false },
        { "{} {}", false }, { "{\"a\": \"line\nbreak\"}", false }, { "", false }, { "{", false },
    };

    for (const auto& row : rows)
        EXPECT_EQ (isPlainJson (row.text, small), row.ok) << row.text;

    EXPECT_TRUE (isPlainJson ("[[[[1]]]]", small));
    EXPECT_FALSE (isPlainJson ("[[[[[1]]]]]", small));
    EXPECT_FALSE (isPlainJson ("[\"" + repeated ("x", 5000) + "\"]", small)) << "over the size limit";
}

// Every row the gate lets through must also be what the framework's parser reads as a document; rows
// it refuses are either unsafe or shapes the framework could read differently from the scan.
TEST (SafeMarkup, StrictXmlShape)
{
    struct Row { const char* name; juce::String text; bool ok; };
    const std::vector<Row> rows {
        { "plain", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<A x=\"1\" y='2'/>\r\n", true },
        { "childrenAndText", "<A><B c=\"&lt;&amp;&#65;&#x42;&QUOT;\">t &gt; u</B><C/></A>", true },
        { "commentsAndInstructions", "<!-- c --><?pi x?><A><!-- <B> -->t<!-- --><![CDATA[<B><B>]]></A>", true },
        { "instructionInsideAnElement", "<A><?q?>t</A>", false }, // the framework's parser never ends
        { "attributesWithoutBlanks", "<A a=\"1\"b=\"2\"/>", true },
        { "trailingTextIgnored", "<A/> <B><B><B><B><B>", true },
        { "fourLevels", "<A><B><C><D/></C></B></A>", true },
        { "fiveLevels", "<A><B><C><D><E/></D></C></B></A>", false },
        { "fiveOpenLevels", "<A><B><C><D><E></E></D></C></B></A>", false },
        { "manySiblings", "<A>" + repeated ("<B><C/></B>", 300) + "</A>", true },
        { "eightAttributes", "<A a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" h=\"\"/>", true },
        { "nineAttributes", "<A a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" h=\"\" i=\"\"/>", false },
        { "docType", "<!DOCTYPE A><A/>", false },
        { "internalEntity", "<!DOCTYPE TRELM [<!ENTITY a \"&xa;\">]><TRELM presetName=\"&a;\"/>", false },
        { "entityLater", "<A><!ENTITY a \"x\"></A>", false },
        { "unknownEntity", "<A x=\"&a;\"/>", false },
        { "entityReachingPastAQuote", "<A a=\"&x\" b=\";<B><B>\"/>", false },
        { "unterminatedReference", "<A>&amp</A>", false },
        { "longCharacterReference", "<A>&#123456789;</A>", false },
        { "nulReference", "<A x=\"&#0;\"/>", false },
        { "referenceBeyondUnicode", "<A x=\"&#x110000;\"/>", false },
        { "surrogateReference", "<A x=\"&#xD800;\"/>", false },
        { "highestReference", "<A x=\"&#x10FFFF;&#1114111;\"/>", true },
        { "blankAfterBracket", "<A>< B/></A>", false },
        { "nonAsciiName", juce::String::fromUTF8 ("<A\xc2\xa7 x=\"<B>\"></A>"), false },
        { "nonAsciiText", juce::String::fromUTF8 ("<A x=\"\xc3\xa9\">\xc3\xa9</A>"), true },
        { "unquotedValue", "<A x=1/>", false },
        { "bracketInValue", "<A x=\"<B>\"/>", true },
        { "textBeforeRoot", "x<A/>", false },
        { "cdataBeforeRoot", "<![CDATA[x]]><A/>", false },
        { "closeBeforeOpen", "</A><A/>", false },
        { "unterminated", "<A><B>", false },
        { "unterminatedTag", "<A x=\"1\"", false },
        { "unterminatedComment", "<A><!-- x</A>", false },
        { "empty", "", false },
        { "oversized", "<A x=\"" + repeated ("x", 5000) + "\"/>", false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (isPlainXml (row.text, small), row.ok) << row.text;
        if (row.ok)
            EXPECT_TRUE (readsAsTheFrameworkDoes (row.text, small)) << row.text;
    }
}

juce::String bytes (const std::string& text) { return juce::String::fromUTF8 (text.data(), (int) text.size()); }

// The framework's UTF-8 reader decodes an overlong form of '<' as '<' and can step past the end of a
// cut sequence: such bytes are refused by the checks and replaced before parsing.
TEST (SafeMarkup, DamagedUtf8NeverReachesTheParsers)
{
    struct Row { const char* name; std::string text; bool json; };
    const Row rows[] {
        { "overlongBracket", "<A>\xe0\x80\xbc" "a>\xe0\x80\xbc" "/a></A>", false },
        { "twoByteOverlong", "<A x=\"\xc0\xbc\"/>", false },
        { "cutAtTheEnd", "<A/>\xf0", false },
        { "loneContinuation", "<A x=\"0\x80" "8\"/>", false },
        { "surrogate", "<A x=\"\xed\xa0\x80\"/>", false },
        { "beyondUnicode", "<A x=\"\xf4\x90\x80\x80\"/>", false },
        { "jsonOverlongBracket", "[\"\xc1\x9b\"]", true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto text = bytes (row.text);
        EXPECT_FALSE (row.json ? isPlainJson (text, small) : isPlainXml (text, small));
        const auto valid = orvu::markup::withValidUtf8 (text);
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (valid.toRawUTF8(), 1 << 20));
        EXPECT_TRUE (row.json ? isPlainJson (valid, small) : isPlainXml (valid, small)) << "repaired, the shape is plain";
    }

    // Thousands of overlong '<' read as text, not as nested elements.
    std::string attack = "<A>";
    for (int i = 0; i < 50000; ++i)
        attack += "\xe0\x80\xbc" "a>";
    const auto xml = orvu::markup::parseXml (bytes (attack + "</A>"), { 1 << 20, 4 });
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 1);
    EXPECT_TRUE (xml->getFirstChildElement()->isTextElement());

    const auto damagedValue = orvu::markup::parseXml (bytes ("<A x=\"0\xc0" "8\"/>"), small);
    ASSERT_NE (damagedValue, nullptr);
    EXPECT_EQ (damagedValue->getStringAttribute ("x"), juce::String::fromUTF8 ("0\xef\xbf\xbd" "8"));
}

TEST (SafeMarkup, DeepAndWideTextIsRefusedWithoutRecursion)
{
    const Limits roomy { 1 << 20, 8 };
    EXPECT_FALSE (isPlainXml ("<A>" + repeated ("<a>", 50000), roomy));
    EXPECT_FALSE (isPlainXml ("<A>" + repeated ("<a>", 50000) + repeated ("</a>", 50000) + "</A>", roomy));
    EXPECT_EQ (orvu::markup::parseXml ("<A>" + repeated ("<a>", 50000), roomy), nullptr);
    EXPECT_FALSE (isPlainJson (repeated ("[", 50000) + repeated ("]", 50000), roomy));
    EXPECT_TRUE (orvu::markup::parseJson (repeated ("[", 50000), roomy).isVoid());

    juce::String attributes;
    for (int i = 0; i < 2000; ++i)
        attributes << " a" << i << "=\"1\"";
    EXPECT_FALSE (isPlainXml ("<A" + attributes + "/>", roomy)) << "more than 1024 attributes on one element";
}

// The framework files every name in one sorted table per process, moving the table's tail for each new
// one: a text of many different names took time growing with their square.
TEST (SafeMarkup, ManyDifferentNamesAreRefused)
{
    const Limits roomy { 1 << 20, 4 };
    const int many = roomy.maxNames - 24;
    juce::String elements, attributed; // `many` names as elements, and as attributes of elements of 1000
    for (int i = 0; i < many; ++i)
    {
        elements << "<e" << i << "/>";
        attributed << (i % 1000 == 0 ? (i == 0 ? "<e" : "/><e") : "") << " a" << i << "=\"\"";
    }
    attributed << "/>";
    EXPECT_TRUE (isPlainXml ("<A>" + elements + "</A>", roomy));
    EXPECT_TRUE (isPlainXml ("<A>" + attributed + "</A>", roomy));
    EXPECT_TRUE (isPlainXml ("<A>" + repeated ("<e a=\"\" b=\"\"/>", 5000) + "</A>", roomy)) << "names repeated count once";
    EXPECT_FALSE (isPlainXml ("<A>" + attributed + elements + "</A>", roomy));
    EXPECT_EQ (orvu::markup::parseXml ("<A>" + attributed + attributed.replace ("a", "b") + "</A>", roomy), nullptr);
}
// Levels of elements; text is no level (the parser does not recurse for it).
int depthOf (const juce::XmlElement& e)
{
    int deepest = 0;
    for (auto* child : e.getChildIterator())
        if (! child->isTextElement())
            deepest = std::max (deepest, depthOf (*child));
    return 1 + deepest;
}

// Random token soup for a bounded time: whatever the XML check lets through, the framework's parser
// must read no deeper than the limit (else the check and the parser disagree on the shape).
TEST (SafeMarkupFuzz, AcceptedXmlIsNoDeeperForTheFrameworkThanTheLimit)
{
    const char* const tokens[] = { "<a>", "</a>", "<a/>", "<b x=\"1\">", "<!--", "-->", "<?", "?>", "<![CDATA[", "]]>",
                                   "\"", "'", "&amp;", "&", ";", "=", " ", "x", ">", "<", "/", "\xc3\xa9", "\xc0",
                                   "\xe0\x80\xbc", "&#60;", "&lt;", "<!DOCTYPE a>", "\r\n", "\r" };
    juce::Random rng (20261216);
    const Limits limits { 4096, 3, 8 };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    int accepted = 0;

    while (std::chrono::steady_clock::now() < deadline)
    {
        std::string text = rng.nextBool() ? "<r>" : "";
        for (int n = rng.nextInt (40); --n >= 0;)
            text += tokens[rng.nextInt ((int) std::size (tokens))];
        if (rng.nextBool())
            text += "</r>";

        const auto xmlText = bytes (text);
        if (! isPlainXml (xmlText, limits))
            continue;

        ++accepted;
        if (const auto xml = juce::parseXML (xmlText))
        {
            ASSERT_LE (depthOf (*xml), limits.maxDepth) << text;
            const auto ours = orvu::markup::parseXml (xmlText, limits);
            const bool twiceNamed = xml->getNumAttributes() == 2 && ! xml->getAttributeName (0).compare (xml->getAttributeName (1));
            if (! twiceNamed)
                ASSERT_TRUE (ours != nullptr && ours->isEquivalentTo (xml.get(), false)) << text;
        }
    }
    EXPECT_GT (accepted, 10);
}

// Text dense with references, in values and in text, reads in one pass: the framework's parser grows
// a value by its exact size for each reference and took minutes on these.
TEST (SafeMarkup, ReferenceDenseTextReadsAsTheFrameworkReadsIt)
{
    const Limits roomy { 1 << 20, 4 };
    const auto ampersands = repeated ("&amp;", 200000);
    const auto highest = repeated ("&#1114111;", 100000);

    // Each reference used to cost a new allocation of the whole value so far.
    std::unique_ptr<juce::XmlElement> a;
    const auto allocations = trelm::test::allocationsOnThisThreadDuring ([&] { a = orvu::markup::parseXml ("<A a=\"" + ampersands + "\"/>", roomy); });
    EXPECT_LT (allocations, 1000) << "for 200 000 references";
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a->getStringAttribute ("a"), repeated ("&", 200000));

    const auto b = orvu::markup::parseXml ("<A b='" + highest + "'/>", roomy);
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (b->getStringAttribute ("b").length(), 100000);
    EXPECT_TRUE (b->getStringAttribute ("b").containsOnly (juce::String::charToString (0x10ffff)));

    const auto text = orvu::markup::parseXml ("<A>" + ampersands + "<B/>" + repeated ("&#1114111;", 4000) + "</A>", roomy);
    ASSERT_NE (text, nullptr);
    EXPECT_EQ (text->getNumChildElements(), 3);
    EXPECT_EQ (text->getChildElement (0)->getText(), repeated ("&", 200000));

    EXPECT_TRUE (readsAsTheFrameworkDoes ("<A a=\"" + repeated ("x&lt;&#x1F600;&QUOT;", 300) + "\">"
                                          + repeated (" t&gt;\r\n<B c='&apos;'/>\r<!-- c -->", 300) + "</A>", roomy));
}

// The framework keeps both of an element's attributes of one name (its readers then disagree on the
// value); well-formed XML has none.
TEST (SafeMarkup, AnAttributeNamedTwiceIsRefused)
{
    EXPECT_EQ (orvu::markup::parseXml ("<A x=\"1\" x=\"2\"/>", small), nullptr);
    EXPECT_EQ (orvu::markup::parseXml ("<A><B x=\"1\" y=\"\" x=\"1\"/></A>", small), nullptr);
    EXPECT_NE (orvu::markup::parseXml ("<A x=\"1\"><B x=\"1\"/></A>", small), nullptr);
}
} // namespace
