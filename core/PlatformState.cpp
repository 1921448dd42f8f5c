// The host state blob: every parameter, the preset identity, the UI scale, the processor's own
// properties and the MIDI learn map, as the framework's binary XML; restored leniently.
#include "core/Platform.h"

#include "core/FormatLimits.h"
#include "core/NumberText.h"
#include "core/SafeMarkup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace trelm
{
namespace
{
const juce::Identifier idKey { "id" };
const juce::Identifier valueKey { "value" };
const juce::String paramType { "PARAM" };
const juce::String midiType { "MIDI" };
const juce::String ccType { "CC" };

// The framework's number parser overflows on a long exponent: such texts are replaced by their value,
// so every later reading (ours and the framework's) sees a plain number.
juce::var defused (const juce::String& text)
{
    return presets::hasOverlongExponent (text) ? juce::var (presets::numberFromText (text)) : juce::var (text);
}

// A parameter's value text is written back as it was read while the value is unchanged, and the
// state's writer allows for texts up to a bound: a longer one is kept as its number.
juce::var valueText (const juce::String& text)
{
    return text.length() > limits::stateNumberTextChars ? juce::var (presets::numberFromText (text)) : defused (text);
}

// The framework's XML writer's escaping of an attribute value: its legal ASCII characters as they
// are, the four named ones, everything else (line breaks, other controls, any non-ASCII) by number.
void writeEscaped (juce::MemoryOutputStream& out, const juce::String& text)
{
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        const auto c = (juce::uint32) t.getAndAdvance();
        const bool legal = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                        || (c < 128 && std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", (int) c) != nullptr);
        if (legal)
            out.writeByte ((char) c);
        else if (c == '&')
            out << "&amp;";
        else if (c == '"')
            out << "&quot;";
        else if (c == '>')
            out << "&gt;";
        else if (c == '<')
            out << "&lt;";
        else
            out << "&#" << (int) c << ';';
    }
}

// An entry of an unknown parameter written as the framework writes a state's element (on one line),
// its attributes the texts they were, text content left out; false when its decoded text is longer
// than the bound. It is kept as this text alone: its names would otherwise go into the framework's
// process-wide name pool, which only grows and makes every later read slower. The nesting is
// bounded by the markup gate's depth.
bool writeUnknownEntry (const orvu::markup::Element& element, int& charsLeft, juce::MemoryOutputStream& out)
{
    charsLeft -= element.tag.length();
    if (charsLeft < 0)
        return false;

    out << '<' << element.tag;
    for (const auto& attribute : element.attributes)
    {
        charsLeft -= attribute.name.length() + attribute.value.length();
        if (charsLeft < 0)
            return false;
        out << ' ' << attribute.name << "=\"";
        writeEscaped (out, attribute.value);
        out << '"';
    }

    bool open = false;
    for (const auto& child : element.children)
    {
        if (child.isText())
            continue;
        if (! std::exchange (open, true))
            out << '>';
        if (! writeUnknownEntry (child, charsLeft, out))
            return false;
    }
    if (open)
        out << "</" << element.tag << '>';
    else
        out << "/>";
    return true;
}

// The XML of the framework's binary form, read as its own reader would but through the markup gate:
// its parser recurses per level and expands document-type entities without end.
std::unique_ptr<orvu::markup::Element> parseStateXml (const void* data, int sizeInBytes, const ProcessorLinks& links)
{
    constexpr juce::uint32 magic = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return {};

    const auto numBytes = std::min (sizeInBytes - 8, length);
    if ((size_t) numBytes > limits::stateBytes)
    {
        links.log ("Host state of " + juce::String (numBytes) + " bytes not restored: more than a state may hold");
        return {};
    }

    const auto text = juce::String::fromUTF8 (static_cast<const char*> (data) + 8, numBytes);
    auto xml = orvu::markup::readXml (text, { limits::stateBytes, limits::stateDepth });
    if (xml == nullptr)
        links.log ("Host state not restored: damaged, too deeply nested or with a document type");
    return xml;
}

// What a parameter reads after setValue (v): the framework's switches keep the value given, its
// other ranged parameters the value snapped to their range.
float valueAfterSet (const juce::RangedAudioParameter& parameter, float v)
{
    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return v;
    return parameter.convertTo0to1 (parameter.convertFrom0to1 (v));
}

struct StateRead
{
    juce::ValueTree tree; // bookkeeping properties, PARAM children of known parameters
    juce::ValueTree midi; // invalid when the state has none
    juce::String unknownEntries; // as written, one after the other
    int droppedEntries = 0;
    int droppedAssignments = 0;
};

// What the state format carries, read in one pass over the element: the properties the Platform and
// its hooks read, each parameter's first child (of any type: the framework finds children by id
// alone), entries of unknown parameters within the limits, and the first MIDI element's assignments.
// Everything else is never read nor written back. Only names the plug-in knows go into the trees.
StateRead readState (const orvu::markup::Element& xml, const juce::Identifier& type, const juce::StringArray& parameterIds,
                     const juce::StringArray& propertyKeys)
{
    StateRead read;
    read.tree = juce::ValueTree (type);

    for (const auto& key : propertyKeys)
        if (const auto* value = xml.attribute (key))
            read.tree.setProperty (key, defused (*value), nullptr);

    juce::StringArray seen;
    int unknownEntries = 0;
    const orvu::markup::Element* midi = nullptr;
    juce::MemoryOutputStream kept, unknownEntry;

    for (const auto& child : xml.children)
    {
        if (child.isText())
            continue;

        if (midi == nullptr && child.tag == midiType)
        {
            midi = &child;
            continue;
        }

        const auto* idText = child.attribute (idKey);
        const auto id = idText != nullptr ? *idText : juce::String();

        if (parameterIds.contains (id))
        {
            // Only the first may stay: the framework applies every child carrying the id, the last one
            // winning, so a later damaged or crafted copy would bypass the checks of setState.
            if (seen.contains (id))
                continue;
            seen.add (id);
            juce::ValueTree entry (paramType);
            entry.setProperty (idKey, id, nullptr);
            if (const auto* value = child.attribute (valueKey))
                entry.setProperty (valueKey, valueText (*value), nullptr);
            read.tree.appendChild (entry, nullptr);
        }
        else if (child.tag == paramType)
        {
            // Entries of parameters this version does not know survive a save, within bounds: they are
            // copied with every later save, so together they must leave room for the rest of a state.
            int charsLeft = limits::stateUnknownEntryChars;
            unknownEntry.reset();
            const bool fits = unknownEntries < limits::stateUnknownEntries && writeUnknownEntry (child, charsLeft, unknownEntry)
                           && kept.getDataSize() + unknownEntry.getDataSize() <= limits::stateUnknownWrittenBytes;
            if (fits)
            {
                kept.write (unknownEntry.getData(), unknownEntry.getDataSize());
                ++unknownEntries;
            }
            else
            {
                ++read.droppedEntries;
            }
        }
    }
    read.unknownEntries = kept.toUTF8();

    if (midi != nullptr)
    {
        read.midi = juce::ValueTree (midiType);
        for (const auto& child : midi->children)
        {
            if (child.isText())
                continue;
            if (read.midi.getNumChildren() >= limits::stateMidiEntries)
            {
                ++read.droppedAssignments;
                continue;
            }
            // Read by their properties alone, whatever their tags.
            juce::ValueTree entry (ccType);
            for (const auto* key : { "cc", "param" })
                if (const auto* value = child.attribute (key))
                    entry.setProperty (key, defused (*value), nullptr);
            read.midi.appendChild (entry, nullptr);
        }
    }

    return read;
}
} // namespace

void Platform::getState (juce::MemoryBlock& destination)
{
    // One copy under the guard, the writing after it. While a change runs the state is the one
    // from before it, so a save never holds one preset's name with another's values.
    juce::ValueTree restored;
    juce::String unknownEntries;
    Values values;
    {
        // Shared, not copied: the stored tree and text are only ever replaced whole, never changed.
        const GuardScope sl (lock);
        restored = lastRestoredState;
        unknownEntries = restoredUnknownEntries;
        values = changing ? changeSnapshot : liveValues();
    }
    const auto& identity = values.identity;

    juce::ValueTree tree (stateType);
    tree.setProperty ("stateVersion", 1, nullptr);
    tree.setProperty ("presetName", identity.name, nullptr);
    tree.setProperty ("presetBank", presetKindName (identity.kind), nullptr);
    if (const float scale = uiScale.load(); scale > 0.0f)
        tree.setProperty ("uiSize", (double) scale, nullptr);
    if (saveHook)
        saveHook (tree);

    size_t index = 0;
    forEachRanged ([&] (juce::RangedAudioParameter& parameter)
    {
        const auto id = parameter.getParameterID();
        const float norm = values.values[index++];

        juce::ValueTree child ("PARAM");
        child.setProperty (idKey, id, nullptr);

        // The restored text is written back as it was read, when it is a plain number for the current
        // value: a damaged text (an invalid UTF-8 byte inside the digits) could read as another number.
        const auto previous = restored.getChildWithProperty (idKey, id);
        const auto& previousValue = previous.getProperty (valueKey);
        const bool unchanged = previous.hasProperty (valueKey)
                            && presets::isNumberText (previousValue.toString())
                            && std::abs (parameter.convertTo0to1 ((float) (double) previousValue) - norm) <= 1.0e-6f;
        if (unchanged)
            child.setProperty (valueKey, previous.getProperty (valueKey), nullptr); // the text as it was read
        else
            child.setProperty (valueKey, (double) parameter.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, norm)), nullptr);

        tree.appendChild (child, nullptr);
    });

    const auto midi = midiMap.toValueTree();
    tree.appendChild (midi, nullptr);

    destination.reset();
    const auto xml = tree.createXml();
    if (xml == nullptr)
        return;
    if (unknownEntries.isEmpty())
    {
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
        return;
    }

    // Entries of parameters this version does not know survive a save: their text goes in as it was
    // kept, after the parameters and before the MIDI element, in the framework's binary form.
    const auto singleLine = juce::XmlElement::TextFormat().singleLine();
    const auto text = xml->toString (singleLine);
    const auto tail = midi.createXml()->toString (singleLine.withoutHeader()) + "</" + xml->getTagName() + ">";
    jassert (text.endsWith (tail));
    const auto head = text.dropLastCharacters (tail.length());

    {
        juce::MemoryOutputStream out (destination, false);
        out.writeInt (0x21324356);
        out.writeInt (0);
        out << head << unknownEntries << tail;
        out.writeByte (0);
    }
    static_cast<juce::uint32*> (destination.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) destination.getSize() - 9);
}

void Platform::setState (const void* data, int sizeInBytes)
{
    // Read and checked outside the guard; under it only the values are stored, silently, with the
    // identity; the host and the other listeners hear of them after it.
    cancelPendingUpdate();
    pendingProgram.store (-1);

    const auto xml = parseStateXml (data, sizeInBytes, links);
    if (xml == nullptr || ! xml->tag.equalsIgnoreCase (stateType.toString()))
        return;

    juce::StringArray parameterIds;
    forEachRanged ([&parameterIds] (juce::RangedAudioParameter& parameter) { parameterIds.add (parameter.getParameterID()); });
    const juce::StringArray bookkeeping { "stateVersion", "presetName", "presetBank", "uiSize", "uiScale", "version" };
    juce::StringArray propertyKeys (bookkeeping);
    propertyKeys.addArray (extraStateKeys);

    auto read = readState (*xml, stateType, parameterIds, propertyKeys);
    if (read.droppedEntries > 0)
        links.log ("Host state: " + juce::String (read.droppedEntries) + " entries of unknown parameters dropped (at most "
                   + juce::String (limits::stateUnknownEntries) + " of up to " + juce::String (limits::stateUnknownEntryChars)
                   + " characters are kept, " + juce::String ((juce::int64) limits::stateUnknownWrittenBytes) + " bytes in all)");
    if (read.droppedAssignments > 0)
        links.log ("Host state: " + juce::String (read.droppedAssignments) + " MIDI assignments dropped (at most "
                   + juce::String (limits::stateMidiEntries) + " are read)");
    auto& tree = read.tree;

    auto name = tree.getProperty ("presetName", "Default").toString();
    if (name.length() > limits::nameChars)
    {
        links.log ("Host state: preset name of " + juce::String (name.length()) + " characters cut to "
                   + juce::String (limits::nameChars));
        name = name.substring (0, limits::nameChars);
    }
    const auto kind = parsePresetKind (tree.getProperty ("presetBank").toString());

    const juce::var* scaleValue = tree.getPropertyPointer ("uiSize");
    if (scaleValue == nullptr)
        scaleValue = tree.getPropertyPointer ("uiScale");
    if (scaleValue != nullptr)
        if (const auto scale = (double) *scaleValue; std::isfinite (scale) && scale > 0.0)
            setUiScale ((float) scale);

    if (loadHook)
        loadHook (tree);

    midiMap.fromValueTree (read.midi);

    for (const auto& key : propertyKeys)
        tree.removeProperty (key, nullptr);

    forEachRanged ([&tree] (juce::RangedAudioParameter& parameter)
    {
        auto child = tree.getChildWithProperty (idKey, parameter.getParameterID());
        if (! child.hasProperty (valueKey))
            return;

        const auto v = (double) child.getProperty (valueKey);
        const auto& range = parameter.getNormalisableRange();
        // Beyond the float range counts as infinite (and the conversion itself would be undefined).
        if (! std::isfinite (v) || std::abs (v) > (double) std::numeric_limits<float>::max())
            child.removeProperty (valueKey, nullptr); // the parameter takes its default
        else if ((float) v < range.start)
            child.setProperty (valueKey, (double) range.start, nullptr);
        else if ((float) v > range.end)
            child.setProperty (valueKey, (double) range.end, nullptr);
    });

    // Each parameter's target: the state's value, its default when the entry has no value, and the
    // current value when the state does not mention it.
    std::vector<std::optional<float>> targets;
    targets.reserve (rangedParameters.size());
    forEachRanged ([&tree, &targets] (juce::RangedAudioParameter& parameter)
    {
        const auto child = tree.getChildWithProperty (idKey, parameter.getParameterID());
        if (! child.isValid())
            targets.emplace_back();
        else if (child.hasProperty (valueKey))
            targets.emplace_back (parameter.convertTo0to1 ((float) (double) child.getProperty (valueKey)));
        else
            targets.emplace_back (parameter.getDefaultValue());
    });

    const int program = programOf (kind, name);

    std::vector<float> values;
    values.reserve (rangedParameters.size());
    for (size_t i = 0; i < rangedParameters.size(); ++i)
    {
        auto* parameter = rangedParameters[i];
        float target = targets[i].value_or (parameter->getValue());
        if (! std::isfinite (target) || target < 0.0f || target > 1.0f)
            target = parameter->getDefaultValue(); // never leave a parameter outside its range
        values.push_back (valueAfterSet (*parameter, target));
    }

    // What the restore replaces is freed after the guard.
    decltype (queue) droppedQueue;
    decltype (slots) droppedSlots;
    juce::ValueTree replacedState;
    juce::String replacedEntries;
    std::vector<int> changed;
    {
        const GuardScope sl (lock);
        std::swap (queue, droppedQueue);
        std::swap (slots, droppedSlots);
        replacedState = std::exchange (lastRestoredState, tree);
        replacedEntries = std::exchange (restoredUnknownEntries, read.unknownEntries);

        changed = storeSilently (values);
        current = { name, kind, 0 };
        programIndex.store (program);

        // The values as restored, not as read back: a change running meanwhile sets parameters
        // without the guard, and its end stores these again over whatever it set.
        restoredValues = { current, values };
        if (changing)
            changeSnapshot = restoredValues; // a save while the change runs sees the restore
        restoreGeneration.fetch_add (1);
    }

    announce (changed);
    broadcaster.sendChangeMessage();

    if (onMessageThread())
    {
        catchUpWithRestore(); // inside a change, its end does it
        if (fading && changeDepth == 0)
            releaseFade();
    }
    else
    {
        triggerAsyncUpdate(); // the message thread catches up
    }

    notifyProgramChanged();
}

} // namespace trelm
