#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace orvu
{
/** What the preset info plate holds and decides, without painting: the committed tags, the chosen
    category, tag entry and completion, collecting the values, the save and close rules, and the plate's
    geometry. The plate component owns one and forwards its text boxes' texts and the mouse to it.
    Message thread only.
*/
class PresetMetaPlateModel
{
public:
    /** The text of a preset being saved or edited. */
    struct Values
    {
        juce::String name;
        juce::String category;
        juce::StringArray tags;
        juce::String description;
    };

    /** The choices the caller offers. */
    struct Options
    {
        juce::StringArray categories;                                  // menu order; "User" when empty
        std::function<juce::StringArray (const juce::String&)> normaliseTags;  // splitTags when empty
        juce::StringArray knownTags;                                   // completion, searched in order
        int maxDescriptionLength = 0;                                  // characters; 0 for no limit
        int maxTagsLength = 0;   // characters of the tags joined with ", "; 0 for no limit
    };

    /** Splits at "," only; each piece trimmed, stripped of leading "#", trimmed, lower-cased; empty
        pieces dropped, each tag once in first-seen order. */
    static juce::StringArray splitTags (const juce::String& text);

    PresetMetaPlateModel (bool nameEditable, const Values& values, Options options,
                          std::function<void (const Values&)> onSave);

    bool isNameEditable() const { return nameEditable; }
    const Options& options() const { return opts; }

    //==============================================================================================
    const juce::StringArray& tags() const { return chips; }
    /** The options' normaliser, or splitTags. */
    juce::StringArray normalise (const juce::String& text) const;

    /** Appends every tag of the text not yet a chip, while the tags fit the options' length; true when
        one was added. */
    bool commitTagEntry (const juce::String& text);
    void removeTag (int index);

    /** The first known tag that starts with the typed text (trimmed, lower-cased), is not the text
        itself and is not a chip yet; none for an empty text. */
    std::optional<juce::String> tagSuggestion (const juce::String& typed) const;

    /** Tab or a click right of the entry: the suggestion for the typed text becomes a chip. False,
        and nothing changes, without a suggestion. */
    bool takeSuggestion (const juce::String& typed);

    int categoryIndex() const { return category; }
    /** The chosen category, empty when the index is outside the list. */
    juce::String categoryText() const;
    /** A category menu choice, limited to the list. */
    void chooseCategory (int index);

    //==============================================================================================
    /** The values to save from the three boxes' texts; a tag still being typed is included. */
    Values collectValues (const juce::String& nameText, const juce::String& tagText,
                          const juce::String& descriptionText) const;

    enum class SaveStep
    {
        ignored,     // already closing
        focusName,   // an editable name is empty: the plate stays open
        saved        // onSave was called (when set) and closing has begun
    };

    /** SAVE, or Return: saves at most once. */
    SaveStep save (const juce::String& nameText, const juce::String& tagText, const juce::String& descriptionText);

    /** Begins closing; false when it has begun already. */
    bool close();
    bool isClosing() const { return closing; }

    /** Return in the tag box commits typed text, else saves. */
    static bool returnInTagBoxCommits (const juce::String& tagText) { return tagText.trim().isNotEmpty(); }
    /** Escape in the tag box empties it when it holds text, else closes the plate. */
    static bool escapeInTagBoxClears (const juce::String& tagText) { return tagText.isNotEmpty(); }

    //==============================================================================================
    /** The plate's left and top in a component of the given size, halves rounded away from zero. */
    static juce::Point<int> plateOrigin (int width, int height);

    /** Text widths in the plate's fonts, supplied by the view. */
    struct Measures
    {
        std::function<float (const juce::String&)> chipText;  // chip font
        std::function<float (const juce::String&)> keyText;   // key font
    };

    struct Layout
    {
        juce::Rectangle<int> plate, nameField, categoryField, tagsRow, descriptionField, saveKey, cancelKey;
        std::vector<juce::Rectangle<int>> chips;             // one per placed tag, in order
        std::optional<juce::Rectangle<int>> overflow;        // when not every tag has a chip
        juce::Rectangle<int> entry;                          // add-tag chip, or the tag box while open
        int hiddenTags = 0;
    };

    Layout layout (int width, int height, bool entryOpen, const Measures& measures) const;

    /** The completion hint right of the open entry box: "⇥ " and the suggestion in capitals, in the
        chip font, at the box's right edge + 8. The tags row is a well whose chips stop 5 short of its
        right edge; the hint stops there too, its suggestion shortened with "…" when the chips leave
        less room; it is left out when it would show no more of the tag than is typed (Tab still
        takes it). */
    struct Hint
    {
        juce::String text;
        juce::Rectangle<int> area;   // the text's bounds: its left, the entry's top and height, its width
    };

    static std::optional<Hint> completionHint (const Layout& layout, const juce::String& typed,
                                               const juce::String& suggestion, const Measures& measures);

    /** 0 nothing, 1 SAVE, 2 CANCEL, 3 add-tag chip (entry closed), 4 category field, 10 + i chip i. */
    static int hoverAt (const Layout& layout, juce::Point<float> point, bool entryOpen);

    enum class Press
    {
        nothing, save, cancel, categoryMenu, removeTag, takeSuggestion, openEntry
    };

    /** What a mouse press does; the tag index for removeTag. */
    static std::pair<Press, int> pressAt (const Layout& layout, juce::Point<float> point, bool entryOpen);

private:
    bool nameEditable;
    Options opts;
    std::function<void (const Values&)> onSave;
    juce::StringArray chips;
    int category = 0;
    bool closing = false;
};
} // namespace orvu
