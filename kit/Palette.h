#pragma once

#include <juce_graphics/juce_graphics.h>

/** The kit's named colours (32-bit ARGB) and its accent.

    The palette is constant: painters derive variants on copies (withAlpha, darker, brighter).
    The constants are inline variables, so a file-scope alias initialised from one of them in
    any source file that includes this header always sees the palette value.
*/
namespace orvu::palette
{
inline const juce::Colour background     { 0xff172036 };
inline const juce::Colour panel          { 0xff222d48 };
inline const juce::Colour deep           { 0xff0e1424 };
inline const juce::Colour line           { 0xff323e5c };
inline const juce::Colour text           { 0xfff4f1ea };
inline const juce::Colour accent         { 0xffe4a43c };
inline const juce::Colour cream          { 0xfff5deae };
inline const juce::Colour slate          { 0xff8c95a8 };
inline const juce::Colour steel          { 0xffb3b9c6 };
inline const juce::Colour dusk           { 0xff68728a };
inline const juce::Colour silver         { 0xffd5d8df };
inline const juce::Colour mist           { 0xffebecef };
inline const juce::Colour shade          { 0xff4a5672 };
inline const juce::Colour menuText       { 0xffe6e0cc };
inline const juce::Colour menuBackground { 0xff3a4650 };
inline const juce::Colour menuDim        { 0xffc9c3b0 };
inline const juce::Colour menuTop        { 0xff4a5660 };
inline const juce::Colour menuBottom     { 0xff333d45 };
inline const juce::Colour menuEdge       { 0xff0a0c0d };
inline const juce::Colour tipBackground  { 0xfff3ead3 };
inline const juce::Colour tipText        { 0xff1d1a10 };
inline const juce::Colour alert          { 0xffe8806e };

// Mode chips of the preset browser: fill and text.
inline const juce::Colour chipGentle     { 0xff48665a };
inline const juce::Colour chipGentleText { 0xffeef1e8 };
inline const juce::Colour chipComp1      { 0xffc7ae80 };
inline const juce::Colour chipComp1Text  { 0xff2b2116 };
inline const juce::Colour chipComp2      { 0xffe4a43c };
inline const juce::Colour chipComp2Text  { 0xff241a0c };
inline const juce::Colour chipThd        { 0xff8c2a22 };
inline const juce::Colour chipThdText    { 0xfff3e8d4 };
inline const juce::Colour chipOther      { 0xff3a3d44 };
inline const juce::Colour chipOtherText  { 0xffeadfc6 };
} // namespace orvu::palette

namespace orvu
{
/** The kit's current accent, created on first use as palette::accent. Message thread only. */
juce::Colour& accent();

/** Stores a new accent. Message thread only. */
void setAccent (juce::Colour newAccent);

/** Label colour for text on the current accent: palette::deep when its perceived brightness
    sqrt (0.241 r² + 0.691 g² + 0.068 b²) (channels as fractions of 255) is above 0.55, else white.
*/
juce::Colour textOnAccent();

/** The label colour rule for any fill colour (alpha ignored). */
juce::Colour textOn (juce::Colour fill);
} // namespace orvu
