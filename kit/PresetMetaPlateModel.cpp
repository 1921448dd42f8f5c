/*
 * The plate's state and decisions, with no drawing: the chips, the chosen category, the closing
 * flag, the options and the save callback. Tag text always passes through normalise (normaliseTags
 * if set, else splitTags) and then addTag, which rejects duplicates and any tag that would push
 * the joined list past the length cap. save and close share the closing flag, so only the first of
 * them takes effect. layout, completionHint, hoverAt and pressAt are geometry derived from
 * plateOrigin and the caller's measuring functions; a null measurer counts as zero width.
 */
#include "kit/PresetMetaPlateModel.h"

#include <cmath>

namespace orvu
{
juce::StringArray PresetMetaPlateModel::splitTags (const juce::String& text)
{
    juce::StringArray tags;

    // For example, " #Pad, pad ,,Lead" gives "pad" and "lead": each piece is trimmed, loses
    // leading '#', is lowercased, and empty pieces and repeats are dropped.
    for (const auto& piece : juce::StringArray::fromTokens (text, ",", ""))
    {
        const auto tag = piece.trim().trimCharactersAtStart ("#").trim().toLowerCase();

        if (tag.isNotEmpty())
            tags.addIfNotAlreadyThere (tag);
    }

    return tags;
}

PresetMetaPlateModel::PresetMetaPlateModel (bool editableName, const Values& values, Options options,
                                            std::function<void (const Values&)> saveCallback)
    : nameEditable (editableName), opts (std::move (options)), onSave (std::move (saveCallback))
{
    // Guarantees at least one category, so index 0 is always valid and chooseCategory's clamp
    // range is never empty.
    if (opts.categories.isEmpty())
        opts.categories.add ("User");

    // The initial tags get the same cleaning, but they are not passed through addTag, so the
    // length cap does not apply to them.
    chips = normalise (values.tags.joinIntoString (","));
    // A category not in the list gives indexOf -1, which becomes 0.
    category = std::max (0, opts.categories.indexOf (values.category));
}

juce::StringArray PresetMetaPlateModel::normalise (const juce::String& text) const
{
    return opts.normaliseTags != nullptr ? opts.normaliseTags (text) : splitTags (text);
}

namespace
{
    // Adds the tag unless it is there already or would take the joined tags past the limit.
    bool addTag (juce::StringArray& tags, const juce::String& tag, int maxLength)
    {
        if (tags.contains (tag))
            return false;
        // The length includes the ", " separator. For example, "pad, lead" is 9 characters, plus 2
        // plus "warm" (4) makes 15, so "warm" is refused when maxLength is below 15. A maxLength
        // of 0 or less means no cap.
        if (maxLength > 0 && tags.joinIntoString (", ").length() + (tags.isEmpty() ? 0 : 2) + tag.length() > maxLength)
            return false;
        tags.add (tag);
        return true;
    }
} // namespace

bool PresetMetaPlateModel::commitTagEntry (const juce::String& text)
{
    bool added = false;

    // Each piece is normalised again, so a custom normaliseTags also sees every piece on its own.
    // addTag comes first in the || so it runs for every tag.
    for (const auto& piece : normalise (text))
        for (const auto& tag : normalise (piece))
            added = addTag (chips, tag, opts.maxTagsLength) || added;

    return added;
}

void PresetMetaPlateModel::removeTag (int index)
{
    // juce::StringArray::remove does nothing for an out-of-range index.
    chips.remove (index);
}

std::optional<juce::String> PresetMetaPlateModel::tagSuggestion (const juce::String& typed) const
{
    const auto text = typed.trim().toLowerCase();

    if (text.isEmpty())
        return std::nullopt;

    // Returns the first known tag, in option order, that extends the typed text and is not already
    // a chip. startsWith is case-sensitive against the lowercased text.
    for (const auto& known : opts.knownTags)
        if (known.startsWith (text) && known != text && ! chips.contains (known))
            return known;

    return std::nullopt;
}

bool PresetMetaPlateModel::takeSuggestion (const juce::String& typed)
{
    const auto suggestion = tagSuggestion (typed);
    return suggestion.has_value() && commitTagEntry (*suggestion);
}

juce::String PresetMetaPlateModel::categoryText() const
{
    // Returns an empty string if the index is out of range.
    return juce::isPositiveAndBelow (category, opts.categories.size()) ? opts.categories[category] : juce::String();
}

void PresetMetaPlateModel::chooseCategory (int index)
{
    // Clamps the index, so 7 with three categories selects 2.
    category = juce::jlimit (0, opts.categories.size() - 1, index);
}

//==================================================================================================
PresetMetaPlateModel::Values PresetMetaPlateModel::collectValues (const juce::String& nameText,
                                                                  const juce::String& tagText,
                                                                  const juce::String& descriptionText) const
{
    Values values;
    values.name = nameText.trim();
    values.category = categoryText();
    values.tags = chips;

    // Uncommitted text in the tag box is still saved, under the same cap.
    if (tagText.trim().isNotEmpty())
        for (const auto& tag : normalise (tagText))
            addTag (values.tags, tag, opts.maxTagsLength);

    values.description = descriptionText.trim();
    if (opts.maxDescriptionLength > 0)
        values.description = values.description.substring (0, opts.maxDescriptionLength).trim();
    return values;
}

PresetMetaPlateModel::SaveStep PresetMetaPlateModel::save (const juce::String& nameText, const juce::String& tagText,
                                                           const juce::String& descriptionText)
{
    if (closing)
        return SaveStep::ignored;

    const auto values = collectValues (nameText, tagText, descriptionText);

    // closing stays false here, so the plate remains usable after focusing the name.
    if (nameEditable && values.name.isEmpty())
        return SaveStep::focusName;

    // Closing begins before the caller hears of the values, so a second SAVE from inside onSave
    // (or queued behind it) finds the plate closing and saves nothing.
    closing = true;

    if (onSave != nullptr)
    {
        // The copy keeps the function object alive even if onSave deletes the plate and this model
        // with it.
        auto callback = onSave;
        callback (values);
    }

    return SaveStep::saved;
}

bool PresetMetaPlateModel::close()
{
    if (closing)
        return false;

    closing = true;
    return true;
}

//==================================================================================================
juce::Point<int> PresetMetaPlateModel::plateOrigin (int width, int height)
{
    // std::round takes halves away from zero.
    return { (int) std::round (width / 2.0 - 240.0), (int) std::round (height / 2.0 - 148.0) };
}

PresetMetaPlateModel::Layout PresetMetaPlateModel::layout (int width, int height, bool entryOpen,
                                                           const Measures& measures) const
{
    const auto o = plateOrigin (width, height);
    const auto x0 = o.x, y0 = o.y;
    auto measure = [] (const std::function<float (const juce::String&)>& fn, const juce::String& text)
    {
        return fn != nullptr ? (int) std::ceil (fn (text)) : 0;
    };

    Layout l;
    l.plate = { x0, y0, 480, 296 };
    l.nameField = { x0 + 34, y0 + 81, 250, 30 };
    l.categoryField = { x0 + 298, y0 + 81, 148, 30 };
    l.tagsRow = { x0 + 34, y0 + 139, 412, 30 };
    l.descriptionField = { x0 + 34, y0 + 197, 412, 30 };

    const auto s = measure (measures.keyText, "SAVE") + 28;
    const auto c = measure (measures.keyText, "CANCEL") + 28;
    // Keys are right-aligned to x0+446 with an 8px gap, each as wide as its text plus 28.
    l.saveKey = { x0 + 446 - s, y0 + 248, s, 26 };
    l.cancelKey = { l.saveKey.getX() - c - 8, y0 + 248, c, 26 };

    const auto chipY = y0 + 144;
    // The entry slot is a fixed 120px when open; otherwise it is the "+ ADD TAG" width plus 16.
    const auto e = entryOpen ? 120 : measure (measures.chipText, "+ ADD TAG") + 16;
    auto x = x0 + 39;

    for (int i = 0; i < chips.size(); ++i)
    {
        const auto w = measure (measures.chipText, chips[i].toUpperCase()) + 26;
        const auto reserve = i < chips.size() - 1 ? 40 : 0;   // room for the counter when more follow

        // Chips run from x0+39 to x0+441. Each chip must leave room for its gap, the entry slot
        // and, if more chips follow, 40px for the counter. Placement stops at the first chip that
        // does not fit, and later, shorter chips are not tried.
        if (x + w + 6 + e + reserve > x0 + 441)
            break;

        l.chips.push_back ({ x, chipY, w, 20 });
        x += w + 6;
    }

    l.hiddenTags = chips.size() - (int) l.chips.size();

    if (l.hiddenTags > 0)
    {
        // The 34px counter slot plus a 6px gap.
        l.overflow = juce::Rectangle<int> (x, chipY, 34, 20);
        x += 40;
    }

    l.entry = { x, chipY, e, 20 };
    return l;
}

std::optional<PresetMetaPlateModel::Hint> PresetMetaPlateModel::completionHint (const Layout& l,
                                                                                const juce::String& typed,
                                                                                const juce::String& suggestion,
                                                                                const Measures& measures)
{
    if (suggestion.isEmpty() || measures.chipText == nullptr)
        return std::nullopt;

    const auto left = l.entry.getRight() + 8;
    // The room runs from 8px right of the entry slot to 5px before the end of tagsRow.
    const auto room = l.tagsRow.getRight() - 5 - left;
    const juce::String arrow (juce::CharPointer_UTF8 ("\xe2\x87\xa5 "));
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    const auto capitals = suggestion.toUpperCase();

    // The whole suggestion first, then ever shorter heads of it with an ellipsis, as long as a head
    // still shows more than the letters already typed.
    for (auto length = capitals.length(); length > typed.trim().length(); --length)
    {
        const auto text = length == capitals.length() ? arrow + capitals
                                                      : arrow + capitals.substring (0, length).trimEnd() + ellipsis;
        const auto width = (int) std::ceil (measures.chipText (text));

        if (width <= room)
            return Hint { text, { left, l.entry.getY(), width, l.entry.getHeight() } };
    }

    return std::nullopt;
}

int PresetMetaPlateModel::hoverAt (const Layout& l, juce::Point<float> p, bool entryOpen)
{
    // The return codes are the ones paint compares hover against: 1 save, 2 cancel, 3 closed
    // entry, 4 category, 10 plus the index for chips, 0 for nothing.
    if (l.saveKey.toFloat().contains (p))
        return 1;

    if (l.cancelKey.toFloat().contains (p))
        return 2;

    if (l.categoryField.toFloat().contains (p))
        return 4;

    if (! entryOpen && l.entry.toFloat().contains (p))
        return 3;

    for (size_t i = 0; i < l.chips.size(); ++i)
        if (l.chips[i].toFloat().contains (p))
            return 10 + (int) i;

    return 0;
}

std::pair<PresetMetaPlateModel::Press, int> PresetMetaPlateModel::pressAt (const Layout& l, juce::Point<float> p,
                                                                          bool entryOpen)
{
    if (l.saveKey.toFloat().contains (p))
        return { Press::save, -1 };

    if (l.cancelKey.toFloat().contains (p))
        return { Press::cancel, -1 };

    if (l.categoryField.toFloat().contains (p))
        return { Press::categoryMenu, -1 };

    for (size_t i = 0; i < l.chips.size(); ++i)
        if (l.chips[i].toFloat().contains (p))
            return { Press::removeTag, (int) i };

    // While the entry is open, any point in the entry's height band to the right of its right edge
    // (where the hint is drawn) takes the suggestion. While it is closed, a point anywhere in
    // tagsRow that is not on a chip opens the entry.
    if (entryOpen)
    {
        if (p.y >= (float) l.entry.getY() && p.y <= (float) l.entry.getBottom() && p.x >= (float) l.entry.getRight())
            return { Press::takeSuggestion, -1 };
    }
    else if (l.entry.toFloat().contains (p) || l.tagsRow.toFloat().contains (p))
    {
        return { Press::openEntry, -1 };
    }

    return { Press::nothing, -1 };
}
} // namespace orvu
