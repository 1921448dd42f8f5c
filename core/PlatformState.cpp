// The host state blob: every parameter, the preset identity, the UI scale, the processor's own
// properties and the MIDI learn map, as the framework's binary XML; restored leniently.
#include "core/Platform.h"

#include "presets/FactoryPresets.h"
#include "presets/NumberText.h"

#include <cmath>
#include <limits>

namespace trelm
{
namespace
{
const juce::Identifier idKey { "id" };
const juce::Identifier valueKey { "value" };

// A parameter id's first child of any type: the one the state counts for.
int firstChildWithId (const juce::ValueTree& tree, const juce::String& id)
{
    for (int i = 0; i < tree.getNumChildren(); ++i)
        if (tree.getChild (i).getProperty (idKey).toString() == id)
            return i;
    return -1;
}

// The framework's number parser overflows on a long exponent: such texts are replaced by their value
// first, so every later reading of the tree (ours and the framework's) sees a plain number.
void defuseNumbers (juce::ValueTree tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto key = tree.getPropertyName (i);
        const auto& v = tree.getProperty (key);
        if (v.isString() && presets::hasOverlongExponent (v.toString()))
            tree.setProperty (key, presets::numberFromText (v.toString()), nullptr);
    }
    for (auto child : tree)
        defuseNumbers (child);
}
} // namespace

void Platform::getState (juce::MemoryBlock& destination)
{
    juce::ValueTree restored;
    {
        // Shared, not copied: the stored tree is only ever replaced whole, never changed.
        const juce::ScopedLock sl (lock);
        restored = lastRestoredState;
    }
    const auto identity = currentIdentity();

    juce::ValueTree tree (stateType);
    tree.setProperty ("stateVersion", 1, nullptr);
    tree.setProperty ("presetName", identity.name, nullptr);
    tree.setProperty ("presetBank", presetKindName (identity.kind), nullptr);
    if (const float scale = uiScale.load(); scale > 0.0f)
        tree.setProperty ("uiSize", (double) scale, nullptr);
    if (saveHook)
        saveHook (tree);

    juce::StringArray written;
    forEachRanged ([&] (juce::RangedAudioParameter& parameter)
    {
        const auto id = parameter.getParameterID();
        written.add (id);
        const float norm = parameter.getValue();

        juce::ValueTree child ("PARAM");
        child.setProperty (idKey, id, nullptr);

        const auto previous = restored.getChildWithProperty (idKey, id);
        const bool unchanged = previous.hasProperty (valueKey)
                            && std::abs (parameter.convertTo0to1 ((float) (double) previous.getProperty (valueKey)) - norm)
                                   <= 1.0e-6f;
        if (unchanged)
            child.setProperty (valueKey, previous.getProperty (valueKey), nullptr); // the text as it was read
        else
            child.setProperty (valueKey, (double) parameter.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, norm)), nullptr);

        tree.appendChild (child, nullptr);
    });

    // Entries of parameters this version does not know survive a save.
    for (const auto& child : restored)
        if (child.hasType ("PARAM") && ! written.contains (child.getProperty (idKey).toString()))
            tree.appendChild (child.createCopy(), nullptr);

    tree.appendChild (midiMap.toValueTree(), nullptr);

    destination.reset();
    if (auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

void Platform::setState (const void* data, int sizeInBytes)
{
    cancelPendingUpdate();
    pendingProgram.store (-1);

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;
    if (tree.getType() != stateType) // a tag in another case: the parameter tree needs its own type
    {
        juce::ValueTree renamed (stateType);
        renamed.copyPropertiesAndChildrenFrom (tree, nullptr);
        tree = renamed;
    }
    defuseNumbers (tree);

    const auto name = tree.getProperty ("presetName", "Default").toString();
    const auto kind = parsePresetKind (tree.getProperty ("presetBank").toString());

    const juce::var* scaleValue = tree.getPropertyPointer ("uiSize");
    if (scaleValue == nullptr)
        scaleValue = tree.getPropertyPointer ("uiScale");
    if (scaleValue != nullptr)
        if (const auto scale = (double) *scaleValue; std::isfinite (scale) && scale > 0.0)
            setUiScale ((float) scale);

    if (loadHook)
        loadHook (tree);

    const auto midi = tree.getChildWithName ("MIDI");
    midiMap.fromValueTree (midi);
    tree.removeChild (midi, nullptr);

    for (const auto* key : { "stateVersion", "presetName", "presetBank", "uiSize", "uiScale", "version" })
        tree.removeProperty (key, nullptr);
    for (const auto& key : extraStateKeys)
        tree.removeProperty (key, nullptr);

    forEachRanged ([&tree] (juce::RangedAudioParameter& parameter)
    {
        const auto id = parameter.getParameterID();
        const int first = firstChildWithId (tree, id);
        if (first < 0)
            return;

        // The framework applies every child carrying the id, the last one winning: only the first may
        // stay, so a later damaged or crafted copy cannot bypass the checks below.
        for (int i = tree.getNumChildren(); --i > first;)
            if (tree.getChild (i).getProperty (idKey).toString() == id)
                tree.removeChild (i, nullptr);

        auto child = tree.getChild (first);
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

    {
        const juce::ScopedLock sl (lock);
        queue.clear();
        slots = {};
        lastRestoredState = tree.createCopy();
    }

    // The framework gives a parameter without a child its default: one that the state does not
    // mention keeps its current value instead.
    forEachRanged ([&tree] (juce::RangedAudioParameter& parameter)
    {
        if (firstChildWithId (tree, parameter.getParameterID()) >= 0)
            return;
        juce::ValueTree child ("PARAM");
        child.setProperty (idKey, parameter.getParameterID(), nullptr);
        child.setProperty (valueKey, (double) parameter.convertFrom0to1 (parameter.getValue()), nullptr);
        tree.appendChild (child, nullptr);
    });

    apvts.replaceState (tree);

    forEachRanged ([this] (juce::RangedAudioParameter& parameter)
    {
        const auto child = apvts.state.getChildWithProperty (idKey, parameter.getParameterID());
        float target = parameter.getValue();
        if (child.hasProperty (valueKey))
            target = parameter.convertTo0to1 ((float) (double) child.getProperty (valueKey));
        if (! std::isfinite (target) || target < 0.0f || target > 1.0f)
            target = parameter.getDefaultValue(); // never leave a parameter outside its range
        if (std::abs (target - parameter.getValue()) > 1.0e-6f || ! std::isfinite (parameter.getValue()))
            parameter.setValueNotifyingHost (target);
    });

    {
        const juce::ScopedLock sl (lock);
        current = { name, kind, 0 };
    }
    programIndex.store (kind == PresetKind::factory ? std::max (0, presets::indexOfFactoryPreset (name)) : 0);
    broadcaster.sendChangeMessage();

    if (onMessageThread())
    {
        apvts.copyState();
        undoManager.clearUndoHistory();
        if (fading)
            releaseFade();
    }

    notifyProgramChanged();
}

} // namespace trelm
