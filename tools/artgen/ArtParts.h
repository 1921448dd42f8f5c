#pragma once

#include "ArtGenerator.h"

#include <cmath>

// What the generator's drawing files share: noise, a lit-surface model, the parts of the layout.
namespace trelm::art::detail
{
using juce::Colour;
using juce::Image;
using juce::Path;
using juce::Point;
using juce::Rectangle;
using juce::String;

constexpr float pi = juce::MathConstants<float>::pi;

//==============================================================================================
// Small maths: deterministic noise, smooth steps, a lit surface.

inline uint32_t hash32 (uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Uniform in [-1, 1).
inline float hashNoise (int x, int y, int seed)
{
    auto h = hash32 ((uint32_t) x * 0x8da6b343U ^ (uint32_t) y * 0xd8163841U ^ (uint32_t) seed * 0xcb1ab31fU);
    return (float) (h >> 8) / (float) (1 << 23) - 1.0f;
}

inline float smooth (float e0, float e1, float x)
{
    auto t = juce::jlimit (0.0f, 1.0f, (x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

inline float valueNoise (float x, float y, int seed)
{
    auto ix = (int) std::floor (x), iy = (int) std::floor (y);
    auto fx = x - (float) ix, fy = y - (float) iy;
    fx = fx * fx * (3.0f - 2.0f * fx);
    fy = fy * fy * (3.0f - 2.0f * fy);
    auto a = hashNoise (ix, iy, seed), b = hashNoise (ix + 1, iy, seed);
    auto c = hashNoise (ix, iy + 1, seed), d = hashNoise (ix + 1, iy + 1, seed);
    return juce::jmap (fy, juce::jmap (fx, a, b), juce::jmap (fx, c, d));
}

struct Rgb
{
    float r = 0, g = 0, b = 0;

    Rgb operator* (float k) const { return { r * k, g * k, b * k }; }
    Rgb operator+ (Rgb o) const { return { r + o.r, g + o.g, b + o.b }; }
    Rgb operator* (Rgb o) const { return { r * o.r, g * o.g, b * o.b }; }
};

inline Rgb rgbOf (uint32_t argb)
{
    return { (float) ((argb >> 16) & 0xff) / 255.0f, (float) ((argb >> 8) & 0xff) / 255.0f, (float) (argb & 0xff) / 255.0f };
}

inline Rgb mix (Rgb a, Rgb b, float t)
{
    return a * (1.0f - t) + b * t;
}

inline uint8_t toByte (float v)
{
    return (uint8_t) juce::jlimit (0, 255, (int) std::lround (v * 255.0f));
}

struct Vec3
{
    float x = 0, y = 0, z = 1;

    Vec3 normalised() const
    {
        auto l = std::sqrt (x * x + y * y + z * z);
        return { x / l, y / l, z / l };
    }

    float dot (Vec3 o) const { return x * o.x + y * o.y + z * o.z; }
};

// Screen x right, y down, z towards the viewer: the light comes from the top left, in front.
inline const Vec3 lightDir = Vec3 { -0.50f, -0.62f, 0.60f }.normalised();
inline const Vec3 halfDir = Vec3 { lightDir.x, lightDir.y, lightDir.z + 1.0f }.normalised();

struct Material
{
    Rgb base;
    float ambient = 0.35f, diffuse = 0.75f, specular = 0.3f, shininess = 24.0f;
};

inline Rgb shade (const Material& m, Vec3 n, float extraSpecular = 0.0f)
{
    auto diff = juce::jmax (0.0f, n.dot (lightDir));
    auto spec = std::pow (juce::jmax (0.0f, n.dot (halfDir)), m.shininess) * m.specular + extraSpecular;
    return m.base * (m.ambient + m.diffuse * diff) + Rgb { spec, spec, spec };
}

// Writes an opaque colour over a premultiplied pixel with coverage a.
inline void blendPixel (juce::Image::BitmapData& bits, int x, int y, Rgb c, float a)
{
    if (a <= 0.0f)
        return;

    auto* p = bits.getPixelPointer (x, y);
    auto old = bits.getPixelColour (x, y);
    auto r = juce::jmap (a, old.getFloatRed(), c.r);
    auto g = juce::jmap (a, old.getFloatGreen(), c.g);
    auto b = juce::jmap (a, old.getFloatBlue(), c.b);
    juce::ignoreUnused (p);
    bits.setPixelColour (x, y, Colour (toByte (r), toByte (g), toByte (b)));
}

//==============================================================================================
// Layout access.

inline Rectangle<int> boxOf (const juce::var& v)
{
    auto l = (int) v[0], t = (int) v[1], r = (int) v[2], b = (int) v[3];
    return { l, t, r - l, b - t };
}

inline Point<float> pointOf (const juce::var& v)
{
    return { (float) (double) v[0], (float) (double) v[1] };
}

struct Part
{
    String name, kind;
    int frames = 1;
    float span = 0, radius = 0;
    Point<float> centre;
    Rectangle<int> box, shadowBox;

    bool isKnob() const { return kind == "knob"; }

    // Pointer angle of frame k in radians, 0 up, clockwise positive.
    float angleOf (float fraction) const { return juce::degreesToRadians (-span / 2 + span * fraction); }
    float frameFraction (int k) const { return frames > 1 ? (float) k / (float) (frames - 1) : 0.0f; }
};

inline std::vector<Part> partsOf (const juce::var& layout)
{
    std::vector<Part> parts;
    if (auto* obj = layout["parts"].getDynamicObject())
    {
        for (auto& prop : obj->getProperties())
        {
            Part p;
            p.name = prop.name.toString();
            p.kind = prop.value["kind"].toString();
            p.frames = (int) prop.value["frames"];
            p.box = boxOf (prop.value["box"]);
            if (p.isKnob())
            {
                p.span = (float) (double) prop.value["span"];
                p.centre = pointOf (prop.value["centre"]);
                p.radius = (float) (double) prop.value["radius"];
                p.shadowBox = boxOf (prop.value["shadowBox"]);
            }
            parts.push_back (p);
        }
    }
    return parts;
}

inline const Part& partNamed (const std::vector<Part>& parts, const String& name)
{
    for (auto& p : parts)
        if (p.name == name)
            return p;
    jassertfalse;
    return parts.front();
}

//==============================================================================================
// An image being drawn: its density and where its top left sits on the panel.

struct Canvas
{
    Image image;
    int density = 1;
    Point<float> origin; // layout position of the image's top left pixel corner

    Point<float> unitOf (int px, int py) const
    {
        return { origin.x + ((float) px + 0.5f) / (float) density, origin.y + ((float) py + 0.5f) / (float) density };
    }

    juce::AffineTransform toPixels() const
    {
        return juce::AffineTransform::translation (-origin.x, -origin.y).scaled ((float) density);
    }
};

//==============================================================================================
// Knobs (KnobArt.cpp).

// The shadow strip of a knob: one density, alpha only, the same scheme of cells as its frames.
Image drawShadowStrip (const Part& knob, const std::vector<Part>& parts);

// Frame k of a knob over what the canvas holds: its shadow cell as the panel draws it, then the cap.
void drawKnobFrame (Canvas& c, const Part& knob, int frame, const Image& shadowStrip);
} // namespace trelm::art::detail
