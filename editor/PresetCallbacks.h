#pragma once

#include "kit/PresetBrowserModel.h"

class TrelmProcessor;

namespace trelm::ui
{
/** The preset browser's record filled with the product: the catalogue, the factory categories and
    Quick Start, the mode chips, and the favourites, recent and hidden lists of the settings file.
    The editor adds its own members (load, editMeta, saveAs, close, keep-open) before handing it over.
    The members hold a reference to the processor, which outlives every browser. Message thread.
*/
orvu::PresetBrowserModel::Callbacks presetCallbacks (TrelmProcessor& processor);

/** Chip colours by mode tag: "GENTLE", "COMP 1", "COMP 2", "THD"; anything else gets the "LIMIT" red. */
orvu::PresetBrowserModel::ChipLook chipLookFor (const juce::String& chip);
} // namespace trelm::ui
