/*
 * Maps control state to numbers and strings for the panel: picture density for a scale, parameter
 * ids per set, filmstrip frames, drag and wheel values, meter source cycling, labels, and the
 * learn outline's pulse. The functions are free of state and call only one another and the
 * standard library.
 */
#include "editor/PanelMath.h"

#include <cmath>

namespace trelm::ui
{

juce::String scaleSuffixForScale (float scale)
{
    // Small margins over 1 and 2 keep a scale just above a whole number on the smaller density.
    if (scale <= 1.01f)
        return "1x";
    if (scale <= 2.01f)
        return "2x";
    return "3x";
}

bool isPerSetId (const juce::String& id)
{
    for (auto* name : perSetControlIds)
        if (id == name)
            return true;
    return false;
}

int shownSetFor (int stereoChoice, int editSet) noexcept
{
    // Set 1 shows only when the stereo choice is not Link and editing set 1; any other edit value
    // shows set 0.
    return stereoChoice != 0 && editSet == 1 ? 1 : 0;
}

juce::String controlParamId (const juce::String& controlId, int set)
{
    if (controlId == "edit")
        return {};
    // For example "Input" in set 1 gives "bInput", and in set 0 gives "aInput".
    if (isPerSetId (controlId))
        return (set == 1 ? "b" : "a") + controlId;
    return controlId;
}

int knobFrame (float normalised, int frames) noexcept
{
    const int last = std::max (frames - 1, 0);
    // nearbyint follows the default rounding mode: halves go to the even neighbour.
    const double k = std::nearbyint ((double) normalised * (double) last);
    // Also catches NaN, whose comparisons are all false.
    if (! (k > 0.0))
        return 0;
    return k >= last ? last : (int) k;
}

int toggleFrame (float normalised) noexcept
{
    return normalised >= 0.5f ? 1 : 0;
}

float dragValue (float startValue, int dy, bool fine) noexcept
{
    // Drag up is negative dy: a drag of −100 adds 0.5, or 0.1 with fine.
    const float delta = (float) -dy / (fine ? 1000.0f : 200.0f);
    return juce::jlimit (0.0f, 1.0f, startValue + delta);
}

float wheelStep (int numSteps, bool fine) noexcept
{
    // A three-step parameter moves 0.5 per notch; outside 2 to 63 steps the fixed sizes apply.
    if (numSteps >= 2 && numSteps <= 63)
        return 1.0f / (float) (numSteps - 1);
    return fine ? 0.004f : 0.02f;
}

float wheelValue (float value, float a, int numSteps, bool fine) noexcept
{
    if (a == 0.0f)
        return value;
    const float step = wheelStep (numSteps, fine);
    return juce::jlimit (0.0f, 1.0f, a > 0.0f ? value + step : value - step);
}

float nextMeterSource (float normalised, int numSteps) noexcept
{
    const int e = std::max (numSteps, 2);
    // With 3 steps, 0.5 is index 1 and goes to 1.0; 1.0 is index 2 and wraps to 0.
    const int i = (int) std::nearbyint (normalised * (float) (e - 1));
    return (float) ((i + 1) % e) / (float) (e - 1);
}

juce::String setLabel (int stereoChoice, int shownSet)
{
    const bool second = shownSet == 1;
    switch (stereoChoice)
    {
        case 1: return second ? "RIGHT" : "LEFT";
        case 2: return second ? "SIDE" : "MID";
        case 3: return second ? "STAGE 2" : "STAGE 1";
        default: return {};
    }
}

int learnOutlineAlpha (float milliseconds) noexcept
{
    // Swings between 0.1 and 1.0 once about every 785 ms.
    const float a = 0.55f + 0.45f * std::sin (0.008f * milliseconds);
    return a <= 0.0f ? 0 : (a >= 1.0f ? 255 : juce::roundToInt (a * 255.0f));
}

juce::String meterLabel (int learnState, int meterSource)
{
    if (learnState == 1 || learnState == 2)
        return "LEARN: LISTENING";
    if (learnState >= 3 && learnState <= 5)
        return "LEARN: MATCHING LEVEL";
    // Out-of-range sources are clamped, so a negative one reads "GR".
    switch (juce::jlimit (0, 2, meterSource))
    {
        case 1: return "IN";
        case 2: return "OUT";
        default: return "GR";
    }
}

} // namespace trelm::ui
