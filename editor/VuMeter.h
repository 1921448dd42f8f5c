#pragma once

#include <juce_core/juce_core.h>

namespace trelm::ui
{

// The VU needle's arithmetic: target angle, jitter, spring and face fade. Angles are degrees,
// 0 straight up, positive clockwise. Plain functions, run by the panel's 16 ms timer.

/** One set's meter readings as the engine left them (gain reduction dB >= 0, levels dBFS). */
struct MeterReading
{
    float grDb = 0.0f, inDb = -100.0f, outDb = -100.0f;
};

/** The readings made safe to compute with: a non-finite level is silence (-100 dB), a non-finite
    reduction is none (0 dB). One bad block must not leave the needle NaN for good. */
MeterReading cleanReading (MeterReading reading) noexcept;

/** What the meter reads while no blocks arrive (a stopped transport): no reduction and silence, as
    a hardware meter whose signal is gone. The needle then falls to its rest on its own spring and
    its tremble dies away; the engine's last readings would hold it, trembling, where it was. */
MeterReading readingWhileStopped() noexcept;

/** The meter's scales, from the layout's "vu" object. */
struct VuScale
{
    float angle0 = -48.0f, angleSpan = 96.0f;                  // level scale
    float grAngle0 = 40.0f, grAngleSpan = -80.0f, grMax = 20.0f; // gain-reduction scale
};

/** Level-scale position 0..1 of a level in dB: 0 at -35 dB, 1 at -12 dB. */
float levelScalePosition (float db) noexcept;

/** Where the needle should point: source 0 shows the reduction, 1 the input, 2 the output level.
    When not active (bypassed) the needle rests at the scale's start. */
float meterTargetAngle (const VuScale& scale, int source, bool active, MeterReading reading) noexcept;

/** Next jitter state from a uniform u in [0, 1): fades out below -60 dB input. */
float nextJitter (float jitter, float u, float inDb) noexcept;

/** Time step of a tick in seconds: 1/60 on the first tick (last <= 0), else now - last within 0..0.1. */
float tickStep (double nowSeconds, double lastSeconds) noexcept;

/** The needle's spring: stiffness 400, damping 32.4, integrated in 1 ms steps. */
struct NeedleSpring
{
    float position = 0.0f; // degrees
    float velocity = 0.0f; // degrees per second

    /** Advances by dt seconds towards target; returns the number of 1 ms steps taken. */
    int advance (float target, float dt) noexcept;
};

/** Face fade after a tick: towards 1 while active, towards 0 while bypassed, a full change in 0.3 s. */
float nextFaceFade (float fade, float dt, bool active) noexcept;

} // namespace trelm::ui
