/*
 * Supplies the same asset functions with no embedded table behind them: loadAssetImage always
 * returns a null image, and uiLayout parses a fixed JSON text instead of reading a file. The text
 * carries the panel size and scale, the needle and meter geometry, and one entry per part, each
 * with its kind, frame count and boxes. layoutBox and layoutPoint read arrays out of that var the
 * way the table-backed versions do.
 */
#include "editor/PanelAssets.h"

namespace trelm::ui
{
juce::Image loadAssetImage (const juce::String&) { return {}; }

const juce::var& uiLayout()
{
    // Parsed once on the first call and kept as a static; every caller gets a reference to the
    // same var.
    static const juce::var layout = juce::JSON::parse (R"({
 "size": [960.0, 360.0], "scale": 3.0,
 "needle": {"box": [524, 55, 530, 132]},
 "vu": {"pivot": [527, 129.14285714285714], "needle": 71.88571428571429, "angle0": -48.0, "angleSpan": 96.0,
        "grAngle0": 40.0, "grAngleSpan": -80.0, "grMax": 20.0, "centre": [527, 100], "face": 68, "cover": 6.8},
 "parts": {
  "stereo": {"kind": "knob", "frames": 4, "span": 150, "centre": [112, 206], "radius": 22, "shadowBox": [70, 175, 185, 264], "box": [85, 179, 154, 248]},
  "input": {"kind": "knob", "frames": 21, "span": 270, "centre": [352, 114], "radius": 46, "shadowBox": [264, 49, 504, 234], "box": [296, 58, 440, 202]},
  "attack": {"kind": "knob", "frames": 11, "span": 270, "centre": [692, 114], "radius": 36, "shadowBox": [623, 63, 811, 208], "box": [648, 70, 761, 183]},
  "release": {"kind": "knob", "frames": 21, "span": 270, "centre": [860, 114], "radius": 36, "shadowBox": [791, 63, 960, 208], "box": [816, 70, 929, 183]},
  "output": {"kind": "knob", "frames": 128, "span": 270, "centre": [352, 276], "radius": 32, "shadowBox": [291, 231, 458, 360], "box": [313, 237, 413, 337]},
  "mode": {"kind": "knob", "frames": 4, "span": 150, "centre": [527, 276], "radius": 26, "shadowBox": [477, 239, 613, 344], "box": [495, 244, 577, 326]},
  "sc": {"kind": "knob", "frames": 8, "span": 240, "centre": [692, 276], "radius": 26, "shadowBox": [642, 239, 778, 344], "box": [660, 244, 742, 326]},
  "mix": {"kind": "knob", "frames": 128, "span": 270, "centre": [860, 276], "radius": 26, "shadowBox": [810, 239, 946, 344], "box": [828, 244, 910, 326]},
  "edit": {"kind": "toggle", "frames": 2, "box": [44, 279, 86, 333]},
  "inhigh": {"kind": "toggle", "frames": 2, "box": [234, 59, 276, 113]},
  "thd": {"kind": "toggle", "frames": 2, "box": [234, 235, 276, 289]},
  "delta": {"kind": "lamp", "frames": 2, "box": [145, 291, 175, 321]},
  "vu": {"kind": "face", "frames": 2, "box": [447, 20, 607, 180]}
 }
})");
    return layout;
}

juce::Rectangle<float> layoutBox (const juce::var& b)
{
    // Corners become origin and size: the needle box [524, 55, 530, 132] gives width 6 and height
    // 77.
    const float l = (float) b[0], t = (float) b[1], r = (float) b[2], bottom = (float) b[3];
    return { l, t, r - l, bottom - t };
}

// The first two entries of the array as x and y, through var's own conversion to float.
juce::Point<float> layoutPoint (const juce::var& p) { return { (float) p[0], (float) p[1] }; }
} // namespace trelm::ui
