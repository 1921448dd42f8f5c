#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace orvu
{
struct PresetBrowserLayout;

/** What the preset browser lists and does, without any painting: rows, sections, search, the kind
    switches, selection, favourites, loading, keep-open, the row menu and the outcomes of the rename and
    delete dialogs. The browser component owns one and draws it; it knows nothing about the product:
    everything comes through a Callbacks record whose function members may be empty (an empty member
    hides or disables the feature that needs it).

    Message thread only. Members of the record are called synchronously from the operations below.
*/
class PresetBrowserModel
{
public:
    /** One browser row; a value copied freely. */
    struct Item
    {
        int kind = 0;                  // 0 factory, anything else user
        int index = 0;                 // position in the product's table or file list; not used here
        juce::String name;
        juce::String category;         // decides the row's category section
        juce::String description;      // tooltip and footer
        juce::StringArray tags;
        bool hidden = false;           // a hidden factory preset shown anyway: dimmed, offers "Unhide"
        int quickStart = -1;           // position in the Quick Start list, -1 when none
        juce::String summary;          // SETTINGS column
        juce::String chip;             // chip column text

        bool isUser() const { return kind != 0; }

        /** "F:" + name for a factory row, "U:" + name for a user row. */
        juce::String key() const;

        /** True when every token occurs, ignoring case, in the name, the category, the description or
            the tags joined with blanks. No tokens match every row. */
        bool matches (const juce::StringArray& tokens) const;
    };

    /** Colours of one row's chip. */
    struct ChipLook
    {
        juce::Colour fill;
        juce::Colour text;
    };

    /** Everything the browser needs from the product. */
    struct Callbacks
    {
        std::function<std::vector<Item>()> items;
        juce::StringArray categories;
        bool showQuickStart = false;
        juce::String chipColumnTitle;                                      // empty: no chip column
        std::function<ChipLook (const Item&)> chipLook;
        std::function<juce::StringArray()> favourites;
        std::function<void (const juce::String&, bool)> setFavourite;     // key, favourite or not
        std::function<juce::String (const Item&, const juce::String&)> renameItem;  // new name, or empty
        std::function<bool (const Item&)> removeItem;
        std::function<void (const Item&)> showInFolder;
        std::function<juce::String()> currentKey;
        std::function<void (const Item&)> load;
        std::function<void (const Item&)> editMeta;
        std::function<void (const Item&, bool)> setHidden;
        std::function<juce::StringArray()> recent;                         // newest first
        std::function<void()> saveAs;
        std::function<void()> close;
        std::function<bool()> getKeepOpen;
        std::function<void (bool)> setKeepOpen;
    };

    static constexpr const char* allSection = "All";
    static constexpr const char* favouritesSection = "Favourites";
    static constexpr const char* recentSection = "Recent";
    static constexpr const char* quickStartSection = "Quick Start";
    static constexpr const char* userSection = "User";

    //==============================================================================================
    /** Copies the record, selects the current preset's key and reads everything. */
    explicit PresetBrowserModel (Callbacks callbacks);

    /** Re-reads rows, favourites and sections; keeps the selection and the section when it still
        exists, clamps the scroll position. */
    void refresh();

    /** The view's hooks: a model change that shows, and the two dialogs the row menu and the DELETE
        key ask for. Each may stay empty. */
    std::function<void()> onChange;
    std::function<void (const Item&)> onRenameRequest;
    std::function<void (const Item&)> onRemoveRequest;

    //==============================================================================================
    /** "All", "Favourites", "Recent", "Quick Start" (with the flag), the categories, the categories of
        factory rows other than "Init", and "User" always last. */
    static juce::StringArray sections (const std::vector<Item>& rows, const juce::StringArray& categories,
                                       bool quickStart);

    /** The words of a search text, each without leading "#"; empty words dropped. */
    static juce::StringArray searchTokens (const juce::String& text);

    /** The rows of one section that match the search. Recent rows follow the recent list (each key
        once); Quick Start rows are ordered by their position. */
    static std::vector<Item> filterItems (const std::vector<Item>& rows, const juce::String& section,
                                          const juce::String& searchText, const juce::StringArray& favouriteKeys,
                                          const juce::StringArray& recentKeys);

    /** The rows shown: the current section and search, then the kind switches. Reads the recent list. */
    std::vector<Item> visibleRows() const;

    /** Rows of a section ignoring the search and the kind switches. Reads the recent list. */
    int sectionCount (const juce::String& sectionName) const;

    const std::vector<Item>& allItems() const { return items; }
    const juce::StringArray& sectionList() const { return sectionNames; }
    /** Favourite keys as last read (at the refresh or the last toggle); never written back. */
    const juce::StringArray& favouriteKeys() const { return favouriteList; }
    bool isFavourite (const Item& item) const { return favouriteList.contains (item.key()); }
    const Callbacks& callbacks() const { return record; }
    bool hasChipColumn() const { return record.chipColumnTitle.isNotEmpty(); }

    //==============================================================================================
    const juce::String& currentSection() const { return section; }
    void setSection (const juce::String& name);

    const juce::String& searchText() const { return search; }
    /** The search field changed: back to the top of the list. */
    void setSearchText (const juce::String& text);

    //==============================================================================================
    bool showFactory() const { return factoryShown; }
    bool showUser() const { return userShown; }
    /** Clicks on the FACTORY and USER keys; one kind stays shown whatever is clicked. */
    void clickFactoryKey();
    void clickUserKey();
    void setShowFactory (bool show);
    void setShowUser (bool show);

    //==============================================================================================
    const juce::String& selectedKey() const { return selection; }
    /** The selected row among all rows (not only the visible ones). */
    std::optional<Item> selectedItem() const;
    void select (const Item& item);
    void selectKey (const juce::String& key);

    /** A selected user row that is among the visible rows: what DELETE acts on. */
    bool deleteEnabled() const;
    bool loadEnabled() const { return selectedItem().has_value(); }

    /** Reads the favourites afresh and adds or removes this one key through setFavourite: the list
        this browser read earlier may be out of date (another browser, another process). */
    void toggleFavourite (const Item& item);

    //==============================================================================================
    bool hasKeepOpenKey() const { return record.setKeepOpen != nullptr; }
    bool keepOpen() const { return record.getKeepOpen != nullptr && record.getKeepOpen(); }

    /** Loads the selected row; nothing else. */
    void loadSelected();
    /** A left click on a row: select, load, close unless keep-open is on. */
    void activate (const Item& item);
    /** A double click on a row: closes when keep-open is on (the first click loaded it). */
    void doubleClick();
    /** The LOAD key and Return: load the selected row, then close. */
    void loadAndClose();
    void clickDelete();
    void clickSaveAs();
    void clickKeepOpen();
    /** Escape: true when the browser asked to be closed. */
    bool escape();

    //==============================================================================================
    /** Rows that fit a list of the given height (at least one). */
    static int rowSlotsForHeight (float height);
    int visibleRowCount() const { return rowSlots; }
    int firstRow() const { return first; }

    /** After a layout: stores the row slots; the first layout with a height scrolls the selected row
        to the third slot; the scroll position is clamped. */
    void laidOut (float height);

    /** One wheel event moves one row, down when the vertical delta is negative. */
    void wheel (float deltaY);

    /** Up (-1) or Down (+1): moves the selection among the visible rows, loads it when keep-open is on
        and scrolls it into view. False when there are no visible rows. */
    bool moveSelection (int step);

    /** Description of the row in a visible slot, empty when there is none. */
    juce::String tooltipForSlot (int slot) const;

    //==============================================================================================
    /** A press: a section is chosen; on a row the right button selects it and returns it for the
        view to show its menu, the star cell toggles the favourite, anything else activates the row. */
    std::optional<Item> mouseDown (const PresetBrowserLayout& layout, juce::Point<float> point, bool rightButton);
    /** Closes on a double click on a row (not its star) when keep-open is on. */
    void mouseDoubleClick (const PresetBrowserLayout& layout, juce::Point<float> point, bool rightButton);
    /** Tracks the section and row slot under the mouse; true when either changed. */
    bool mouseMove (const PresetBrowserLayout& layout, juce::Point<float> point);
    void mouseExit();
    int hoverSection() const { return hoveredSection; }
    int hoverRow() const { return hoveredRow; }

    /** Escape closes; plain Up and Down move the selection; plain Return loads and closes. False for
        every other key (and for all of them on an empty list), so the key passes on. */
    bool keyPressed (const juce::KeyPress& key);

    //==============================================================================================
    /** The row's menu; every action works on a copy of the row and does nothing once this model is gone. */
    juce::PopupMenu rowMenu (const Item& item);

    /** The rename dialog was confirmed with this text. */
    void renameConfirmed (const Item& item, const juce::String& newName);
    /** The delete dialog was confirmed. */
    void removeConfirmed (const Item& item);

    //==============================================================================================
    /** What the footer says: the selected row's description (its name when it has none) and tag line
        when it has either, else the factory and user counts of all rows. */
    struct Footer
    {
        bool describesSelection = false;
        juce::String description, tagLine;   // when describing the selection
        juce::String counts;                 // otherwise
    };
    Footer footer() const;

    /** The text shown in place of rows when the list is empty: the section's hint when the section
        itself holds no row, else that nothing matches. */
    juce::String emptyListText() const;

    /** The footer's tag line: "#a  #b". */
    static juce::String tagLine (const juce::StringArray& tags);
    /** "N factory · M user · Double-click to load" over all rows. */
    static juce::String countsLine (const std::vector<Item>& rows);

private:
    int positionOfSelection (const std::vector<Item>& rows) const;
    std::optional<Item> deletableItem() const;
    juce::StringArray recentKeys() const;
    void clampFirstRow (int rowCount);
    void changed();

    Callbacks record;
    std::vector<Item> items;
    juce::StringArray sectionNames;
    juce::StringArray favouriteList;
    juce::String section { allSection };
    juce::String selection;
    juce::String search;
    bool factoryShown = true;
    bool userShown = true;
    int first = 0;
    int rowSlots = 1;
    bool initialScrollDone = false;
    int hoveredSection = -1;
    int hoveredRow = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetBrowserModel)
    JUCE_DECLARE_NON_COPYABLE (PresetBrowserModel)
};
} // namespace orvu
