#pragma once

#include <juce_core/juce_core.h>

namespace trelm::ui
{

// Plain arithmetic of the front panel: which picture density, which frame, which parameter set and
// how far a drag or a wheel notch moves a value. No components, so tables test it directly.

/** Picture density for an approximate scale factor: "1x" up to 1.01, "2x" up to 2.01, else "3x". */
juce::String scaleSuffixForScale (float scale);

/** The eleven per-set control names: each is a parameter of set 1 with "a" in front, of set 2 with "b". */
inline constexpr const char* perSetControlIds[] = { "InHigh", "Input", "Output", "Thd", "Mode", "Attack",
                                                    "Release", "ScHpf", "Mix", "ScBell", "ScLpf" };

/** One of the per-set control names ("Input", "ScHpf", ...): exact match. */
bool isPerSetId (const juce::String& id);

/** The set the panel shows: the edit set (0 or 1) unless the stereo choice is Link (0). */
int shownSetFor (int stereoChoice, int editSet) noexcept;

/** The parameter id behind a control id in the given set: per-set names get "a" or "b" in front,
    "edit" has none (empty), any other id is itself a parameter id. */
juce::String controlParamId (const juce::String& controlId, int set);

/** Filmstrip frame of a knob: the normalised value over frames - 1 steps, nearest with halves to even. */
int knobFrame (float normalised, int frames) noexcept;

/** Frame of a two-position part: 1 at 0.5 and above. */
int toggleFrame (float normalised) noexcept;

/** Value after a vertical drag of dy units from the press (down positive): 200 units cover the range,
    1000 with fine on. Clamped to 0..1. */
float dragValue (float startValue, int dy, bool fine) noexcept;

/** Size of one wheel notch: one step for parameters of 2 to 63 steps, else 0.02 (0.004 fine). */
float wheelStep (int numSteps, bool fine) noexcept;

/** Value after a wheel movement a (positive = up); a zero movement leaves it. Clamped to 0..1. */
float wheelValue (float value, float a, int numSteps, bool fine) noexcept;

/** Next meter source as a normalised value: GR -> In -> Out -> GR for three choices. */
float nextMeterSource (float normalised, int numSteps) noexcept;

/** Label beside the set switch for a stereo choice and shown set; empty under Link. */
juce::String setLabel (int stereoChoice, int shownSet);

/** Alpha (0..255) of the pulsing MIDI-learn outline at a millisecond clock time. */
int learnOutlineAlpha (float milliseconds) noexcept;

/** Text under the meter needle: LEARN's status while it runs, else "GR", "IN" or "OUT". */
juce::String meterLabel (int learnState, int meterSource);

} // namespace trelm::ui
