#pragma once

#include <cstdint>

namespace trelm
{

/** Settings of one parameter set, as the engine sees them. Plain value, copied by assignment. */
struct SetSettings
{
    bool inHigh = false;          // +12 dB more input drive
    int32_t input = 13;           // input step 1..21; drive = (input - 13) * 2 dB
    float output = 0.0f;          // output trim in dB, after drive-lock compensation
    bool thd = false;             // the stage saturates instead of compressing
    int32_t mode = 3;             // 0 Gentle, 1 Comp 1, 2 Comp 2, 3 Limit
    int32_t attack = 2;           // attack step 1..11
    int32_t release = 9;          // release step 1..21
    int32_t scHpf = 0;            // sidechain high-pass choice 0..7
    float syncedReleaseMs = 0.0f; // tempo-synced release in ms; 0 = use the release step
    int32_t scBell = 0;           // sidechain bell choice 0..4
    int32_t scLpf = 0;            // sidechain low-pass choice 0..3
    // Analog tolerance: the engine fills these per channel when it loads the settings.
    float thresholdOffset = 0.0f; // dB
    float attackTrim = 1.0f;
    float releaseTrim = 1.0f;
    float colourTrim = 1.0f;
};

/** Everything the engine needs for one block, rebuilt from the parameters at the start of every block. */
struct EngineSettings
{
    SetSettings setA;       // set 1 (ids prefixed "a")
    SetSettings setB;       // set 2 (ids prefixed "b")
    bool link = true;       // "Link" or "Series": channels share gain reduction
    bool midSide = false;   // "M/S"
    bool series = false;    // "Series"
    bool delta = false;
    bool ceiling = false;
    bool scExt = false;
    bool scListen = false;
    bool tolerance = true;
    float mixA = 1.0f;      // stage 1 wet share 0..1
    float mixB = 1.0f;      // stage 2 wet share 0..1
    int32_t os = 1;         // real-time oversampling index: 0 1x, 1 2x, 2 4x
    int32_t osOffline = 2;  // 2 when "Offline Render 4x" is on, else 0
};

} // namespace trelm
