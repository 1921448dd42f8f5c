/*
 * Per-tick needle arithmetic: readings are cleaned of non-finite values and turned into a target
 * angle. NeedleSpring then moves towards that angle in 1 ms steps over the tick's clamped time
 * step. Jitter and face fade are separate per-tick values that the caller passes in and keeps.
 */
#include "editor/VuMeter.h"

#include <cmath>

namespace trelm::ui
{

MeterReading cleanReading (MeterReading r) noexcept
{
    if (! std::isfinite (r.grDb))
        r.grDb = 0.0f;
    if (! std::isfinite (r.inDb))
        r.inDb = -100.0f;
    if (! std::isfinite (r.outDb))
        r.outDb = -100.0f;
    return r;
}

MeterReading readingWhileStopped() noexcept
{
    return { 0.0f, -100.0f, -100.0f };
}

float levelScalePosition (float db) noexcept
{
    const float top = std::pow (10.0f, 0.15f);
    // At -35 dB the power is 10^-1 = 0.1, giving 0, and at -12 dB it is 10^0.15 = top, giving 1.
    // At -15 dB the result is (1 - 0.1) / (top - 0.1), about 0.69.
    const float e = (std::pow (10.0f, (db - 3.0f + 18.0f) / 20.0f) - 0.1f) / (top - 0.1f);
    return juce::jlimit (0.0f, 1.0f, e);
}

float meterTargetAngle (const VuScale& s, int source, bool active, MeterReading r) noexcept
{
    if (source == 0)
    {
        // On the default scale, a 10 dB reduction gives 40 - 80 * 10 / 20 = 0 degrees.
        const float b = (! active || r.grDb < 0.0f) ? 0.0f : std::min (s.grMax, r.grDb);
        return s.grAngle0 + s.grAngleSpan * b / s.grMax;
    }
    if (! active)
        return s.angle0;
    return s.angle0 + s.angleSpan * levelScalePosition (source == 1 ? r.inDb : r.outDb);
}

float nextJitter (float jitter, float u, float inDb) noexcept
{
    const float level = juce::jlimit (0.0f, 1.0f, (inDb + 60.0f) / 60.0f);
    return 0.75f * jitter + (u - 0.5f) * 0.004f * level;
}

float tickStep (double nowSeconds, double lastSeconds) noexcept
{
    if (! (lastSeconds > 0.0))
        return 1.0f / 60.0f;
    return (float) juce::jlimit (0.0, 0.1, nowSeconds - lastSeconds);
}

int NeedleSpring::advance (float target, float dt) noexcept
{
    int steps = 0;
    if (! (dt > 0.0f))
        return steps;
    // elapsed is counted in single precision: 1/60 s gives 17 steps, 0.016 s 16, 0.1 s 100.
    for (float elapsed = 0.0f; elapsed < dt;)
    {
        elapsed += 0.001f;
        // Velocity is updated before position. Damping 32.4 is 0.81 of the critical 2 * sqrt(400)
        // = 40, so the needle overshoots slightly.
        velocity += ((target - position) * 400.0f - velocity * 32.4f) * 0.001f;
        position += velocity * 0.001f;
        ++steps;
    }
    return steps;
}

float nextFaceFade (float fade, float dt, bool active) noexcept
{
    return juce::jlimit (0.0f, 1.0f, fade + (active ? dt : -dt) / 0.3f);
}

} // namespace trelm::ui
