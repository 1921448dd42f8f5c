#pragma once

#include <cstddef>

/** What the readers of host states and preset files accept, and therefore what their writers may
    emit: one table for both sides, so that everything the plug-in writes it reads back.

    Text is bounded in characters where it enters (a state or preset file read, a name or description
    typed). The framework's XML writer turns one character into at most maxEscapedCharBytes bytes
    ("&#1114111;"), so a field of n characters is written in at most n * maxEscapedCharBytes bytes; the
    sums below check at compile time that the largest record the bounds allow is written within the
    readers' limits. Entries of unknown parameters are bounded on their decoded text, and all of them
    together by what they take when written.
*/
namespace trelm::limits
{
inline constexpr size_t maxEscapedCharBytes = 10; // "&#1114111;"

/** A preset's name, in a host state and in a preset file. */
inline constexpr int nameChars = 256;

//==============================================================================
// Preset files.
inline constexpr size_t presetFileBytes = 256 * 1024;
inline constexpr int presetDepth = 4;             // one element; room for files other tools wrote
inline constexpr int presetCategoryChars = 64;
inline constexpr int presetTagsChars = 1024;      // the tags joined with ", "
inline constexpr int presetDescriptionChars = 10000;
inline constexpr int presetAttributes = 1024;     // of the one element, as the markup gate counts them
inline constexpr int presetValues = presetAttributes - 4; // numeric attributes kept beside the four texts
inline constexpr int presetValueNameChars = 64;

namespace detail
{
    inline constexpr size_t numberTextBytes = 32;   // the longest double the framework writes is 23
    inline constexpr size_t attributeWrapBytes = 14; // CR LF and 12 blanks before an attribute
    inline constexpr size_t presetFixedBytes = 256;  // declaration, tag, the four meta attributes' names

    inline constexpr size_t presetWorstBytes =
        presetFixedBytes
        + (size_t) presetValues * (attributeWrapBytes + 4 + (size_t) presetValueNameChars + numberTextBytes)
        + (size_t) (nameChars + presetCategoryChars + presetTagsChars + presetDescriptionChars) * maxEscapedCharBytes
        + 4 * attributeWrapBytes;
} // namespace detail

static_assert (detail::presetWorstBytes <= presetFileBytes, "the largest preset the bounds allow must read back");

//==============================================================================
// Host states.
inline constexpr size_t stateBytes = 1 << 20;
inline constexpr int stateDepth = 16;             // TRELM, MIDI, CC today; a later version may nest deeper
inline constexpr int stateNumberTextChars = 64;   // a restored value text is written back as it was up to this
inline constexpr int stateUnknownEntries = 256;
inline constexpr int stateUnknownEntryChars = 1024; // decoded: tags, attribute names and values
inline constexpr int stateMidiEntries = 1024;     // read; the map itself keeps one per controller

namespace detail
{
    inline constexpr size_t stateParameters = 64;    // 34 today
    inline constexpr size_t stateIdChars = 32;
    inline constexpr size_t stateExtraKeys = 8;      // the processor's own properties
    inline constexpr size_t stateControllers = 128;

    inline constexpr size_t stateKnownWorstBytes =
        256 // declaration, root tag and its fixed properties
        + (size_t) nameChars * maxEscapedCharBytes
        + stateExtraKeys * (stateIdChars + numberTextBytes + 4)
        + stateParameters * (sizeof ("<PARAM id=\"\" value=\"\"/>") + stateIdChars + (size_t) stateNumberTextChars)
        + sizeof ("<MIDI></MIDI>") + stateControllers * (sizeof ("<CC cc=\"\" param=\"\"/>") + 3 + stateIdChars);

    inline constexpr size_t stateKnownReserve = 64 * 1024;
} // namespace detail

static_assert (detail::stateKnownWorstBytes <= detail::stateKnownReserve, "the known part of a state must fit its reserve");

/** What all kept entries of unknown parameters may take as written: the rest of a state. */
inline constexpr size_t stateUnknownWrittenBytes = stateBytes - detail::stateKnownReserve;
} // namespace trelm::limits
