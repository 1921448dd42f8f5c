#include "presets/PresetFile.h"
#include "core/FormatLimits.h"
#include "core/NumberText.h"

#include "core/Parameters.h"
#include "services/FileAccess.h"
#include "core/SafeMarkup.h"

#include <limits>

namespace trelm::presets
{
namespace
{
const juce::String rootTag { "TRELMPRESET" };
const juce::String nameKey { "presetName" };
const juce::String categoryKey { "presetCategory" };
const juce::String tagsKey { "presetTags" };
const juce::String descriptionKey { "presetDescription" };
const juce::String defaultCategory { "User" };

juce::String trimmedCategory (const juce::String& category)
{
    const auto trimmed = category.trim();
    return trimmed.isEmpty() ? defaultCategory : trimmed;
}

const orvu::markup::Limits readLimits { limits::presetFileBytes, limits::presetDepth, limits::presetAttributes };

// A text field as read: cut to its bound. The reader reports nothing (it also lists presets).
juce::String bounded (const juce::String& text, int maxChars)
{
    return text.length() <= maxChars ? text : text.substring (0, maxChars);
}

// The tags in order while they fit the bound when joined as the writer joins them.
juce::StringArray boundedTags (const juce::StringArray& tags)
{
    juce::StringArray kept;
    int length = 0;
    for (const auto& tag : tags)
    {
        length += (kept.isEmpty() ? 0 : 2) + tag.length();
        if (length > limits::presetTagsChars)
            break;
        kept.add (tag);
    }
    return kept;
}

// Whether every field is within the bound the reader keeps (and so would read back as written).
bool withinBounds (const Preset& preset)
{
    if (preset.name.trim().length() > limits::nameChars
        || trimmedCategory (preset.info.category).length() > limits::presetCategoryChars
        || preset.info.tags.joinIntoString (", ").length() > limits::presetTagsChars
        || preset.info.description.trim().length() > limits::presetDescriptionChars)
        return false;

    int values = 0;
    const auto fits = [&values] (const juce::String& id)
    {
        return isNonPresetParam (id) || isPresetMetaKey (id)
            || (++values <= limits::presetValues && id.length() <= limits::presetValueNameChars);
    };
    for (const auto& entry : preset.values)
        if (! fits (entry.name.toString()))
            return false;
    for (const auto& other : preset.otherValues)
        if (! fits (other.name))
            return false;
    return true;
}

bool isParameterId (const juce::String& name)
{
    return presetParamIds().contains (name) || nonPresetParamIds().contains (name);
}
} // namespace

std::optional<Preset> readPresetFile (const juce::File& file)
{
    // Only a regular file is opened (a FIFO or a device would block or never end), up to the cap.
    const auto data = orvu::files::readRegularFile (file, (juce::int64) limits::presetFileBytes);

    if (! data.has_value())
        return {};

    const auto text = juce::String::createStringFromData (data->getData(), (int) data->getSize());

    // A preset is one element; the limit leaves room for files other tools wrote. No document type
    // is ever needed, which keeps external and recursive entities away from the parser.
    const auto root = orvu::markup::readXml (text, readLimits);

    if (root == nullptr || ! root->tag.equalsIgnoreCase (rootTag))
        return {};

    const auto attribute = [&root] (const juce::String& key, const juce::String& otherwise = {})
    {
        const auto* value = root->attribute (key);
        return value != nullptr ? *value : otherwise;
    };

    Preset preset;
    preset.name = bounded (attribute (nameKey, file.getFileNameWithoutExtension()), limits::nameChars);
    preset.info.category = trimmedCategory (bounded (attribute (categoryKey, defaultCategory).trim(), limits::presetCategoryChars));
    preset.info.tags = boundedTags (parseTags (attribute (tagsKey)));
    preset.info.description = bounded (attribute (descriptionKey).trim(), limits::presetDescriptionChars).trim();

    for (const auto& [name, text] : root->attributes)
    {
        if (isPresetMetaKey (name))
            continue;

        // The framework's readers take a "base64:" name with a value they can decode as binary data:
        // such an attribute is no number.
        if (juce::MemoryBlock binary; name.startsWith ("base64:") && binary.fromBase64Encoding (text))
            continue;

        const auto value = text.trim();

        if (! isNumberText (value))
            continue;

        // Values of other names are kept and written again, so they are bounded like the rest.
        if (name.length() > limits::presetValueNameChars || preset.values.size() + (int) preset.otherValues.size() >= limits::presetValues)
            continue;

        if (isParameterId (name))
            preset.values.set (name, numberFromText (value));
        else
            preset.otherValues.push_back ({ name, numberFromText (value), preset.values.size() });
    }

    return preset;
}

bool writePresetFile (const juce::File& file, const Preset& preset)
{
    if (! withinBounds (preset))
        return false;

    juce::XmlElement xml (rootTag);

    // Other names go back where they were read, among the values.
    auto other = preset.otherValues.begin();
    const auto addOthersUpTo = [&] (int position)
    {
        for (; other != preset.otherValues.end() && other->position <= position; ++other)
            if (! isNonPresetParam (other->name) && ! isPresetMetaKey (other->name))
                xml.setAttribute (other->name, other->value);
    };

    int position = 0;
    for (const auto& entry : preset.values)
    {
        addOthersUpTo (position++);
        const auto id = entry.name.toString();

        if (isNonPresetParam (id) || isPresetMetaKey (id))
            continue;

        xml.setAttribute (entry.name, static_cast<double> (entry.value));
    }
    addOthersUpTo (std::numeric_limits<int>::max());

    xml.setAttribute (nameKey, preset.name.trim());
    xml.setAttribute (categoryKey, trimmedCategory (preset.info.category));
    xml.setAttribute (tagsKey, preset.info.tags.joinIntoString (", "));
    xml.setAttribute (descriptionKey, preset.info.description.trim());

    juce::MemoryOutputStream text;
    xml.writeTo (text, {});

    // A file the reader would refuse is never written: it would replace a preset that reads.
    if (text.getDataSize() > limits::presetFileBytes || ! orvu::markup::isPlainXml (text.toUTF8(), readLimits))
        return false;

    // Checked on disk before it replaces the previous preset: a full disk must not leave half a file.
    return orvu::files::replaceChecked (file, text.getData(), text.getDataSize());
}

juce::StringArray parseTags (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text, ",;", "\"");

    juce::StringArray tags;

    for (const auto& token : tokens)
    {
        auto tag = token.trim();

        while (tag.startsWithChar ('#'))
            tag = tag.substring (1);

        tag = tag.trim().toLowerCase();

        if (tag.isNotEmpty() && ! tags.contains (tag))
            tags.add (tag);
    }

    return tags;
}

juce::String sanitisePresetName (const juce::String& name)
{
    static const juce::StringArray reservedNames { "CON",  "PRN",  "AUX",  "NUL",
                                                   "COM1", "COM2", "COM3", "COM4", "COM5",
                                                   "COM6", "COM7", "COM8", "COM9",
                                                   "LPT1", "LPT2", "LPT3", "LPT4", "LPT5",
                                                   "LPT6", "LPT7", "LPT8", "LPT9" };

    // Control characters would break the line-joined preset lists and make odd file names.
    juce::String printable;

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c >= 32 && c != 127)
            printable += c;
    }

    auto result = juce::File::createLegalFileName (printable.trim()).trim();

    while (result.endsWithChar ('.'))
        result = result.dropLastCharacters (1).trimEnd();

    if (reservedNames.contains (result, true))
        return {};

    return result;
}

bool isPresetMetaKey (const juce::String& attributeName)
{
    return attributeName == nameKey || attributeName == categoryKey
        || attributeName == tagsKey || attributeName == descriptionKey;
}

const juce::StringArray& nonPresetParamIds()
{
    static const juce::StringArray ids { "meterSrc", "bypass", "os", "osOffline",
                                         "scExt", "scListen", "delta", "tolerance" };
    return ids;
}

bool isNonPresetParam (const juce::String& parameterId)
{
    return nonPresetParamIds().contains (parameterId);
}

const juce::StringArray& presetParamIds()
{
    static const juce::StringArray ids = []
    {
        juce::StringArray result;

        for (int set = 0; set < 2; ++set)
            for (const auto* suffix : trelm::setParamSuffixes)
                result.add (trelm::setParamId (set, suffix));

        result.addArray (juce::StringArray { "stereo", "driveLock", "ceiling", "relSync" });
        return result;
    }();

    return ids;
}

bool isPresetParam (const juce::AudioProcessorParameter& parameter)
{
    const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&parameter);
    return ranged != nullptr && ! isNonPresetParam (ranged->getParameterID());
}

} // namespace trelm::presets
