#include "core/TrelmProcessor.h"
#include "plugin/StateStream.h"
#include "core/FormatLimits.h"

static_assert (trelm::maxStateStreamBytes >= trelm::limits::stateBytes + 9, "a state stream holds the whole blob");

// The framework's creation entry: every format wrapper makes its processor here.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TrelmProcessor();
}
