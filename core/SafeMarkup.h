#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** The one way outside JSON and XML text reaches the framework's parsers (update feed, preset files,
    host states). Those parsers recurse once per nesting level, so deep nesting overflows the stack,
    and the XML parser expands document-type entities (a self-referencing one never ends). The text is
    first scanned without recursion and refused unless it is small, shallow and plain.
    Pure functions; any thread.
*/
namespace orvu::markup
{
struct Limits
{
    size_t maxBytes = 0;       ///< UTF-8 bytes of the whole text
    int maxDepth = 0;          ///< nesting levels: arrays and objects, or elements (the root is level 1)
    int maxAttributes = 1024;  ///< attributes of one XML element
    /** Different element and attribute names in the whole XML text. The framework keeps every name
        once per process in one sorted table and makes room for each new one by moving the entries
        after it, so a text of many different names takes time growing with their square. This many cost a few
        milliseconds and leave room for an element with the most attributes any reader allows. */
    int maxNames = 4096;
};

/** The text with every byte that is not part of valid UTF-8 (overlong forms, surrogates and cut
    sequences included) replaced by U+FFFD. */
juce::String withValidUtf8 (const juce::String& text);

/** True when the text is valid UTF-8 and one strict JSON value (RFC 8259) within the limits. */
bool isPlainJson (const juce::String& text, const Limits& limits);

/** True when the text is valid UTF-8 and one XML element within the limits, in a strict subset of XML that the
    framework's parser reads the same way: no document type or other declarations, ASCII names,
    quoted attribute values, only the five named entities and character references, comments,
    CDATA, and processing instructions outside the root element. Anything after the root element's end is not looked at
    (the framework's parser ignores it too). */
bool isPlainXml (const juce::String& text, const Limits& limits);

/** The framework's parse of the text, made valid UTF-8, when it passes isPlainJson; a void value otherwise.
    The framework files each member of an object by a search through the members before it: keep
    maxBytes small (an update feed's 64 KB read in under 10 ms). */
juce::var parseJson (const juce::String& text, const Limits& limits);

/** One element as readXml reads it, in storage of its own. The framework files every attribute
    name of its elements, and every type and property name of its value trees, in one table per
    process that only grows and gets slower with each new name; names read here go nowhere else.
    Text and CDATA are children without a tag. */
struct Element
{
    struct Attribute
    {
        juce::String name, value;
    };

    juce::String tag;                   ///< empty for text
    juce::String text;                  ///< the text of a text child
    std::vector<Attribute> attributes;  ///< in document order, each name once
    std::vector<Element> children;

    bool isText() const noexcept { return tag.isEmpty(); }

    /** The value of the attribute of that name, or nullptr. */
    const juce::String* attribute (juce::StringRef name) const noexcept;
};

/** The text, made valid UTF-8, as the framework's parser reads it, when it passes isPlainXml and names
    no attribute of an element twice; nothing otherwise. Built in time linear in the text (the
    framework's own parser takes time growing with the square of the references in one value, and its
    elements with the square of their attributes). */
std::unique_ptr<Element> readXml (const juce::String& text, const Limits& limits);

/** readXml's tree as the framework's elements. */
std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, const Limits& limits);
} // namespace orvu::markup
