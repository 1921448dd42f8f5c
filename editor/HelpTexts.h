#pragma once

#include <juce_core/juce_core.h>

class TrelmProcessor;

namespace trelm::ui
{

/** Help text of a parameter id or of "edit": "TITLE · description". Per-set ids ("aMix", "bInput")
    get "SET 1 " or "SET 2 " in front; ids without an entry give an empty text. Safe on any thread. */
juce::String helpText (const juce::String& id);

/** The parameter's current value text, "?" when the processor has no parameter of that id.
    Message thread. */
juce::String valueTextOr (TrelmProcessor& processor, const juce::String& parameterId);

} // namespace trelm::ui
