#include "core/TrelmProcessor.h"

// The framework's creation entry: every format wrapper makes its processor here.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TrelmProcessor();
}
