#include "ArtParts.h"

// Knob caps shaded per pixel (a lit height field: cap, chamfer, knurled skirt) and their shadows.
namespace trelm::art::detail
{
namespace
{
//==============================================================================================
// Knobs, shaded per pixel.

struct KnobStyle
{
    bool metalCap = true;
    float capEdge = 0.72f, skirtStart = 0.79f;
    int knurls = 48;
    Rgb skirt { 0.075f, 0.078f, 0.085f }, cap { 0.70f, 0.70f, 0.68f }, pointer { 0.96f, 0.93f, 0.86f };
};

KnobStyle styleFor (const Part& p)
{
    KnobStyle s;
    const bool selector = p.name == "stereo" || p.name == "mode" || p.name == "sc";
    if (selector)
    {
        s.metalCap = false;
        s.capEdge = 0.80f;
        s.skirtStart = 0.86f;
        s.cap = { 0.085f, 0.088f, 0.095f };
    }
    s.knurls = juce::jlimit (24, 72, juce::roundToInt (p.radius * 1.25f) * 2);
    if (p.name == "input")
        s.pointer = rgbOf (0xffe4a43c);
    return s;
}

// Colour and coverage of the knob cap at one point.
struct KnobSample
{
    Rgb colour;
    float coverage = 0;
};

KnobSample shadeKnob (const KnobStyle& s, float dx, float dy, float R, float angle, float pixel)
{
    KnobSample out;
    auto r = std::sqrt (dx * dx + dy * dy);
    out.coverage = juce::jlimit (0.0f, 1.0f, (R - r) / pixel + 0.5f);
    if (out.coverage <= 0)
        return out;

    auto rho = r / R;
    auto ex = r > 1e-4f ? dx / r : 0.0f, ey = r > 1e-4f ? dy / r : 0.0f;
    auto phi = std::atan2 (dx, -dy);
    auto soft = pixel / R; // one pixel in radius units: edges between zones are blended over it

    // Zones: cap top, chamfer, knurled skirt whose outer edge rolls away.
    auto capW = 1.0f - smooth (s.capEdge - soft, s.capEdge + soft, rho);
    auto skirtW = smooth (s.skirtStart - soft, s.skirtStart + soft, rho);
    auto bevelW = juce::jmax (0.0f, 1.0f - capW - skirtW);

    // Cap: nearly flat, concentric machining on metal.
    Vec3 capN { ex * 0.10f * rho, ey * 0.10f * rho, 1.0f };
    capN = capN.normalised();
    Rgb capColour;
    {
        Material m { s.cap, 0.42f, 0.55f, s.metalCap ? 0.10f : 0.45f, s.metalCap ? 18.0f : 60.0f };
        // Brushed rings: anisotropic highlight along the light's azimuth, fine ring noise.
        auto tx = -ey, ty = ex;
        auto th = tx * halfDir.x + ty * halfDir.y;
        auto aniso = std::pow (juce::jmax (0.0f, 1.0f - th * th), s.metalCap ? 40.0f : 90.0f);
        auto rings = valueNoise (r * 3.1f, 0.5f, 11) * 0.6f + valueNoise (r * 9.0f, 2.5f, 12) * 0.4f;
        auto ringShade = s.metalCap ? 1.0f + 0.06f * rings : 1.0f + 0.015f * rings;
        capColour = shade (m, capN, aniso * (s.metalCap ? 0.42f + 0.12f * rings : 0.10f)) * ringShade;
    }

    // Chamfer: tilted outward.
    Rgb bevelColour;
    {
        Vec3 n { ex * 0.62f, ey * 0.62f, 0.78f };
        Material m { s.metalCap ? s.cap * 0.95f : s.skirt, 0.35f, 0.8f, 0.55f, 30.0f };
        bevelColour = shade (m, n.normalised());
    }

    // Skirt: knurled ridges that turn with the knob, outer edge rolling down.
    Rgb skirtColour;
    {
        auto roll = smooth (0.86f, 1.0f, rho);
        auto tilt = 0.12f + 1.6f * roll * roll;
        auto ridge = std::sin ((float) s.knurls * (phi - angle));
        auto knurlDepth = 0.55f * smooth (s.skirtStart, s.skirtStart + 0.05f, rho) * (1.0f - 0.5f * roll);
        auto tx = -ey, ty = ex;
        Vec3 n { ex * tilt + tx * ridge * knurlDepth, ey * tilt + ty * ridge * knurlDepth, 1.0f };
        Material m { s.skirt, 0.40f, 0.9f, 0.42f, 22.0f };
        skirtColour = shade (m, n.normalised());
    }

    auto colour = capColour * capW + bevelColour * bevelW + skirtColour * skirtW;

    // Pointer: painted line on the cap, and a notch line on the skirt.
    auto px = std::sin (angle), py = -std::cos (angle);
    auto along = (dx * px + dy * py) / R;
    auto across = std::abs (dx * -py + dy * px) / R;
    auto line = [&] (float from, float to, float halfWidth)
    {
        auto a = juce::jlimit (0.0f, 1.0f, (halfWidth - across) / soft + 0.5f);
        a *= juce::jlimit (0.0f, 1.0f, (along - from) / soft + 0.5f);
        a *= juce::jlimit (0.0f, 1.0f, (to - along) / soft + 0.5f);
        return a;
    };
    auto halfW = juce::jmax (0.045f, 0.75f / R);
    float paint;
    if (s.metalCap)
        paint = juce::jmax (line (0.18f, s.capEdge - 0.05f, halfW), line (s.skirtStart + 0.03f, 0.975f, halfW * 0.9f));
    else
        paint = line (0.12f, 0.965f, halfW * 1.1f);

    if (paint > 0)
    {
        auto n = capN;
        if (rho > s.skirtStart)
            n = Vec3 { ex * 0.3f, ey * 0.3f, 1.0f }.normalised();
        Material m { s.pointer, 0.55f, 0.5f, 0.25f, 30.0f };
        colour = mix (colour, shade (m, n), paint);
    }

    out.colour = colour;
    return out;
}

//==============================================================================================
// Shadows of the knobs: one density, alpha only, cell for cell.

float shadowAlphaAt (const Part& p, const std::vector<Part>& parts, Point<float> u)
{
    auto R = p.radius;
    auto lift = R * 0.16f + 1.5f;
    auto dx = u.x - (p.centre.x + lift * 0.75f), dy = u.y - (p.centre.y + lift);
    auto dist = std::sqrt (dx * dx + dy * dy);

    auto blurred = [] (float d, float edge, float sigma) { return 0.5f * std::erfc ((d - edge) / (sigma * 1.41421356f)); };

    // A tight contact shadow, a soft cast shadow, and the long shadow the low light throws to the
    // bottom right: the cap's disc swept away from the light, softer and fainter as it goes.
    auto cdx = u.x - (p.centre.x + 0.6f), cdy = u.y - (p.centre.y + 0.9f);
    auto contact = 0.55f * blurred (std::sqrt (cdx * cdx + cdy * cdy), R * 0.99f, 1.1f);
    auto cast = 0.50f * blurred (dist, R * 0.98f, R * 0.10f + 1.6f);
    const Point<float> away { 0.6f, 0.8f };
    auto reach = R * 0.9f;
    auto t = juce::jlimit (0.0f, 1.0f, ((u.x - p.centre.x) * away.x + (u.y - p.centre.y) * away.y) / reach);
    auto sweptCentre = p.centre + away * (t * reach);
    auto long_ = (0.34f - 0.18f * t) * blurred (sweptCentre.getDistanceFrom (u), R * 0.96f, 2.0f + t * (R * 0.45f + 2.0f));
    auto a = 1.0f - (1.0f - contact) * (1.0f - cast) * (1.0f - long_);

    // Zero at the box's edges.
    auto sb = p.shadowBox.toFloat();
    auto edge = juce::jmin (u.x - sb.getX(), sb.getRight() - u.x, u.y - sb.getY(), sb.getBottom() - u.y);
    a *= smooth (0.6f, 6.0f, edge);

    // Zero over every other part (they are drawn before the shadows or cover them) and the meter face.
    auto clearOf = [&u] (Rectangle<float> r, float margin)
    {
        auto ox = juce::jmax (r.getX() - u.x, u.x - r.getRight(), 0.0f);
        auto oy = juce::jmax (r.getY() - u.y, u.y - r.getBottom(), 0.0f);
        return smooth (0.0f, margin, std::sqrt (ox * ox + oy * oy));
    };
    for (auto& other : parts)
        if (other.name != p.name)
            a *= clearOf (other.box.toFloat(), other.kind == "face" ? 8.0f : 4.0f);

    return a;
}

} // namespace

Image drawShadowStrip (const Part& p, const std::vector<Part>& parts)
{
    auto geo = stripGeometry (p.shadowBox.getWidth(), p.shadowBox.getHeight(), p.frames, 1);
    Image img (Image::ARGB, geo.width, geo.height(), true);
    juce::Image::BitmapData bits (img, juce::Image::BitmapData::writeOnly);
    auto sb = p.shadowBox.toFloat();

    // The panel stretches the whole cell, spare rows included, into the shadow box.
    std::vector<uint8_t> cell ((size_t) geo.width * (size_t) geo.cellHeight);
    for (int y = 0; y < geo.cellHeight; ++y)
        for (int x = 0; x < geo.width; ++x)
        {
            Point<float> u { sb.getX() + ((float) x + 0.5f) * sb.getWidth() / (float) geo.width,
                             sb.getY() + ((float) y + 0.5f) * sb.getHeight() / (float) geo.cellHeight };
            cell[(size_t) (y * geo.width + x)] = toByte (shadowAlphaAt (p, parts, u));
        }

    for (int k = 0; k < p.frames; ++k)
        for (int y = 0; y < geo.cellHeight; ++y)
            for (int x = 0; x < geo.width; ++x)
                bits.setPixelColour (x, k * geo.cellHeight + y, Colour ((uint8_t) 0, 0, 0, cell[(size_t) (y * geo.width + x)]));

    return img;
}

void drawKnobFrame (Canvas& c, const Part& p, int frame, const Image& strip)
{
    // Shadow cell k stretched into the shadow box, as the panel draws it, cropped to the knob box.
    if (strip.isValid())
    {
        juce::Graphics g (c.image);
        g.addTransform (c.toPixels());
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        auto pitch = strip.getHeight() / juce::jmax (p.frames, 1);
        g.drawImage (strip, p.shadowBox.getX(), p.shadowBox.getY(), p.shadowBox.getWidth(), p.shadowBox.getHeight(),
                     0, pitch * frame, strip.getWidth(), pitch);
    }

    auto style = styleFor (p);
    auto angle = p.angleOf (p.frameFraction (frame));
    juce::Image::BitmapData bits (c.image, juce::Image::BitmapData::readWrite);
    auto pixel = 1.0f / (float) c.density;
    for (int y = 0; y < c.image.getHeight(); ++y)
        for (int x = 0; x < c.image.getWidth(); ++x)
        {
            auto u = c.unitOf (x, y);
            auto s = shadeKnob (style, u.x - p.centre.x, u.y - p.centre.y, p.radius, angle, pixel);
            blendPixel (bits, x, y, s.colour, s.coverage);
        }
}
} // namespace trelm::art::detail
