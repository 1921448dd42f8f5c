#pragma once

#include "kit/PresetBrowserModel.h"
#include "presets/PresetStore.h"

#include <functional>

class TrelmProcessor;

namespace trelm::ui
{
/** The preset browser's record filled with the product: the catalogue, the factory categories and
    Quick Start, the mode chips, and the favourites, recent and hidden lists of the settings file.
    The editor adds its own members (load, editMeta, saveAs, close, keep-open) before handing it over.
    The members hold a reference to the processor, which outlives every browser. A rename or delete
    that fails is told through notify (when set) with the text of refusalNotice or "The preset could
    not be deleted."; the browser itself says nothing. Message thread.
*/
orvu::PresetBrowserModel::Callbacks presetCallbacks (TrelmProcessor& processor,
                                                     std::function<void (const juce::String&)> notify = {});

/** The notice for a save or rename the store refused: a name no file can have, too long a name,
    another preset's name (name is the sanitised one) or, for writeFailed, writeFailedText. Empty
    for saved.
*/
juce::String refusalNotice (presets::SaveResult result, const juce::String& name, const juce::String& writeFailedText);

/** Chip colours by mode tag: "GENTLE", "COMP 1", "COMP 2", "THD"; anything else gets the "LIMIT" red. */
orvu::PresetBrowserModel::ChipLook chipLookFor (const juce::String& chip);
} // namespace trelm::ui
