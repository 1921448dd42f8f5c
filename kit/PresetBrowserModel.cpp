/*
 * Turns the product's Callbacks record into the browser's state and actions, with no painting.
 * refresh() pulls rows, favourites and section names from the record, and visibleRows() rebuilds
 * the shown list on each call from the section, the search and the two kind switches. Mouse and
 * key handlers map layout hits onto select, load, favourite and close operations and then report
 * through onChange. Any record member may destroy this model while it runs (a load or a close can
 * delete the browser), so every call that goes through the record either ends the method or is
 * followed by a weak-reference check.
 */
#include "kit/PresetBrowserModel.h"

#include "kit/PresetBrowserLayout.h"

#include <algorithm>

namespace orvu
{
namespace
{
// Built from explicit UTF-8 bytes so that the separator in countsLine does not depend on how the
// source file is encoded.
const juce::String middleDot (juce::CharPointer_UTF8 ("\xc2\xb7"));

// The reserved names are tested before the category compare, so a category that happens to share
// one of those names is treated as that section. Recent is never decided here, because filterItems
// returns before it reaches this call.
bool belongsTo (const PresetBrowserModel::Item& item, const juce::String& section,
                const juce::StringArray& favouriteKeys)
{
    if (section == PresetBrowserModel::allSection)
        return true;

    if (section == PresetBrowserModel::favouritesSection)
        return favouriteKeys.contains (item.key());

    if (section == PresetBrowserModel::quickStartSection)
        return item.quickStart >= 0;

    if (section == PresetBrowserModel::userSection)
        return item.isUser();

    return item.category == section;
}

// Calls a copy, so the call stays valid even when it deletes the model that holds the member.
template <typename Fn, typename... Args>
void callCopy (const Fn& fn, Args&&... args)
{
    // An empty member does nothing, so callers can pass optional callbacks without testing them
    // first.
    if (fn == nullptr)
        return;

    // The callee may destroy the object that owns fn. Invoking a local copy keeps the
    // std::function alive for the length of the call.
    auto copy = fn;
    copy (std::forward<Args> (args)...);
}
} // namespace

//==================================================================================================
juce::String PresetBrowserModel::Item::key() const
{
    // The prefix keeps a factory row and a user row with the same name apart. For example, "Pad"
    // gives "F:Pad" for factory and "U:Pad" for user.
    return (isUser() ? "U:" : "F:") + name;
}

bool PresetBrowserModel::Item::matches (const juce::StringArray& tokens) const
{
    // Search tokens never contain blanks, so a single containment test over the joined tags
    // matches a token inside any one tag.
    const auto tagText = tags.joinIntoString (" ");

    // Every token must occur in at least one field. An empty token list skips the loop and matches
    // every row.
    for (const auto& token : tokens)
        if (! (name.containsIgnoreCase (token) || category.containsIgnoreCase (token)
               || description.containsIgnoreCase (token) || tagText.containsIgnoreCase (token)))
            return false;

    return true;
}

//==================================================================================================
PresetBrowserModel::PresetBrowserModel (Callbacks callbacks)
    : record (std::move (callbacks))
{
    // The selection is taken before refresh so that the first laidOut can scroll the current
    // preset into view.
    if (record.currentKey != nullptr)
        selection = record.currentKey();

    refresh();
}

void PresetBrowserModel::refresh()
{
    // A missing getter gives an empty list rather than failing.
    items = record.items != nullptr ? record.items() : std::vector<Item>();
    favouriteList = record.favourites != nullptr ? record.favourites() : juce::StringArray();
    sectionNames = sections (items, record.categories, record.showQuickStart);

    // A section that no longer exists after the re-read (for example, a category whose rows are
    // gone) falls back to All.
    if (! sectionNames.contains (section))
        section = allSection;

    // The row count may have shrunk. rowSlots is whatever the last laidOut stored, which is 1
    // before any layout.
    clampFirstRow ((int) visibleRows().size());
    changed();
}

void PresetBrowserModel::changed()
{
    callCopy (onChange);
}

//==================================================================================================
juce::StringArray PresetBrowserModel::sections (const std::vector<Item>& rows, const juce::StringArray& categories,
                                                bool quickStart)
{
    // The fixed sections come first and in this order. Recent is always present, and Quick Start
    // is added only when the flag is set.
    juce::StringArray list { allSection, favouritesSection, recentSection };

    if (quickStart)
        list.add (quickStartSection);

    // The record's categories come first, then the categories of factory rows in row order, each
    // name once. "Init" is left out only when it comes from rows, and user rows never add a
    // section.
    for (const auto& category : categories)
        list.addIfNotAlreadyThere (category);

    for (const auto& row : rows)
        if (! row.isUser() && row.category.isNotEmpty() && row.category != "Init")
            list.addIfNotAlreadyThere (row.category);

    // Removing and then re-adding the name makes User the last entry, even if a category with that
    // name was added above.
    list.removeString (userSection);
    list.add (userSection);
    return list;
}

juce::StringArray PresetBrowserModel::searchTokens (const juce::String& text)
{
    juce::StringArray tokens;

    // The text is split on blanks and leading '#' characters are stripped. For example, "  ##pad
    // warm " gives "pad" and "warm", and a lone "#" is dropped as empty.
    for (auto word : juce::StringArray::fromTokens (text.trim(), " ", ""))
    {
        word = word.trimCharactersAtStart ("#").trim();

        if (word.isNotEmpty())
            tokens.add (word);
    }

    return tokens;
}

std::vector<PresetBrowserModel::Item> PresetBrowserModel::filterItems (const std::vector<Item>& rows,
                                                                       const juce::String& section,
                                                                       const juce::String& searchText,
                                                                       const juce::StringArray& favouriteKeys,
                                                                       const juce::StringArray& recentKeys)
{
    const auto tokens = searchTokens (searchText);
    std::vector<Item> result;

    // Recent follows the order of the recent list rather than row order, and it ignores
    // favourites. A key that matches no current row adds nothing.
    if (section == recentSection)
    {
        // Each key once: a repeated key would list the row twice, and the arrow keys, which find the
        // selection by its key, could then never step past the second copy.
        juce::StringArray seen;

        for (const auto& key : recentKeys)
        {
            if (seen.contains (key))
                continue;

            seen.add (key);

            for (const auto& row : rows)
                if (row.key() == key && row.matches (tokens))
                    result.push_back (row);
        }

        return result;
    }

    for (const auto& row : rows)
        if (belongsTo (row, section, favouriteKeys) && row.matches (tokens))
            result.push_back (row);

    // Only rows with quickStart >= 0 reach this point. The stable sort keeps row order among rows
    // that share a position.
    if (section == quickStartSection)
        std::stable_sort (result.begin(), result.end(),
                          [] (const Item& a, const Item& b) { return a.quickStart < b.quickStart; });

    return result;
}

juce::StringArray PresetBrowserModel::recentKeys() const
{
    return record.recent != nullptr ? record.recent() : juce::StringArray();
}

std::vector<PresetBrowserModel::Item> PresetBrowserModel::visibleRows() const
{
    // The section and search are applied first, then the kind switches. The recent list is read
    // from the record on every call.
    auto rows = filterItems (items, section, search, favouriteList, recentKeys());

    rows.erase (std::remove_if (rows.begin(), rows.end(), [this] (const Item& row)
                                {
                                    return row.isUser() ? ! userShown : ! factoryShown;
                                }),
                rows.end());
    return rows;
}

int PresetBrowserModel::sectionCount (const juce::String& sectionName) const
{
    // The count ignores the search and the kind switches, which lets emptyListText tell an empty
    // section apart from one whose rows are filtered away.
    return (int) filterItems (items, sectionName, {}, favouriteList, recentKeys()).size();
}

//==================================================================================================
void PresetBrowserModel::setSection (const juce::String& name)
{
    // An unknown name is ignored and leaves the scroll position where it was.
    if (! sectionNames.contains (name))
        return;

    section = name;
    first = 0;
    changed();
}

void PresetBrowserModel::setSearchText (const juce::String& text)
{
    search = text;
    first = 0;
    changed();
}

//==================================================================================================
void PresetBrowserModel::clickFactoryKey()
{
    setShowFactory (! (factoryShown && userShown));
}

void PresetBrowserModel::clickUserKey()
{
    setShowUser (! (userShown && factoryShown));
}

void PresetBrowserModel::setShowFactory (bool show)
{
    // A request to hide is overruled when the other kind is already hidden, so the list never
    // shows neither kind. For example, with userShown false, show=false gives false || (false ==
    // false), which is true.
    factoryShown = show || (show == userShown);
    first = 0;
    changed();
}

void PresetBrowserModel::setShowUser (bool show)
{
    userShown = show || (show == factoryShown);
    first = 0;
    changed();
}

//==================================================================================================
std::optional<PresetBrowserModel::Item> PresetBrowserModel::selectedItem() const
{
    // The search covers all rows, so a selection hidden by the section, search or switches is
    // still found.
    for (const auto& row : items)
        if (row.key() == selection)
            return row;

    return std::nullopt;
}

void PresetBrowserModel::select (const Item& item)
{
    selectKey (item.key());
}

void PresetBrowserModel::selectKey (const juce::String& key)
{
    selection = key;
    changed();
}

std::optional<PresetBrowserModel::Item> PresetBrowserModel::deletableItem() const
{
    // Deleting is the one key that cannot be taken back: it acts only on a selected user row the
    // list shows, never on a selection the section, the search or the kind switches hide.
    const auto item = selectedItem();

    // A position below zero in visibleRows means the selected row is currently filtered out of the
    // list.
    if (! item.has_value() || ! item->isUser() || positionOfSelection (visibleRows()) < 0)
        return std::nullopt;

    return item;
}

bool PresetBrowserModel::deleteEnabled() const
{
    return deletableItem().has_value();
}

void PresetBrowserModel::toggleFavourite (const Item& item)
{
    const auto key = item.key();

    // The list is re-read before deciding, so the add or remove choice reflects the latest stored
    // state.
    if (record.favourites != nullptr)
        favouriteList = record.favourites();

    const bool add = ! favouriteList.contains (key);
    callCopy (record.setFavourite, key, add);

    // Without a getter, the local list is updated by hand so that the stars still follow the
    // toggle.
    if (record.favourites != nullptr)
        favouriteList = record.favourites();
    else if (add)
        favouriteList.add (key);
    else
        favouriteList.removeString (key);

    changed();
}

//==================================================================================================
void PresetBrowserModel::loadSelected()
{
    const auto item = selectedItem();

    if (! item.has_value() || record.load == nullptr)
        return;

    // The load callback may delete this model, for example by closing the browser. changed() runs
    // only if the model survived.
    juce::WeakReference<PresetBrowserModel> self (this);
    callCopy (record.load, *item);

    if (self != nullptr)
        changed();
}

void PresetBrowserModel::activate (const Item& item)
{
    // select() only notifies the view. loadSelected() can destroy the model, so the close is
    // guarded by the weak reference.
    juce::WeakReference<PresetBrowserModel> self (this);
    select (item);
    loadSelected();

    if (self != nullptr && ! keepOpen())
        callCopy (record.close);
}

void PresetBrowserModel::doubleClick()
{
    // With keep-open off, the first click's activate already loaded the row and closed the
    // browser, so only the keep-open case is left to close here.
    if (keepOpen())
        callCopy (record.close);
}

void PresetBrowserModel::loadAndClose()
{
    juce::WeakReference<PresetBrowserModel> self (this);
    loadSelected();

    if (self != nullptr)
        callCopy (record.close);
}

void PresetBrowserModel::clickDelete()
{
    // The delete goes through the view's dialog. The actual removal happens in removeConfirmed
    // once the user confirms.
    if (const auto item = deletableItem())
        callCopy (onRemoveRequest, *item);
}

void PresetBrowserModel::clickSaveAs()
{
    callCopy (record.saveAs);
}

void PresetBrowserModel::clickKeepOpen()
{
    if (record.setKeepOpen == nullptr)
        return;

    // keepOpen() reads the getter each time, so notifying is enough for the view to show the new
    // state.
    callCopy (record.setKeepOpen, ! keepOpen());
    changed();
}

bool PresetBrowserModel::escape()
{
    if (record.close == nullptr)
        return false;

    callCopy (record.close);
    return true;
}

//==================================================================================================
int PresetBrowserModel::rowSlotsForHeight (float height)
{
    // The fixed margins total 212 and each row takes 40. For example, a height of 600 gives 388 /
    // 40 = 9.7, which truncates to 9 slots. A height of 100 gives -2.8, which truncates to -2 and
    // is raised to 1.
    return std::max (1, (int) ((height - 108.0f - 72.0f - 32.0f) / 40.0f));
}

void PresetBrowserModel::clampFirstRow (int rowCount)
{
    // first is clamped to the range 0 to max(0, rowCount - rowSlots). For example, with 20 rows, 9
    // slots and first 15, first becomes 11. With fewer rows than slots it becomes 0.
    first = first < 0 ? 0 : std::min (first, std::max (0, rowCount - rowSlots));
}

int PresetBrowserModel::positionOfSelection (const std::vector<Item>& rows) const
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].key() == selection)
            return (int) i;

    return -1;
}

void PresetBrowserModel::laidOut (float height)
{
    rowSlots = rowSlotsForHeight (height);
    const auto rows = visibleRows();

    // This runs once, and only for a positive height, so an early zero-height layout does not use
    // up the initial scroll.
    if (! initialScrollDone && height > 0.0f)
    {
        initialScrollDone = true;

        // If the selection is at position 1, first becomes -1 and is then clamped to 0, so the
        // third-row placement only applies further down the list.
        if (const auto position = positionOfSelection (rows); position >= 0)
            first = position - 2;   // the current preset opens as the third row shown
    }

    clampFirstRow ((int) rows.size());
}

void PresetBrowserModel::wheel (float deltaY)
{
    const auto rowCount = (int) visibleRows().size();
    // Each event moves exactly one row whatever the size of the delta, within the same range that
    // clampFirstRow enforces.
    first = juce::jlimit (0, std::max (0, rowCount - rowSlots), deltaY < 0.0f ? first + 1 : first - 1);
    changed();
}

bool PresetBrowserModel::moveSelection (int step)
{
    const auto rows = visibleRows();

    if (rows.empty())
        return false;

    const auto n = (int) rows.size();
    const auto position = positionOfSelection (rows);
    // Without a visible selection the first row is chosen. Otherwise the step is clamped at both
    // ends; for example, with n=5, position 4 and step +1, the result stays at 4.
    const auto m = position >= 0 ? juce::jlimit (0, n - 1, position + step) : 0;

    juce::WeakReference<PresetBrowserModel> self (this);
    select (rows[(size_t) m]);

    if (keepOpen())
        loadSelected();

    // Loading with keep-open on may have destroyed the model, so nothing below may touch members.
    if (self == nullptr)
        return true;

    // lowest is the smallest first that still shows m in the last slot. For example, with 9 slots,
    // m=12 and first 0, first becomes 4. If m lies above first, first becomes m.
    const auto lowest = std::max (0, m - rowSlots + 1);
    first = first < lowest ? lowest : std::min (m, first);
    changed();
    return true;
}

juce::String PresetBrowserModel::tooltipForSlot (int slot) const
{
    if (slot < 0)
        return {};

    const auto rows = visibleRows();
    // slot counts from the first shown row, so the visible-row index is first + slot.
    const auto index = first + slot;
    return index < (int) rows.size() ? rows[(size_t) index].description : juce::String();
}

//==================================================================================================
std::optional<PresetBrowserModel::Item> PresetBrowserModel::mouseDown (const PresetBrowserLayout& layout,
                                                                       juce::Point<float> point, bool rightButton)
{
    // Section hits win over row hits and never return an item.
    if (const auto s = layout.sectionAt (point, sectionNames.size()); s >= 0)
    {
        setSection (sectionNames[s]);
        return std::nullopt;
    }

    const auto rows = visibleRows();
    // rowAt returns an index into all visible rows rather than a slot, which is why it is used
    // directly with rows below.
    const auto r = layout.rowAt (point, first, (int) rows.size());

    if (r < 0)
        return std::nullopt;

    // This is a copy held outside the model, so it stays valid if activate destroys the model.
    const auto item = rows[(size_t) r];

    if (rightButton)
    {
        select (item);
        return item;
    }

    if (layout.hitsStar (point, r, first))
        toggleFavourite (item);
    else
        activate (item);   // may close, and so delete, the browser: nothing may follow

    return std::nullopt;
}

void PresetBrowserModel::mouseDoubleClick (const PresetBrowserLayout& layout, juce::Point<float> point,
                                           bool rightButton)
{
    const auto r = layout.rowAt (point, first, (int) visibleRows().size());

    if (r < 0 || rightButton || layout.hitsStar (point, r, first))
        return;

    doubleClick();
}

bool PresetBrowserModel::mouseMove (const PresetBrowserLayout& layout, juce::Point<float> point)
{
    const auto s = layout.sectionAt (point, sectionNames.size());
    const auto r = layout.rowAt (point, first, (int) visibleRows().size());
    // Hover is stored as a slot relative to first, so scrolling does not change which slot is
    // highlighted.
    const auto slot = r >= 0 ? r - first : -1;

    if (s == hoveredSection && slot == hoveredRow)
        return false;

    hoveredSection = s;
    hoveredRow = slot;
    changed();
    return true;
}

void PresetBrowserModel::mouseExit()
{
    hoveredSection = hoveredRow = -1;
    changed();
}

bool PresetBrowserModel::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());

    // Escape is checked before the empty-list test, so it still closes the browser when no rows
    // are shown.
    if (plain && key.getKeyCode() == juce::KeyPress::escapeKey && escape())
        return true;

    if (visibleRows().empty())
        return false;

    // Up and Down with a modifier return false, so those combinations pass on to other handlers.
    if (key.getKeyCode() == juce::KeyPress::upKey || key.getKeyCode() == juce::KeyPress::downKey)
        return plain && moveSelection (key.getKeyCode() == juce::KeyPress::upKey ? -1 : 1);

    if (plain && key.getKeyCode() == juce::KeyPress::returnKey)
    {
        loadAndClose();
        return true;
    }

    return false;
}

//==================================================================================================
juce::PopupMenu PresetBrowserModel::rowMenu (const Item& item)
{
    juce::WeakReference<PresetBrowserModel> self (this);

    // Each entry acts on the copy of the row taken now, and only while the model still exists: the
    // framework does not dismiss a menu when its browser goes.
    auto act = [self, item] (void (*action) (PresetBrowserModel&, const Item&))
    {
        return [self, item, action]
        {
            if (auto* model = self.get())
                action (*model, item);
        };
    };

    juce::PopupMenu menu;
    menu.addSectionHeader (item.name);

    // Load from the menu loads the row without selecting it and without closing the browser.
    menu.addItem ("Load", act ([] (PresetBrowserModel& m, const Item& row)
    {
        juce::WeakReference<PresetBrowserModel> alive (&m);
        callCopy (m.record.load, row);

        if (alive != nullptr)
            m.changed();
    }));

    menu.addItem (isFavourite (item) ? "Remove from favourites" : "Add to favourites",
                  act ([] (PresetBrowserModel& m, const Item& row) { m.toggleFavourite (row); }));

    // User rows get the edit, rename, delete and folder entries. Factory rows other than "Init"
    // get Hide or Unhide, and only when the record can set it.
    if (item.isUser())
    {
        menu.addSeparator();

        if (record.editMeta != nullptr)
            menu.addItem ("Edit category / tags...",
                          act ([] (PresetBrowserModel& m, const Item& row) { callCopy (m.record.editMeta, row); }));

        // Rename and Delete only ask the view for its dialogs. The work happens in renameConfirmed
        // and removeConfirmed.
        menu.addItem ("Rename...", act ([] (PresetBrowserModel& m, const Item& row) { callCopy (m.onRenameRequest, row); }));
        menu.addItem ("Delete...", act ([] (PresetBrowserModel& m, const Item& row) { callCopy (m.onRemoveRequest, row); }));

        if (record.showInFolder != nullptr)
            menu.addItem ("Show in folder",
                          act ([] (PresetBrowserModel& m, const Item& row) { callCopy (m.record.showInFolder, row); }));
    }
    else if (record.setHidden != nullptr && item.category != "Init")
    {
        menu.addSeparator();
        menu.addItem (item.hidden ? "Unhide" : "Hide", act ([] (PresetBrowserModel& m, const Item& row)
        {
            juce::WeakReference<PresetBrowserModel> alive (&m);
            callCopy (m.record.setHidden, row, ! row.hidden);

            // Hiding changes what the items getter returns, so rows and sections are read again.
            if (alive != nullptr)
                m.refresh();
        }));
    }

    return menu;
}

void PresetBrowserModel::renameConfirmed (const Item& item, const juce::String& newName)
{
    const auto name = newName.trim();

    // Nothing happens for a blank name, an unchanged name or a missing callback.
    if (name.isEmpty() || name == item.name || record.renameItem == nullptr)
        return;

    juce::WeakReference<PresetBrowserModel> self (this);
    // The callback is invoked through a copy so that it stays valid if the call destroys the
    // model.
    const auto renamed = [&] { auto fn = record.renameItem; return fn (item, name); }();

    if (self == nullptr)
        return;

    // The selection follows a renamed row. The "U:" prefix is used because the menu offers rename
    // only for user rows; for example, "U:Pad" renamed to "Pad 2" becomes "U:Pad 2".
    if (renamed.isNotEmpty() && selection == item.key())
        selection = "U:" + renamed;

    refresh();
}

void PresetBrowserModel::removeConfirmed (const Item& item)
{
    juce::WeakReference<PresetBrowserModel> self (this);

    // The callback's result is not used here. The rows are re-read either way, as long as the
    // model survives.
    if (record.removeItem != nullptr)
    {
        auto fn = record.removeItem;
        fn (item);
    }

    if (self != nullptr)
        refresh();
}

//==================================================================================================
PresetBrowserModel::Footer PresetBrowserModel::footer() const
{
    Footer f;

    // The footer describes the selection only when the row has a description or tags. With tags
    // alone, the row's name stands in as the description.
    if (const auto item = selectedItem(); item && (item->description.isNotEmpty() || ! item->tags.isEmpty()))
    {
        f.describesSelection = true;
        f.description = item->description.isNotEmpty() ? item->description : item->name;
        f.tagLine = tagLine (item->tags);
    }
    else
    {
        // The counts cover all rows, not just the visible ones.
        f.counts = countsLine (items);
    }

    return f;
}

juce::String PresetBrowserModel::emptyListText() const
{
    // A section's hint tells how to fill it; when it has rows that the search or the kind switches
    // hide, the list is empty because nothing matches.
    if (sectionCount (section) > 0)
        return "No presets match";

    // Favourites, User and Recent have their own hints. Every other empty section falls through to
    // the same line as a failed search.
    if (section == favouritesSection)
        return "Click a star to add favourites";

    if (section == userSection)
        return "Save a preset to see it here";

    if (section == recentSection)
        return "Presets you load show up here";

    return "No presets match";
}

juce::String PresetBrowserModel::tagLine (const juce::StringArray& tags)
{
    juce::StringArray words;

    // Each tag is trimmed and lowercased, and empty tags are skipped. For example, {" Warm", "",
    // "PAD"} gives "#warm  #pad".
    for (const auto& tag : tags)
        if (const auto word = tag.trim().toLowerCase(); word.isNotEmpty())
            words.add ("#" + word);

    // The single blanks between words are widened to two before each '#'.
    return words.joinIntoString (" ").replace (" #", "  #");
}

juce::String PresetBrowserModel::countsLine (const std::vector<Item>& rows)
{
    // Every non-user row counts as factory, so factory is the total minus user.
    const auto user = (int) std::count_if (rows.begin(), rows.end(), [] (const Item& row) { return row.isUser(); });
    const auto factory = (int) rows.size() - user;
    return juce::String (factory) + " factory " + middleDot + " " + juce::String (user) + " user " + middleDot
         + " Double-click to load";
}
} // namespace orvu
