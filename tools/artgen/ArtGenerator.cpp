/*
 * Paints the limiter panel's artwork in layout units of a 960 x 360 panel and renders it at
 * densities 1, 2 and 3. drawPanelPictures first builds one shadow strip per knob, then for each
 * density a DensityPainter paints the plate: per-pixel powder coat, then grooves, screws, brand
 * and scales drawn as vectors. Each part's frames are painted over a crop of that plate and
 * stacked into a strip. A background gets each part's resting frame, and a needle image is drawn.
 * The painter only reads the layout, fonts, parts and shadow map it is given by reference. The
 * pictures come back sorted by file name; encodePicture picks PNG or JPEG from the name's
 * extension.
 */
#include "ArtParts.h"

// Everything is drawn in layout units (the 960 x 360 panel) and rendered at each density at its
// own resolution. One light source, top left, for every part.
namespace trelm::art
{
namespace
{
using namespace detail;

//==============================================================================================
// The palette the plate is drawn in.

const Colour ink = Colour (0xffeadfc6);         // silkscreen legends
// Secondary legends: units, the small switch numbers and the smaller lines of the name plate.
const Colour inkDim = Colour (0xffb9b3a2);
// The subtitle under the product name and the lit lamp's glow.
const Colour accent = Colour (0xffe4a43c);
// Meter face ink; meterRed below marks the level scale above 0 VU and the whole gain-reduction
// scale.
const Colour meterInk = Colour (0xff1d1a10);
const Colour meterRed = Colour (0xffb23a22);
// Base plate colour, scaled per pixel by platePixels' lighting factor.
const Rgb plateBase = rgbOf (0xff263149);

//==============================================================================================
// Text.

juce::Font fontOf (const juce::Typeface::Ptr& face, float height, float spacing = 0.0f)
{
    // A null typeface, as loadPanelFonts gives for a missing or unreadable file, falls back to the
    // default font, so drawing still goes on.
    auto f = face != nullptr ? juce::Font (face) : juce::Font();
    return f.withHeight (height).withExtraKerningFactor (spacing);
}

// Draws text centred on a point, in layout units.
void drawCentredText (juce::Graphics& g, const String& text, const juce::Font& font, Point<float> centre, Colour colour)
{
    // The line is laid out with its baseline at y = 0 and then moved as a whole. The horizontal
    // centre comes from the glyph box. Vertically the cap height is taken as 70 % of the ascent:
    // with ascent 10, capTop is -7, the baseline lands 3.5 below the centre and the caps span
    // centre.y - 3.5 to centre.y + 3.5.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0, 0);
    auto bounds = glyphs.getBoundingBox (0, -1, true);
    // Centre on the cap height rather than the whole glyph box, so figures and words line up.
    auto capTop = -font.getAscent() * 0.70f;
    glyphs.moveRangeOfGlyphs (0, -1, centre.x - bounds.getCentreX(), centre.y - capTop * 0.5f);
    g.setColour (colour);
    glyphs.draw (g);
}

// Width in layout units, as drawKnobScale uses it to push labels clear of the ticks.
float textWidth (const juce::Font& font, const String& text)
{
    return font.getStringWidthFloat (text);
}

//==============================================================================================
// Pixel helpers.

// A soft shadow of a path given in layout units, blurred in pixels. It draws through a context of
// its own, so whatever transform the caller's context holds does not apply twice.
void softShadow (const Canvas& c, const Path& shape, Point<float> offset, float blurUnits, float alpha)
{
    // The path is copied before it is moved to pixels, so the caller's path stays in layout units.
    // The blur radius is at least one pixel: 1.4 units gives 1 at density 1 and 4 at density 3.
    // The offset is rounded per density: (0.9, 1.1) becomes (2, 2) at density 2.
    auto p = shape;
    p.applyTransform (c.toPixels());
    auto radius = juce::jmax (1, juce::roundToInt (blurUnits * (float) c.density));
    juce::Graphics g (c.image);
    juce::DropShadow (juce::Colours::black.withAlpha (alpha), radius,
                      { juce::roundToInt (offset.x * (float) c.density), juce::roundToInt (offset.y * (float) c.density) })
        .drawForPath (g, p);
}

//==============================================================================================
// Legend tables: what the scale around each knob says.

struct Mark
{
    // Position along the knob's travel, 0 at the start of the scale and 1 at its end.
    float fraction;
    // Major ticks are drawn longer, thicker and more opaque.
    bool major;
};

struct Label
{
    // Same 0 to 1 travel position as Mark.
    float fraction;
    String text;
};

// The caption is set under the knob and the unit, when not empty, under the caption.
struct ScaleSpec
{
    String caption, unit;
    std::vector<Mark> marks;
    std::vector<Label> labels;
};

// Spreads count marks evenly from 0 to 1, making every majorEvery-th one major, starting at the
// first. evenMarks (21, 5) gives fractions 0, 0.05, …, 1, with majors at 0, 0.25, 0.5, 0.75 and 1.
std::vector<Mark> evenMarks (int count, int majorEvery)
{
    std::vector<Mark> m;
    for (int i = 0; i < count; ++i)
        m.push_back ({ (float) i / (float) (count - 1), i % majorEvery == 0 });
    return m;
}

// Turns 1-based step numbers into travel fractions. With 4 steps, step 3 sits at (3 - 1) / 3 =
// 2/3.
std::vector<Label> stepLabels (int steps, std::initializer_list<std::pair<int, const char*>> list)
{
    std::vector<Label> l;
    for (auto& [step, text] : list)
        l.push_back ({ (float) (step - 1) / (float) (steps - 1), text });
    return l;
}

String signedNumber (int v)
{
    // Only positive values get an explicit plus; 0 stays "0" and -4 stays "-4".
    return v > 0 ? "+" + String (v) : String (v);
}

// A name with no branch here gives an empty spec. drawKnobScale then draws only its arc, if the
// part has more than 60 frames, and an empty caption.
ScaleSpec scaleFor (const String& part)
{
    ScaleSpec s;
    if (part == "stereo")
    {
        s = { "STEREO", {}, evenMarks (4, 1), stepLabels (4, { { 1, "LINK" }, { 2, "L/R" }, { 3, "M/S" }, { 4, "SERIES" } }) };
    }
    else if (part == "input")
    {
        // Labels sit on the odd steps 1 to 21, which are the major marks, reading (n - 13) * 2 dB:
        // step 1 reads -24, step 13 reads 0 and step 21 reads +16.
        s = { "INPUT", "dB", evenMarks (21, 2), {} };
        for (int n = 1; n <= 21; n += 2)
            s.labels.push_back ({ (float) (n - 1) / 20.0f, signedNumber ((n - 13) * 2) });
    }
    else if (part == "attack")
    {
        s = { "ATTACK", "ms", evenMarks (11, 1),
              stepLabels (11, { { 1, "5" }, { 2, "8" }, { 3, "12" }, { 4, "18" }, { 5, "25" }, { 6, "37" }, { 7, "50" },
                                { 8, "62" }, { 9, "75" }, { 10, "87" }, { 11, "100" } }) };
    }
    else if (part == "release")
    {
        // Release marks are built by hand below, so that the major ticks fall exactly on the
        // labelled steps.
        s = { "RELEASE", "ms", {},
              stepLabels (21, { { 1, "10" }, { 3, "50" }, { 6, "100" }, { 9, "200" }, { 11, "300" }, { 13, "400" },
                                { 15, "500" }, { 18, "1s" }, { 21, "2s" } }) };
        for (int n = 1; n <= 21; ++n)
            s.marks.push_back ({ (float) (n - 1) / 20.0f, n == 1 || n == 3 || n == 6 || n == 9 || n == 11 || n == 13 || n == 15 || n == 18 || n == 21 });
    }
    else if (part == "output")
    {
        // Labels from -10 to +10 in fives sit at (v + 10) / 20, so -10 is at 0, 0 at 0.5 and +10
        // at 1. These match the major marks of evenMarks (21, 5).
        s = { "OUTPUT", "dB", evenMarks (21, 5), {} };
        for (int v = -10; v <= 10; v += 5)
            s.labels.push_back ({ (float) (v + 10) / 20.0f, signedNumber (v) });
    }
    else if (part == "mode")
    {
        s = { "MODE", {}, evenMarks (4, 1), stepLabels (4, { { 1, "GENTLE" }, { 2, "COMP 1" }, { 3, "COMP 2" }, { 4, "LIMIT" } }) };
    }
    else if (part == "sc")
    {
        s = { "SC HPF", "Hz", evenMarks (8, 1),
              stepLabels (8, { { 1, "OUT" }, { 2, "20" }, { 3, "30" }, { 4, "50" }, { 5, "90" }, { 6, "150" }, { 7, "300" }, { 8, "500" } }) };
    }
    else if (part == "mix")
    {
        // Labels 0, 25, 50, 75 and 100 at v / 100 land on the major marks of evenMarks (21, 5).
        s = { "MIX", "%", evenMarks (21, 5), {} };
        for (int v = 0; v <= 100; v += 25)
            s.labels.push_back ({ (float) v / 100.0f, String (v) });
    }
    return s;
}

// The frame each knob shows at the parameter's default: the background carries that frame.
int defaultFrame (const Part& p)
{
    // Each value must be below that knob's frame count, because drawPanelPictures indexes the
    // drawn frames with it. A knob missing from the table rests on frame 0.
    static const std::map<String, int> frames { { "stereo", 0 }, { "input", 12 }, { "attack", 1 }, { "release", 8 },
                                                { "output", 64 }, { "mode", 3 }, { "sc", 0 }, { "mix", 127 } };
    auto it = frames.find (p.name);
    return it != frames.end() ? it->second : 0;
}

//==============================================================================================
// The painter for one density.

class DensityPainter
{
public:
    // Only references are kept, so the layout, fonts, parts and shadow map must outlive the
    // painter; drawPanelPictures keeps them in its own scope.
    DensityPainter (const juce::var& l, const PanelFonts& f, const std::vector<Part>& p, const std::map<String, Image>& shadows, int d)
        : layout (l), fonts (f), parts (p), shadowStrips (shadows), density (d)
    {
    }

    // Plate at this density; drawFrame paints one frame of a part over a crop of that plate;
    // drawNeedle paints the meter needle on a transparent image.
    Image drawPlate() const;
    Image drawFrame (const Image& plate, const Part& p, int frame) const;
    Image drawNeedle() const;

private:
    const juce::var& layout;
    const PanelFonts& fonts;
    const std::vector<Part>& parts;
    const std::map<String, Image>& shadowStrips;
    int density;

    Canvas canvasFor (Image img, Point<float> origin) const { return { img, density, origin }; }

    void platePixels (Canvas& c) const;
    void drawGrooves (juce::Graphics& g) const;
    void drawScrew (juce::Graphics& g, const Canvas& c, Point<float> centre, float angle) const;
    void drawBrand (juce::Graphics& g) const;
    void drawKnobScale (juce::Graphics& g, const Part& p) const;
    void drawSwitchLegends (juce::Graphics& g) const;

    void drawToggle (Canvas& c, const Part& p, bool leverUp) const;
    void drawLamp (Canvas& c, const Part& p, bool lit) const;
    void drawFace (Canvas& c, const Part& p, bool active) const;
    void drawKnob (Canvas& c, const Part& p, int frame) const;
};

void DensityPainter::platePixels (Canvas& c) const
{
    // The BitmapData lives only inside this function, so its writes are done before drawPlate
    // opens a Graphics on the same image.
    juce::Image::BitmapData bits (c.image, juce::Image::BitmapData::writeOnly);
    const float W = 960.0f, H = 360.0f;
    for (int y = 0; y < c.image.getHeight(); ++y)
        for (int x = 0; x < c.image.getWidth(); ++x)
        {
            // Converts the pixel to layout units, so the light, mottle and edges fall in the same
            // place at every density while the grain stays per pixel.
            auto u = c.unitOf (x, y);
            // Light falls from the top left across the plate.
            auto light = 1.07f - 0.13f * (u.x / W * 0.6f + u.y / H * 0.4f);
            // Powder coat: fine grain per pixel and a soft mottle.
            auto grain = hashNoise (x, y, 7 + density) * 0.030f;
            // The grain's seed includes the density, so each density gets its own grain. Both
            // mottle layers are sampled in layout units at two scales.
            auto mottle = valueNoise (u.x / 7.0f, u.y / 7.0f, 3) * 0.018f + valueNoise (u.x / 1.7f, u.y / 1.7f, 5) * 0.014f;
            auto k = light * (1.0f + grain + mottle);

            // Rolled edges of the plate.
            auto t = u.y, l = u.x, b = H - u.y, r = W - u.x;
            // Within about 2.5 units of each edge the plate is rolled: the top and left edges gain
            // up to 0.30 and 0.20 and the bottom and right lose up to 0.45 and 0.40. The shift is
            // largest right at the edge and fades as smooth rises.
            k += 0.30f * (1.0f - smooth (0.0f, 2.5f, t)) + 0.20f * (1.0f - smooth (0.0f, 2.5f, l));
            k -= 0.45f * (1.0f - smooth (0.0f, 2.5f, b)) + 0.40f * (1.0f - smooth (0.0f, 2.5f, r));

            // The light runs from 1.07 at the top left to 0.94 at the bottom right, because the
            // weighted position term goes from 0 to 1.
            auto col = plateBase * k;
            bits.setPixelColour (x, y, Colour (toByte (col.r), toByte (col.g), toByte (col.b)));
        }
}

// Vertices sit at 60-degree steps starting from angle, and radius is the distance from the centre
// to each vertex.
Path hexagon (Point<float> centre, float radius, float angle)
{
    Path p;
    for (int i = 0; i < 6; ++i)
    {
        auto a = angle + (float) i * pi / 3.0f;
        Point<float> v { centre.x + radius * std::cos (a), centre.y + radius * std::sin (a) };
        if (i == 0)
            p.startNewSubPath (v);
        else
            p.lineTo (v);
    }
    p.closeSubPath();
    return p;
}

// Engraved grooves: dark on the side away from the light, a bright lip on the lit side.
void engrave (juce::Graphics& g, const Path& p, float width)
{
    // The dark stroke is shifted up and left, and the narrower light stroke down and right, so the
    // groove reads as cut in under a top-left light.
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.strokePath (p, juce::PathStrokeType (width), juce::AffineTransform::translation (-0.25f, -0.25f));
    g.setColour (juce::Colours::white.withAlpha (0.13f));
    g.strokePath (p, juce::PathStrokeType (width * 0.8f), juce::AffineTransform::translation (0.55f, 0.6f));
}

// The coordinates are layout units, because drawPlate has already put the pixel transform on g.
// The lines are two verticals at x 222 and 616 and one horizontal at y 170 across the left
// section.
void DensityPainter::drawGrooves (juce::Graphics& g) const
{
    Path p;
    p.startNewSubPath (222.0f, 26.0f);
    p.lineTo (222.0f, 334.0f);
    p.startNewSubPath (616.0f, 26.0f);
    p.lineTo (616.0f, 334.0f);
    p.startNewSubPath (24.0f, 170.0f);
    p.lineTo (206.0f, 170.0f);
    engrave (g, p, 0.9f);
}

// g already carries the pixel transform from drawPlate. softShadow paints through its own context,
// so the shadow is placed once and lands over the countersink ring drawn before it.
void DensityPainter::drawScrew (juce::Graphics& g, const Canvas& c, Point<float> centre, float angle) const
{
    const float r = 5.2f;
    Path head;
    head.addEllipse (centre.x - r, centre.y - r, 2 * r, 2 * r);

    // Countersink ring in the plate, then the head's shadow.
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillEllipse (centre.x - r - 1.0f, centre.y - r - 1.0f, 2 * r + 2.0f, 2 * r + 2.0f);
    softShadow (c, head, { 0.9f, 1.1f }, 1.4f, 0.55f);

    // Radial gradient: lightest up and left of the head's centre, darkest down and right, with a
    // mid stop at 0.45.
    juce::ColourGradient dome (Colour (0xffe9ebee), centre.x - r * 0.55f, centre.y - r * 0.6f,
                               Colour (0xff3a3d44), centre.x + r * 0.9f, centre.y + r * 0.9f, true);
    dome.addColour (0.45, Colour (0xff9ba1ab));
    g.setGradientFill (dome);
    g.fillPath (head);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawEllipse (centre.x - r, centre.y - r, 2 * r, 2 * r, 0.35f);

    // Hex socket: dark recess with its lit far wall.
    auto hex = hexagon (centre, 2.2f, angle);
    g.setColour (Colour (0xff16181c));
    g.fillPath (hex);
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    g.strokePath (hex, juce::PathStrokeType (0.3f), juce::AffineTransform::translation (0.35f, 0.35f));
}

void DensityPainter::drawBrand (juce::Graphics& g) const
{
    // Name plate: the product name large, the maker small.
    auto title = fontOf (fonts.condensedBlack, 46.0f, 0.02f);
    juce::GlyphArrangement ga;
    // The title is laid out once and drawn twice: first a dark copy shifted (0.5, 0.7), then the
    // ink on top.
    ga.addLineOfText (title, "TRELM", 30.0f, 66.0f);
    // Printed ink with a little body: a faint dark edge away from the light.
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    ga.draw (g, juce::AffineTransform::translation (0.5f, 0.7f));
    g.setColour (ink);
    ga.draw (g);

    auto sub = fontOf (fonts.condensedSemiBold, 15.0f, 0.42f);
    g.setColour (accent);
    g.setFont (sub);
    g.drawSingleLineText ("LIMITER", 31, 88);

    g.setColour (ink.withAlpha (0.35f));
    g.fillRect (31.0f, 100.0f, 160.0f, 0.7f);

    auto small = fontOf (fonts.condensedSemiBold, 9.5f, 0.22f);
    g.setColour (inkDim);
    g.setFont (small);
    g.drawSingleLineText ("STEREO LIMITER / COMPRESSOR", 31, 116);

    // Maker: the monogram (a ring around a V, as in the maker's logo) and the name.
    {
        // Scales a 256-unit design to 19 layout units placed at (30, 131.5). The outer ellipse is
        // about 17.8 units across and the inner one about 14.5.
        const float k = 19.0f / 256.0f;
        const Point<float> at { 30.0f, 131.5f };
        Path mark;
        mark.addEllipse (at.x + 8 * k, at.y + 8 * k, 240 * k, 240 * k);
        mark.addEllipse (at.x + 30 * k, at.y + 30 * k, 196 * k, 196 * k);
        // Even-odd filling turns the two nested ellipses into a ring rather than a filled disc.
        mark.setUsingNonZeroWinding (false);
        Path vee;
        vee.startNewSubPath (at.x + 66 * k, at.y + 78 * k);
        // The V is a closed polygon of seven points in the same 256-unit design space.
        for (auto [x, y] : { std::pair { 102, 78 }, { 128, 148 }, { 154, 78 }, { 190, 78 }, { 146, 186 }, { 110, 186 } })
            vee.lineTo (at.x + (float) x * k, at.y + (float) y * k);
        vee.closeSubPath();
        g.setColour (ink);
        g.fillPath (mark);
        g.fillPath (vee);
    }
    // The ink colour set for the monogram is still current, so the maker's name is drawn in ink.
    g.setFont (fontOf (fonts.condensedBold, 14.0f, 0.30f));
    g.drawSingleLineText ("ORVU", 56, 146);
    g.setColour (inkDim);
    g.setFont (fontOf (fonts.condensedSemiBold, 9.0f, 0.25f));
    g.drawSingleLineText ("DSP", 98, 146);
}

// Ticks start 3 units outside the knob's radius. Knobs with a radius under 30 get the smaller
// label font.
void DensityPainter::drawKnobScale (juce::Graphics& g, const Part& p) const
{
    auto spec = scaleFor (p.name);
    auto R = p.radius;
    auto inner = R + 3.0f;
    auto labelFont = fontOf (fonts.condensedSemiBold, R < 30 ? 8.5f : 9.5f, 0.03f);

    // Scale arc for the continuous controls.
    if (p.frames > 60)
    {
        Path arc;
        arc.addCentredArc (p.centre.x, p.centre.y, inner, inner, 0, p.angleOf (0), p.angleOf (1), true);
        g.setColour (ink.withAlpha (0.45f));
        g.strokePath (arc, juce::PathStrokeType (0.6f));
    }

    for (auto& m : spec.marks)
    {
        // angleOf gives radians clockwise from straight up, which is why the direction is (sin,
        // -cos). The same convention holds for the arc above.
        auto a = p.angleOf (m.fraction);
        auto len = m.major ? 4.6f : 2.8f;
        Point<float> dir { std::sin (a), -std::cos (a) };
        g.setColour (ink.withAlpha (m.major ? 0.95f : 0.7f));
        juce::Line<float> line (p.centre + dir * inner, p.centre + dir * (inner + len));
        g.drawLine (line, m.major ? 1.05f : 0.75f);
    }

    for (auto& l : spec.labels)
    {
        auto a = p.angleOf (l.fraction);
        Point<float> dir { std::sin (a), -std::cos (a) };
        auto w = textWidth (labelFont, l.text);
        auto h = labelFont.getAscent() * 0.70f;
        // Each label is pushed out by half its extent along its direction. A label at 3 o'clock
        // (direction (1, 0)) that is 12 units wide is centred at inner + 6.5 + 6. A label straight
        // above moves by half its cap height instead.
        auto r = inner + 6.5f + 0.5f * (std::abs (dir.x) * w + std::abs (dir.y) * h);
        drawCentredText (g, l.text, labelFont, p.centre + dir * r, ink);
    }

    // Caption in the scale's gap at the bottom, the unit under it.
    auto captionFont = fontOf (fonts.condensedBold, R > 40 ? 13.0f : 11.5f, 0.16f);
    // The caption sits 11 units below the knob's edge, or 12 when the part's span is 200 or more;
    // the unit goes 10.5 units lower.
    auto capY = p.centre.y + R + (p.span < 200 ? 11.0f : 12.0f);
    drawCentredText (g, spec.caption, captionFont, { p.centre.x, capY }, ink);
    if (spec.unit.isNotEmpty())
        drawCentredText (g, spec.unit, fontOf (fonts.condensedSemiBold, 8.5f, 0.1f), { p.centre.x, capY + 10.5f }, inkDim);
}

void DensityPainter::drawSwitchLegends (juce::Graphics& g) const
{
    auto caption = fontOf (fonts.condensedBold, 10.5f, 0.16f);
    auto small = fontOf (fonts.condensedSemiBold, 8.5f, 0.08f);

    auto captionAbove = [&] (const String& name, const String& text, float gap)
    {
        // Each caption is centred over the named part's box, gap units above its top.
        auto b = partNamed (parts, name).box.toFloat();
        drawCentredText (g, text, caption, { b.getCentreX(), b.getY() - gap }, ink);
    };

    captionAbove ("inhigh", "HIGH", 6.5f);
    // The INPUT line sits at the fixed height of 39 units, centred over the HIGH switch.
    drawCentredText (g, "INPUT", small, partNamed (parts, "inhigh").box.toFloat().getCentre().withY (39.0f), inkDim);
    captionAbove ("thd", "THD", 7.0f);

    captionAbove ("edit", "EDIT SET", 7.0f);
    auto e = partNamed (parts, "edit").box.toFloat();
    // The set numbers sit 6 units left of the edit switch, 9 units in from its top and bottom.
    drawCentredText (g, "1", small, { e.getX() - 6.0f, e.getY() + 9.0f }, inkDim);
    drawCentredText (g, "2", small, { e.getX() - 6.0f, e.getBottom() - 9.0f }, inkDim);

    auto d = partNamed (parts, "delta").box.toFloat();
    drawCentredText (g, "DELTA", caption, { d.getCentreX(), d.getBottom() + 9.0f }, ink);
}

Image DensityPainter::drawPlate() const
{
    // The plate covers the whole panel, so its canvas origin is zero.
    Canvas c { Image (Image::RGB, 960 * density, 360 * density, false), density, {} };
    platePixels (c);

    juce::Graphics g (c.image);
    g.addTransform (c.toPixels());
    drawGrooves (g);

    // Each screw gets its own socket angle. The saved state keeps one screw's colours and fills
    // from leaking into the next drawing.
    const float screwAngles[] = { 0.3f, 1.1f, 0.7f, 0.05f };
    const Point<float> screws[] = { { 12, 12 }, { 948, 12 }, { 12, 348 }, { 948, 348 } };
    for (int i = 0; i < 4; ++i)
    {
        juce::Graphics::ScopedSaveState s (g);
        drawScrew (g, c, screws[i], screwAngles[i]);
    }

    drawBrand (g);
    // Only knobs get a printed scale; switches are labelled in drawSwitchLegends.
    for (auto& p : parts)
        if (p.isKnob())
            drawKnobScale (g, p);
    drawSwitchLegends (g);
    return c.image;
}

//----------------------------------------------------------------------------------------------
// Switches, the lamp and the meter face: each drawn inside its own box over the plate.

void DensityPainter::drawToggle (Canvas& c, const Part& p, bool leverUp) const
{
    // The canvas is a crop of the part's box, with its origin at the box's position in layout
    // units. The shadow goes in before g has a transform, because softShadow maps to pixels
    // itself.
    juce::Graphics g (c.image);
    auto box = p.box.toFloat();
    auto centre = box.getCentre();

    // Hex nut, with its shadow on the plate.
    auto nut = hexagon (centre, 10.5f, pi / 6.0f);
    softShadow (c, nut, { 1.0f, 1.3f }, 1.6f, 0.6f);

    g.addTransform (c.toPixels());
    juce::ColourGradient steel (Colour (0xffe2e5ea), centre.x - 8, centre.y - 8, Colour (0xff50555e), centre.x + 8, centre.y + 8, false);
    steel.addColour (0.5, Colour (0xffa4aab4));
    g.setGradientFill (steel);
    g.fillPath (nut);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.strokePath (nut, juce::PathStrokeType (0.4f));

    // Threaded bushing with its bore.
    juce::ColourGradient bush (Colour (0xff40444c), centre.x - 5, centre.y - 5, Colour (0xffd5d9df), centre.x + 5, centre.y + 5, false);
    g.setGradientFill (bush);
    g.fillEllipse (centre.x - 6.4f, centre.y - 6.4f, 12.8f, 12.8f);
    g.setColour (Colour (0xff0c0d10));
    g.fillEllipse (centre.x - 3.8f, centre.y - 3.8f, 7.6f, 7.6f);

    // The bat lever, seen from the front, leaning up or down.
    auto dir = leverUp ? -1.0f : 1.0f;
    // The lever is a trapezoid from 5.2 units wide at the bushing to about 6.3 at the tip, joined
    // by discs at both ends. Non-zero winding makes the overlapping pieces one filled shape.
    const float length = 17.5f, baseW = 2.6f, tipR = 4.4f;
    Point<float> tip { centre.x, centre.y + dir * length };
    Path lever;
    lever.startNewSubPath (centre.x - baseW, centre.y);
    lever.lineTo (tip.x - tipR * 0.72f, tip.y);
    lever.lineTo (tip.x + tipR * 0.72f, tip.y);
    lever.lineTo (centre.x + baseW, centre.y);
    lever.closeSubPath();
    lever.addEllipse (tip.x - tipR, tip.y - tipR, 2 * tipR, 2 * tipR);
    lever.addEllipse (centre.x - baseW, centre.y - baseW, 2 * baseW, 2 * baseW);

    softShadow (c, lever, { 2.0f, 2.4f }, 1.8f, 0.55f);

    // The horizontal gradient across the lever's width is brightest 28 % in from the left, on the
    // side toward the light, which makes the bat look round.
    juce::ColourGradient chrome (Colour (0xff5d636d), centre.x - tipR, 0, Colour (0xff3b3f46), centre.x + tipR, 0, false);
    chrome.addColour (0.28, Colour (0xfff4f6f8));
    chrome.addColour (0.55, Colour (0xffa6adb8));
    g.setGradientFill (chrome);
    g.fillPath (lever);

    // Ball end: a highlight towards the light.
    juce::ColourGradient ball (Colour (0xffffffff), tip.x - 1.4f, tip.y - 1.6f, Colour (0x00ffffff), tip.x - 1.4f + 2.8f, tip.y - 1.6f + 2.6f, true);
    g.setGradientFill (ball);
    g.fillEllipse (tip.x - tipR, tip.y - tipR, 2 * tipR, 2 * tipR);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.drawEllipse (tip.x - tipR, tip.y - tipR, 2 * tipR, 2 * tipR, 0.35f);
}

// drawFrame lights the lamp on frame 1 only.
void DensityPainter::drawLamp (Canvas& c, const Part& p, bool lit) const
{
    juce::Graphics g (c.image);
    auto centre = p.box.toFloat().getCentre();
    const float bezelR = 11.5f, lensR = 8.0f;

    Path bezel;
    bezel.addEllipse (centre.x - bezelR, centre.y - bezelR, 2 * bezelR, 2 * bezelR);
    softShadow (c, bezel, { 0.9f, 1.1f }, 1.3f, 0.6f);

    g.addTransform (c.toPixels());
    juce::ColourGradient ring (Colour (0xffeef0f3), centre.x - bezelR, centre.y - bezelR, Colour (0xff3d4149), centre.x + bezelR, centre.y + bezelR, false);
    ring.addColour (0.5, Colour (0xff9aa0aa));
    g.setGradientFill (ring);
    g.fillPath (bezel);
    // Inner lip of the bezel, lit on the far side.
    juce::ColourGradient lip (Colour (0xff30343a), centre.x - lensR, centre.y - lensR, Colour (0xffd8dce2), centre.x + lensR, centre.y + lensR, false);
    g.setGradientFill (lip);
    g.fillEllipse (centre.x - lensR - 1.3f, centre.y - lensR - 1.3f, 2 * lensR + 2.6f, 2 * lensR + 2.6f);

    // The lit lens runs from a pale centre to a deeper edge through a mid stop. The unlit lens is
    // dark throughout.
    juce::ColourGradient lens = lit
        ? juce::ColourGradient (Colour (0xfffff2c8), centre.x - 1.0f, centre.y - 1.0f, Colour (0xffc85a10), centre.x + lensR, centre.y + lensR, true)
        : juce::ColourGradient (Colour (0xff6b3c12), centre.x - 1.5f, centre.y - 1.5f, Colour (0xff1f1006), centre.x + lensR, centre.y + lensR, true);
    if (lit)
        lens.addColour (0.45, Colour (0xfff0a440));
    g.setGradientFill (lens);
    g.fillEllipse (centre.x - lensR, centre.y - lensR, 2 * lensR, 2 * lensR);

    // The glow reaches 14.5 units, 3 beyond the 11.5-unit bezel, so it spills over the bezel's
    // rim.
    if (lit)
    {
        // The glow spills onto the bezel.
        juce::ColourGradient glow (accent.withAlpha (0.55f), centre.x, centre.y, accent.withAlpha (0.0f), centre.x + 14.5f, centre.y, true);
        g.setGradientFill (glow);
        g.fillEllipse (centre.x - 14.5f, centre.y - 14.5f, 29.0f, 29.0f);
    }

    // Domed lens: a reflection of the light source, top left.
    juce::ColourGradient spec (juce::Colours::white.withAlpha (lit ? 0.75f : 0.6f), centre.x - 3.0f, centre.y - 3.4f,
                               juce::Colours::white.withAlpha (0.0f), centre.x - 3.0f + 3.6f, centre.y - 3.4f, true);
    g.setGradientFill (spec);
    g.fillEllipse (centre.x - 6.8f, centre.y - 7.2f, 7.6f, 7.6f);
}

// Level scale position of a VU reading (0 VU = 100 % of the reference voltage).
float vuFraction (float vu)
{
    return (std::pow (10.0f, vu / 20.0f) - 0.1f) / (std::pow (10.0f, 0.15f) - 0.1f);
}

void DensityPainter::drawFace (Canvas& c, const Part& p, bool active) const
{
    // Everything here comes from the layout's vu entry in layout units; the angles are degrees and
    // are converted below.
    auto vu = layout["vu"];
    auto centre = pointOf (vu["centre"]);
    auto faceR = (float) (double) vu["face"];
    auto pivot = pointOf (vu["pivot"]);
    auto angle0 = (float) (double) vu["angle0"], angleSpan = (float) (double) vu["angleSpan"];
    auto grAngle0 = (float) (double) vu["grAngle0"], grSpan = (float) (double) vu["grAngleSpan"], grMax = (float) (double) vu["grMax"];
    // The black bezel is a ring 9.5 units wide around the face.
    auto bezelR = faceR + 9.5f;

    {
        // The bezel's drop shadow goes in before the per-pixel pass, so the bezel pixels then
        // cover its inner part.
        juce::Graphics g (c.image);
        Path outer;
        outer.addEllipse (centre.x - bezelR, centre.y - bezelR, 2 * bezelR, 2 * bezelR);
        softShadow (c, outer, { 0.8f, 1.0f }, 1.2f, 0.65f);
    }

    // Bezel and paper, per pixel.
    {
        juce::Image::BitmapData bits (c.image, juce::Image::BitmapData::readWrite);
        // pixel is one pixel's size in units, so each cover value is an antialiased coverage. At
        // density 2 (pixel 0.5), a pixel at exactly bezelR gets 0.5, one 0.25 units inside gets 1,
        // and one 0.25 units outside gets 0 and is skipped.
        auto pixel = 1.0f / (float) density;
        Rgb paper = active ? Rgb { 0.955f, 0.885f, 0.70f } : Rgb { 0.50f, 0.48f, 0.43f };
        for (int y = 0; y < c.image.getHeight(); ++y)
            for (int x = 0; x < c.image.getWidth(); ++x)
            {
                auto u = c.unitOf (x, y);
                auto dx = u.x - centre.x, dy = u.y - centre.y;
                auto r = std::sqrt (dx * dx + dy * dy);
                auto cover = juce::jlimit (0.0f, 1.0f, (bezelR - r) / pixel + 0.5f);
                if (cover <= 0)
                    continue;

                // Radial unit direction, set to zero at the exact centre to avoid dividing by
                // zero.
                auto ex = r > 0 ? dx / r : 0.0f, ey = r > 0 ? dy / r : 0.0f;
                Rgb col;
                if (r > faceR)
                {
                    // Black bezel: a rolled outer edge and an inner lip falling towards the face.
                    auto t = (r - faceR) / (bezelR - faceR);
                    auto outward = 1.8f * smooth (0.55f, 1.0f, t) * smooth (0.55f, 1.0f, t);
                    auto inward = 1.4f * (1.0f - smooth (0.0f, 0.35f, t));
                    Vec3 n { ex * (outward - inward), ey * (outward - inward), 1.0f };
                    Material m { { 0.09f, 0.095f, 0.105f }, 0.45f, 0.9f, 0.55f, 26.0f };
                    col = shade (m, n.normalised());
                    // Across the one pixel where the bezel meets the face, the bezel is blended
                    // with dimmed paper so the seam is antialiased.
                    auto faceCover = juce::jlimit (0.0f, 1.0f, (r - faceR) / pixel + 0.5f);
                    if (faceCover < 1.0f)
                        col = mix (paper * 0.6f, col, faceCover);
                }
                else
                {
                    // Paper: lit from behind when active; its fibres; the bezel's shadow at the top left.
                    auto glow = active ? 1.02f - 0.10f * (r / faceR) * (r / faceR) + 0.05f * (dy / faceR) : 1.0f - 0.10f * (dy / faceR);
                    auto fibre = 1.0f + 0.018f * hashNoise (x, y, 31 + density) + 0.02f * valueNoise (u.x / 3.0f, u.y / 0.9f, 32);
                    // The shadow band rises from 0 to 1 as the distance from a point (-2.6, -3.2)
                    // units off the centre goes from faceR - 4 to faceR + 1. The outer 10 units of
                    // paper are also darkened by up to 12 %.
                    auto sx = dx + 2.6f, sy = dy + 3.2f;
                    auto inShadow = smooth (faceR - 4.0f, faceR + 1.0f, std::sqrt (sx * sx + sy * sy));
                    col = paper * (glow * fibre * (1.0f - 0.42f * inShadow) * (1.0f - 0.12f * smooth (faceR - 10.0f, faceR, r)));
                }
                // The colour is blended in by coverage, so the bezel's outer edge is antialiased
                // against the plate and its shadow.
                blendPixel (bits, x, y, col, cover);
            }
    }

    juce::Graphics g (c.image);
    g.addTransform (c.toPixels());
    {
        juce::Graphics::ScopedSaveState s (g);
        // Clips to the face so the scales, legends and glass sheen never spill onto the bezel.
        g.reduceClipRegion ([&] { Path clip; clip.addEllipse (centre.x - faceR, centre.y - faceR, 2 * faceR, 2 * faceR); return clip; }());

        // An inactive face draws its inks at 75 % alpha.
        auto alpha = active ? 1.0f : 0.75f;
        // level maps a VU reading through vuFraction onto angle0 + angleSpan, and gr maps dB
        // linearly from grAngle0 at 0 to grAngle0 + grSpan at grMax. at gives the point at radius
        // r from the pivot, clockwise from up.
        auto level = [&] (float v) { return juce::degreesToRadians (angle0 + angleSpan * vuFraction (v)); };
        auto gr = [&] (float db) { return juce::degreesToRadians (grAngle0 + grSpan * db / grMax); };
        auto at = [&] (float a, float r) { return pivot + Point<float> { std::sin (a), -std::cos (a) } * r; };

        // Level scale: the arc, the red zone above 0 VU, ticks and figures.
        const float arcR = 63.0f;
        Path arc;
        // The ink arc covers -20 to 0 VU. The red zone is a thicker stroke 1.6 units further out,
        // from 0 to +3.
        arc.addCentredArc (pivot.x, pivot.y, arcR, arcR, 0, level (-20.0f), level (0.0f), true);
        g.setColour (meterInk.withAlpha (alpha));
        g.strokePath (arc, juce::PathStrokeType (0.8f));
        Path red;
        red.addCentredArc (pivot.x, pivot.y, arcR + 1.6f, arcR + 1.6f, 0, level (0.0f), level (3.0f), true);
        g.setColour (meterRed.withAlpha (alpha));
        g.strokePath (red, juce::PathStrokeType (3.2f));

        auto figure = fontOf (fonts.condensedBold, 9.0f, 0.02f);
        const float majors[] = { -20, -10, -7, -5, -3, 0, 1, 2, 3 };
        const float minors[] = { -15, -9, -8, -6, -4, -2, -1, 0.5f, 1.5f, 2.5f };
        for (auto v : minors)
        {
            // Minor ticks above 0 VU (0.5, 1.5, 2.5) are red.
            g.setColour ((v > 0 ? meterRed : meterInk).withAlpha (alpha));
            g.drawLine ({ at (level (v), arcR), at (level (v), arcR + 3.0f) }, 0.6f);
        }
        for (auto v : majors)
        {
            auto col = (v > 0 ? meterRed : meterInk).withAlpha (alpha);
            g.setColour (col);
            g.drawLine ({ at (level (v), arcR - 1.5f), at (level (v), arcR + 5.0f) }, 1.0f);
            // +1 and +2 get ticks but no figures. Negative figures drop their sign: -7 prints "7",
            // while positive ones print "+3".
            if (v == 1 || v == 2)
                continue;
            auto text = v > 0 ? "+" + String ((int) v) : String ((int) std::abs (v));
            drawCentredText (g, text, figure, at (level (v), arcR + 10.5f), col);
        }

        // Gain-reduction scale inside, in red: 0 at the right.
        const float grR = 48.0f;
        Path grArc;
        grArc.addCentredArc (pivot.x, pivot.y, grR, grR, 0, gr (grMax), gr (0), true);
        g.setColour (meterRed.withAlpha (alpha * 0.9f));
        g.strokePath (grArc, juce::PathStrokeType (0.7f));
        auto grFont = fontOf (fonts.condensedSemiBold, 7.5f, 0.02f);
        // From 0 to 10 dB every step gets a tick. Above 10, odd steps are dropped unless they are
        // major, so a grMax of 20 gives 12, 14, 15, 16, 18 and 20. grMax is truncated to an int
        // for the loop.
        for (int db = 0; db <= (int) grMax; ++db)
        {
            auto major = db == 0 || db == 3 || db == 6 || db == 10 || db == 15 || db == 20;
            if (! major && db > 10 && db % 2 != 0)
                continue;
            auto a = gr ((float) db);
            g.drawLine ({ at (a, grR), at (a, grR - (major ? 3.6f : 2.0f)) }, major ? 0.8f : 0.5f);
            if (major)
                drawCentredText (g, String (db), grFont, at (a, grR - 8.0f), meterRed.withAlpha (alpha));
        }

        // Legend.
        drawCentredText (g, "VU", fontOf (fonts.condensedBold, 15.0f, 0.10f), { pivot.x, pivot.y - 24.0f }, meterInk.withAlpha (alpha));
        auto tiny = fontOf (fonts.condensedSemiBold, 6.5f, 0.20f);
        // The unit label sits by the grMax end of the scale, shifted 2 units right and 9 down from
        // where that end's figure would go.
        drawCentredText (g, "GR dB", tiny, at (gr (grMax), grR - 8.0f) + Point<float> { 2.0f, 9.0f }, meterRed.withAlpha (alpha));
        drawCentredText (g, "ORVU DSP", tiny, { pivot.x, pivot.y + 29.0f }, meterInk.withAlpha (alpha * 0.7f));

        // Glass: a soft reflection of the light across the upper left.
        juce::ColourGradient glass (juce::Colours::white.withAlpha (0.16f), centre.x - faceR * 0.6f, centre.y - faceR * 0.7f,
                                    juce::Colours::white.withAlpha (0.0f), centre.x, centre.y - faceR * 0.05f, false);
        // The glass gradient fades to transparent just above the face's centre, so only the upper
        // left is lightened.
        g.setGradientFill (glass);
        Path sheen;
        sheen.addEllipse (centre.x - faceR * 1.25f, centre.y - faceR * 1.35f, faceR * 1.9f, faceR * 1.5f);
        g.fillPath (sheen);
    }
    // The face's geometry comes from the layout's vu entry rather than from the part.
    juce::ignoreUnused (p);
}

void DensityPainter::drawKnob (Canvas& c, const Part& p, int frame) const
{
    // A knob with no strip in the map gets an empty Image.
    auto it = shadowStrips.find (p.name);
    drawKnobFrame (c, p, frame, it != shadowStrips.end() ? it->second : Image());
}

Image DensityPainter::drawFrame (const Image& plate, const Part& p, int frame) const
{
    // Crops the plate at the box scaled to this density. The copy makes the frame its own image,
    // so painting it leaves the plate clean for the next frame and the next part.
    auto pixels = p.box * density;
    // The canvas origin is the box's position in layout units, so drawing code can use panel
    // coordinates.
    Canvas c { plate.getClippedImage (pixels).createCopy(), density, p.box.getPosition().toFloat() };
    c.image.duplicateIfShared();

    // Frame meanings: the edit toggle's lever is up on frame 0 and every other toggle's on frame
    // 1. The lamp is lit on frame 1 and the face active on frame 0. Any other kind returns the
    // bare plate crop.
    if (p.isKnob())
        drawKnob (c, p, frame);
    else if (p.kind == "toggle")
        drawToggle (c, p, p.name == "edit" ? frame == 0 : frame == 1);
    else if (p.kind == "lamp")
        drawLamp (c, p, frame == 1);
    else if (p.kind == "face")
        drawFace (c, p, frame == 0);
    return c.image;
}

Image DensityPainter::drawNeedle() const
{
    // The pivot is made relative to the needle's box, so this canvas keeps a zero origin.
    auto box = boxOf (layout["needle"]["box"]);
    auto pivot = pointOf (layout["vu"]["pivot"]) - box.getPosition().toFloat();
    // ARGB, cleared to transparent, so only the needle and its shadow are opaque.
    Canvas c { Image (Image::ARGB, box.getWidth() * density, box.getHeight() * density, true), density, {} };
    juce::Graphics g (c.image);

    // Tapered from the pivot to the tip; a counterweight stub below the pivot under the cover.
    auto cx = (float) box.getWidth() * 0.5f;
    Path needle;
    needle.startNewSubPath (cx - 0.75f, pivot.y + 2.5f);
    needle.lineTo (cx - 0.30f, 2.0f);
    needle.quadraticTo (cx, 1.0f, cx + 0.30f, 2.0f);
    needle.lineTo (cx + 0.75f, pivot.y + 2.5f);
    needle.closeSubPath();

    // The shadow is drawn first and in its own context, before g gets the pixel transform.
    softShadow (c, needle, { 1.2f, 0.9f }, 0.7f, 0.30f);
    g.addTransform (c.toPixels());
    g.setColour (Colour (0xff17181b));
    g.fillPath (needle);
    // A thin lit edge on the side facing the light.
    Path edge;
    edge.startNewSubPath (cx - 0.55f, pivot.y - 6.0f);
    edge.lineTo (cx - 0.22f, 6.0f);
    g.setColour (juce::Colours::white.withAlpha (0.22f));
    g.strokePath (edge, juce::PathStrokeType (0.25f));
    return c.image;
}

// Frame k goes at y = k * cellHeight in a strip of the first frame's format.
Image stackFrames (const std::vector<Image>& frames, const StripGeometry& geo)
{
    auto format = frames.front().getFormat();
    Image strip (format, geo.width, geo.height(), true);
    juce::Graphics g (strip);
    for (size_t k = 0; k < frames.size(); ++k)
    {
        auto& f = frames[k];
        auto y = (int) k * geo.cellHeight;
        g.drawImageAt (f, 0, y);
        // Spare rows repeat the frame's last row, so any filtering at a cell edge sees the frame.
        for (int row = geo.frameHeight; row < geo.cellHeight; ++row)
            g.drawImage (f, 0, y + row, geo.width, 1, 0, geo.frameHeight - 1, geo.width, 1);
    }
    return strip;
}
} // namespace

//==============================================================================================

StripGeometry stripGeometry (int boxWidth, int boxHeight, int frames, int density)
{
    // The frame count is clamped to at least 1.
    StripGeometry s;
    s.frames = juce::jmax (1, frames);
    s.width = boxWidth * density;
    // The frame keeps the box's aspect at the strip's pixel width.
    s.frameHeight = juce::roundToInt ((float) s.width * (float) boxHeight / (float) boxWidth);
    // A strip of several frames gets cells at least 2 rows taller than the frame, rounded up to a
    // multiple of 8. A 60 x 60 box at density 3 has frameHeight 180 and cellHeight (182 + 7) / 8 *
    // 8 = 184. A single frame's cell is exactly the frame.
    s.cellHeight = s.frames == 1 ? s.frameHeight : (s.frameHeight + 2 + 7) / 8 * 8;
    return s;
}

PanelFonts loadPanelFonts (const juce::File& folder)
{
    // Loads the font files from the folder. A missing file gives null, which fontOf turns into the
    // default font.
    auto load = [&folder] (const char* name) -> juce::Typeface::Ptr
    {
        juce::MemoryBlock bytes;
        if (! folder.getChildFile (name).loadFileAsData (bytes))
            return nullptr;
        return juce::Typeface::createSystemTypefaceFor (bytes.getData(), bytes.getSize());
    };
    // The four typefaces go into PanelFonts in this order, and brace initialisation fills its
    // members in the same order.
    return { load ("BarlowCondensed-SemiBold.ttf"), load ("BarlowCondensed-Bold.ttf"), load ("BarlowCondensed-Black.ttf"),
             load ("Barlow-SemiBold.ttf") };
}

std::vector<Picture> drawPanelPictures (const juce::var& layout, const PanelFonts& fonts)
{
    auto parts = partsOf (layout);
    std::vector<Picture> out;

    // Shadow strips do not depend on density, so each knob gets one, built before any painter,
    // because painters keep only a reference to this map.
    std::map<String, Image> shadows;
    for (auto& p : parts)
        if (p.isKnob())
        {
            shadows[p.name] = drawShadowStrip (p, parts);
            out.push_back ({ p.name + "_shadows.png", shadows[p.name] });
        }

    // Each density repaints everything from scratch at its own resolution, giving files suffixed
    // _1x, _2x and _3x.
    for (int density = 1; density <= 3; ++density)
    {
        DensityPainter painter (layout, fonts, parts, shadows, density);
        auto suffix = "_" + String (density) + "x";
        auto plate = painter.drawPlate();

        // Parts' resting frames are drawn onto a copy, so frames are always cut from the bare
        // plate and never show a neighbour's resting frame.
        auto background = plate.createCopy();
        juce::Graphics bg (background);
        for (auto& p : parts)
        {
            auto geo = stripGeometry (p.box.getWidth(), p.box.getHeight(), p.frames, density);
            std::vector<Image> frames;
            for (int k = 0; k < p.frames; ++k)
                frames.push_back (painter.drawFrame (plate, p, k));

            // The background shows each part as it sits at rest: switches off, the first set, the
            // active meter face, knobs at their defaults.
            auto rest = p.isKnob() ? defaultFrame (p) : 0;
            bg.drawImageAt (frames[(size_t) rest], p.box.getX() * density, p.box.getY() * density);
            // Strips are written as JPEG, so they are built on the plate's opaque RGB pixels.
            out.push_back ({ p.name + suffix + ".jpg", stackFrames (frames, geo) });
        }
        // Needles are PNG, keeping the transparency of their ARGB image.
        out.push_back ({ "bg" + suffix + ".jpg", background });
        out.push_back ({ "needle" + suffix + ".png", painter.drawNeedle() });
    }

    // Sorting by file name makes the output order independent of the layout's part order.
    std::sort (out.begin(), out.end(), [] (const Picture& a, const Picture& b) { return a.fileName < b.fileName; });
    return out;
}

juce::MemoryBlock encodePicture (const Picture& picture)
{
    juce::MemoryOutputStream stream;
    // PNG keeps alpha, for the needle and shadow strips. Any other name is written as JPEG at
    // quality 0.9, converted to RGB first because JPEG holds no alpha.
    if (picture.fileName.endsWith (".png"))
    {
        juce::PNGImageFormat png;
        png.writeImageToStream (picture.image, stream);
    }
    else
    {
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.9f);
        jpeg.writeImageToStream (picture.image.convertedToFormat (Image::RGB), stream);
    }
    return stream.getMemoryBlock();
}
} // namespace trelm::art
