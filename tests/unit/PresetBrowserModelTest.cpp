/*
 * Exercises the preset browser model from the outside. Each test wraps a fixed eight-row catalogue
 * in a fake product whose callbacks answer from plain fields and log each call in order. Static
 * helpers (sections, searchTokens, filterItems, rowSlotsForHeight, tagLine, countsLine) are
 * checked against tables. Stateful behaviour is driven through a model built from the fake's
 * record: selection, kind switches, scrolling, menus, keyboard, mouse and footer. Most checks
 * compare the log of write calls, with reads filtered out, against the calls each gesture is
 * expected to make.
 */
#include "kit/PresetBrowserLayout.h"
#include "kit/PresetBrowserModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Model = orvu::PresetBrowserModel;
using Item = Model::Item;
using Names = std::vector<std::string>;

// Builds an Item field by field; a quickStart of -1 keeps the row out of Quick Start, since
// filterItems only lists rows with 0 or above there. Kind 0 rows appear in logs with keys "F:"
// plus the name, kind 1 rows with "U:".
Item row (int kind, const char* name, const char* category, int quickStart = -1, const char* description = "",
          juce::StringArray tags = {}, bool hidden = false)
{
    Item item;
    item.kind = kind;
    item.name = name;
    item.category = category;
    item.quickStart = quickStart;
    item.description = description;
    item.tags = tags;
    item.hidden = hidden;
    return item;
}

// Table order, as the product hands them over: factory rows, then user rows.
std::vector<Item> catalogue()
{
    // Indices matter: tests reach rows as rows[1] Drum Bus Glue, rows[2] Kick Punch, rows[3] Vocal
    // Forward, rows[7] Odd. Bass Tame is hidden yet still counted and listed, and No Category has
    // an empty category that never makes a section. That leaves six factory rows and two user
    // rows.
    return { row (0, "Default", "Init", -1, "", { "init", "default" }),
             row (0, "Drum Bus Glue", "Drums", 1, "Holds the kit together", { "drums", "bus", "glue" }),
             row (0, "Kick Punch", "Drums", -1, "Slow attack", { "drums", "kick" }),
             row (0, "Vocal Forward", "Vocals", 0, "Sits in front", { "vocal" }),
             row (0, "Bass Tame", "Bass", 2, "", {}, true),
             row (0, "No Category", ""),
             row (1, "My Kick", "Drums", -1, "Mine", { "kick" }),
             row (1, "Odd", "Weird") };
}

// Flattens rows to plain names so that whole lists compare in one EXPECT_EQ and print readably on
// failure.
Names namesOf (const std::vector<Item>& items)
{
    Names names;
    for (const auto& i : items)
        names.push_back (i.name.toStdString());
    return names;
}

Names toNames (const juce::StringArray& list)
{
    Names names;
    for (const auto& s : list)
        names.push_back (s.toStdString());
    return names;
}

/** The product behind the record: answers from plain members and logs every call in order. */
struct FakeProduct
{
    // Each test may edit rows directly; the model sees the change only on its next items() read,
    // which is how refresh behaviour is probed.
    std::vector<Item> rows = catalogue();
    // Kick Punch starts starred, so its star and menu entries read as "Remove from favourites"
    // unless a test clears this list.
    juce::StringArray favourites { "F:Kick Punch" };
    juce::StringArray recent;
    // Empty by default, so a fresh model selects nothing until a test sets a current key or calls
    // selectKey.
    juce::String current;
    bool keepOpen = false;
    // Handed back by renameItem as the name the product settled on; an empty result stands for a
    // refused rename.
    juce::String renameResult;
    Names log;

    // One bit per callback, so tests can build records that lack chosen members; everything is the
    // sum of all fifteen bits, 32767.
    enum Member { itemsM = 1, favouritesM = 2, setFavouriteM = 4, renameM = 8, removeM = 16, folderM = 32,
                  currentM = 64, loadM = 128, editM = 256, hiddenM = 512, recentM = 1024, saveAsM = 2048,
                  closeM = 4096, getKeepM = 8192, setKeepM = 16384, everything = 32767 };

    // Only members whose bit is set are filled in, leaving the rest as empty std::function so the
    // model's handling of absent callbacks can be tested. Categories, Quick Start and the chip
    // column title are always set.
    Model::Callbacks record (int members = everything)
    {
        Model::Callbacks c;
        c.categories = { "Drums", "Vocals" };
        c.showQuickStart = true;
        c.chipColumnTitle = "MODE";
        // Captures this, so the record must not outlive the FakeProduct that built it.
        auto note = [this] (std::string s) { log.push_back (std::move (s)); };

        // Returns a fresh copy of rows on each call; every refresh therefore appears as "items" in
        // the log.
        if (members & itemsM)        c.items = [this, note] { note ("items"); return rows; };
        if (members & favouritesM)   c.favourites = [this, note] { note ("favourites"); return favourites; };
        // Mirrors a store keyed by string: turning on appends once, while turning off removes
        // every copy of the key. The favourites test depends on that.
        if (members & setFavouriteM)
            c.setFavourite = [this, note] (const juce::String& key, bool on)
            {
                note ("setFavourite " + key.toStdString() + (on ? " on" : " off"));
                if (on)
                    favourites.addIfNotAlreadyThere (key);
                else
                    favourites.removeString (key);
            };
        if (members & renameM)
            c.renameItem = [this, note] (const Item& i, const juce::String& name)
            {
                note ("rename " + i.key().toStdString() + " -> " + name.toStdString());
                return renameResult;
            };
        if (members & removeM)
            c.removeItem = [note] (const Item& i) { note ("remove " + i.key().toStdString()); return true; };
        if (members & folderM)       c.showInFolder = [note] (const Item& i) { note ("folder " + i.key().toStdString()); };
        if (members & currentM)      c.currentKey = [this, note] { note ("currentKey"); return current; };
        if (members & loadM)         c.load = [note] (const Item& i) { note ("load " + i.key().toStdString()); };
        if (members & editM)         c.editMeta = [note] (const Item& i) { note ("edit " + i.key().toStdString()); };
        if (members & hiddenM)
            c.setHidden = [note] (const Item& i, bool hide)
            {
                note ("setHidden " + i.key().toStdString() + (hide ? " on" : " off"));
            };
        if (members & recentM)       c.recent = [this, note] { note ("recent"); return recent; };
        if (members & saveAsM)       c.saveAs = [note] { note ("saveAs"); };
        if (members & closeM)        c.close = [note] { note ("close"); };
        if (members & getKeepM)      c.getKeepOpen = [this, note] { note ("getKeepOpen"); return keepOpen; };
        if (members & setKeepM)
            c.setKeepOpen = [this, note] (bool on)
            {
                note (on ? "setKeepOpen on" : "setKeepOpen off");
                keepOpen = on;
            };
        return c;
    }

    /** The log without the reads the browser makes whenever it computes rows. */
    Names actions() const
    {
        Names result;
        // "items" is kept, so a refresh that follows a write stays visible in the expected call
        // lists.
        for (const auto& entry : log)
            if (entry != "recent" && entry != "getKeepOpen" && entry != "currentKey" && entry != "favourites")
                result.push_back (entry);
        return result;
    }

    Names takeActions()
    {
        // Returns the filtered actions and clears the whole log, so a later check sees only calls
        // made after this point.
        auto result = actions();
        log.clear();
        return result;
    }
};

//==================================================================================================
TEST (PresetBrowserModel, SectionsTable)
{
    const auto rows = catalogue();
    struct Case { juce::StringArray categories; bool quickStart; std::vector<Item> rows; Names expected; };
    // The order is All, Favourites, Recent, optional Quick Start, the given categories, then
    // factory categories in row order, then User once at the end. Empty categories never make a
    // section, and no expected list contains Init although Default carries it.
    const std::vector<Case> cases {
        { {}, false, {}, { "All", "Favourites", "Recent", "User" } },
        { {}, true, rows, { "All", "Favourites", "Recent", "Quick Start", "Drums", "Vocals", "Bass", "User" } },
        // Given categories keep their order and come first; "User" among them still ends the list.
        { { "Vocals", "User", "Color" }, false, rows, { "All", "Favourites", "Recent", "Vocals", "Color", "Drums", "Bass", "User" } },
        // A user row's category never makes a section.
        { {}, false, { row (1, "Mine", "Weird"), row (0, "F", "User") }, { "All", "Favourites", "Recent", "User" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.categories.joinIntoString ("|"));
        // The trace shows the given categories joined by "|", which tells the otherwise similar
        // cases apart.
        EXPECT_EQ (toNames (Model::sections (c.rows, c.categories, c.quickStart)), c.expected);
    }
}

TEST (PresetBrowserModel, SearchTokensTable)
{
    struct Case { const char* text; Names tokens; };
    // Tokens split on whitespace, and leading '#' characters are stripped. A token that is only
    // '#' disappears, inner punctuation such as '-' stays, and repeats are kept.
    const std::vector<Case> cases {
        { "  #bus   gl  ", { "bus", "gl" } },
        { "##Lo-Fi", { "Lo-Fi" } },
        { "# ## drums", { "drums" } },
        { "", {} },
        { "kick kick", { "kick", "kick" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (toNames (Model::searchTokens (c.text)), c.tokens);
    }
}

TEST (PresetBrowserModel, SearchMatchesEveryTokenAnywhereIgnoringCase)
{
    struct Case { const char* text; Names rows; };
    // Each token must occur as a substring, case-insensitive, in some field of the row: name,
    // category, tags or description. "gl" matches Glue, while "bus xyz" fails because xyz matches
    // nothing. An empty search returns all eight rows, the hidden one included.
    const std::vector<Case> cases {
        { "  #bus   gl ", { "Drum Bus Glue" } },
        { "BUS GLUE", { "Drum Bus Glue" } },
        { "kick", { "Kick Punch", "My Kick" } },         // name and tag
        { "#drums kick", { "Kick Punch", "My Kick" } },  // "drums" in the tags of one, the category of the other
        { "front", { "Vocal Forward" } },                // description
        { "bus xyz", {} },
        { "", namesOf (catalogue()) },
    };

    const auto rows = catalogue();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (namesOf (Model::filterItems (rows, "All", c.text, {}, {})), c.rows);
    }
}

TEST (PresetBrowserModel, SectionFiltersTable)
{
    const auto rows = catalogue();
    const juce::StringArray favourites { "U:Odd", "F:Kick Punch" };
    // Newest first, with a key naming no row and a repeated key.
    const juce::StringArray recent { "U:My Kick", "F:Gone", "F:Vocal Forward", "U:My Kick", "F:Default" };

    struct Case { const char* section; const char* search; Names expected; };
    // Recent follows the recent list, newest first, drops "F:Gone" and keeps only the first "U:My
    // Kick". Favourites and category sections follow row order instead, and Quick Start sorts by
    // its index, 0, 1, 2.
    const std::vector<Case> cases {
        { "Favourites", "", { "Kick Punch", "Odd" } },        // row order, not favourite order
        { "Recent", "", { "My Kick", "Vocal Forward", "Default" } },
        { "Recent", "kick", { "My Kick" } },
        { "Quick Start", "", { "Vocal Forward", "Drum Bus Glue", "Bass Tame" } },
        { "User", "", { "My Kick", "Odd" } },
        { "Drums", "", { "Drum Bus Glue", "Kick Punch", "My Kick" } },  // user rows join their category
        { "Weird", "", { "Odd" } },
        { "Nothing", "", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.section);
        EXPECT_EQ (namesOf (Model::filterItems (rows, c.section, c.search, favourites, recent)), c.expected);
    }
}

TEST (PresetBrowserModel, QuickStartSortIsStable)
{
    // The two rows with index 0 keep their input order (a before d), and so do the two with index
    // 1 (b before c), so the sort must be stable.
    const std::vector<Item> rows { row (0, "b", "X", 1), row (0, "a", "X", 0), row (0, "c", "X", 1), row (0, "d", "X", 0) };
    EXPECT_EQ (namesOf (Model::filterItems (rows, "Quick Start", "", {}, {})), (Names { "a", "d", "b", "c" }));
}

TEST (PresetBrowserModel, KindSwitchesApplyAfterTheSectionAndNeverBothOff)
{
    FakeProduct product;
    Model model (product.record());
    // Drums holds two factory rows and one user row, so each switch state gives a visibly
    // different list.
    model.setSection ("Drums");

    struct Step { const char* click; bool factory, user; Names rows; };
    const std::vector<Step> steps {
        { "factory", false, true, { "My Kick" } },
        { "user", false, true, { "My Kick" } },     // the only kind shown stays on
        { "factory", true, true, { "Drum Bus Glue", "Kick Punch", "My Kick" } },
        { "user", true, false, { "Drum Bus Glue", "Kick Punch" } },
        { "factory", true, false, { "Drum Bus Glue", "Kick Punch" } },
        { "user", true, true, { "Drum Bus Glue", "Kick Punch", "My Kick" } },
    };

    for (const auto& s : steps)
    {
        // A click toggles the kind it names unless that kind is the only one still shown. The
        // second step leaves user on because factory is already off.
        std::string(s.click) == "factory" ? model.clickFactoryKey() : model.clickUserKey();
        EXPECT_EQ (model.showFactory(), s.factory) << s.click;
        EXPECT_EQ (model.showUser(), s.user) << s.click;
        EXPECT_EQ (namesOf (model.visibleRows()), s.rows);
    }

    struct Set { bool factoryFirst; bool value; bool factory, user; };
    // Each tuple holds the setter chosen, the value passed and the expected pair. Both cases that
    // would switch the second kind off leave the state unchanged, e.g. setShowUser(false) while
    // factory is off keeps user on.
    for (const auto& s : std::vector<Set> { { true, false, false, true }, { false, false, false, true },
                                            { true, true, true, true }, { false, false, true, false },
                                            { true, false, true, false } })
    {
        s.factoryFirst ? model.setShowFactory (s.value) : model.setShowUser (s.value);
        EXPECT_EQ (model.showFactory(), s.factory);
        EXPECT_EQ (model.showUser(), s.user);
        EXPECT_TRUE (model.showFactory() || model.showUser());
    }
}

TEST (PresetBrowserModel, CountsIgnoreSearchAndKindSwitches)
{
    FakeProduct product;
    // A duplicate and a key naming no row, so Recent must count distinct keys that resolve to
    // rows: 1.
    product.recent = { "F:Default", "F:Default", "F:Gone" };
    Model model (product.record());
    // All counts 8 including the hidden row, and Favourites counts only Kick Punch. None of these
    // change after the search and the user switch below.
    const std::vector<std::pair<const char*, int>> expected {
        { "All", 8 }, { "Favourites", 1 }, { "Recent", 1 }, { "Quick Start", 3 }, { "Drums", 3 }, { "User", 2 } };

    auto check = [&]
    {
        for (const auto& [section, count] : expected)
            EXPECT_EQ (model.sectionCount (section), count) << section;
    };

    check();
    model.setSearchText ("bus");
    model.clickUserKey();
    check();
    // With "bus" searched and user rows switched off, only Drum Bus Glue remains, which shows the
    // list is filtered while the counts above are not.
    EXPECT_EQ (namesOf (model.visibleRows()), (Names { "Drum Bus Glue" }));
}

TEST (PresetBrowserModel, SelectionSurvivesFilteringAndRefresh)
{
    FakeProduct product;
    product.current = "F:Kick Punch";
    Model model (product.record());

    // The initial selection comes from currentKey when the model is built.
    ASSERT_TRUE (model.selectedItem().has_value());
    EXPECT_EQ (model.selectedItem()->name, "Kick Punch");

    model.setSection ("Vocals");
    model.setSearchText ("forward");
    // Vocals plus "forward" shows only Vocal Forward. The selection stays on the hidden Kick
    // Punch: load is allowed, while delete is refused because the row is a factory row and not on
    // screen.
    EXPECT_TRUE (model.visibleRows().size() == 1);
    EXPECT_TRUE (model.loadEnabled());
    EXPECT_FALSE (model.deleteEnabled());
    EXPECT_EQ (model.selectedItem()->name, "Kick Punch");

    // The row goes: the key stays and the row is selected again when it comes back.
    const auto all = product.rows;
    // Index 2 is Kick Punch. After the refresh the key is kept but no row answers to it, so load
    // is disabled until the row returns.
    product.rows.erase (product.rows.begin() + 2);
    model.refresh();
    EXPECT_EQ (model.selectedKey(), "F:Kick Punch");
    EXPECT_FALSE (model.loadEnabled());
    EXPECT_EQ (model.currentSection(), "Vocals");

    product.rows = all;
    model.refresh();
    EXPECT_TRUE (model.loadEnabled());

    // A section that no longer exists falls back to All.
    product.rows.erase (product.rows.begin() + 3);
    // The Vocals row is gone, but the section survives the refresh because Vocals is one of the
    // record's given categories.
    model.setSection ("Vocals");
    model.refresh();
    EXPECT_EQ (model.currentSection(), "Vocals");   // still a given category
    model.setSection ("Bass");
    product.rows.erase (product.rows.begin() + 3);  // "Bass Tame"
    // Bass came only from Bass Tame's category; once that row is gone, the refresh drops the
    // section and falls back to All.
    model.refresh();
    EXPECT_EQ (model.currentSection(), "All");

    model.setSearchText ({});
    // With the search cleared and All showing, My Kick is a visible user row, so delete is
    // enabled.
    model.selectKey ("U:My Kick");
    EXPECT_TRUE (model.deleteEnabled());
}

// LOAD and the footer keep a selection the filters hide; DELETE, which cannot be taken back, needs
// the row on screen.
TEST (PresetBrowserModel, DeleteActsOnlyOnAUserRowTheListShows)
{
    // Each case starts with U:My Kick as the current preset. The flag deletes says both whether
    // DELETE is enabled and whether clickDelete reaches onRemoveRequest.
    struct Case { const char* section; const char* search; bool factoryOnly; bool deletes; };
    const std::vector<Case> cases {
        { "All", "", false, true },
        { "Drums", "", false, true },
        { "User", "", false, true },
        { "All", "#kick", false, true },
        { "Vocals", "", false, false },      // another category: the current user preset is not listed
        { "User", "odd", false, false },     // a search hides it
        { "All", "", true, false },          // only factory rows shown
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.section) + " / " + c.search);
        FakeProduct product;
        product.current = "U:My Kick";
        Model model (product.record());
        Names asked;
        model.onRemoveRequest = [&] (const Item& i) { asked.push_back (i.key().toStdString()); };

        model.setSection (c.section);
        model.setSearchText (c.search);
        if (c.factoryOnly)
            model.clickUserKey();

        EXPECT_EQ (model.deleteEnabled(), c.deletes);
        model.clickDelete();
        // clickDelete asks through onRemoveRequest and never calls removeItem itself; the request
        // carries the selected row.
        EXPECT_EQ (asked, c.deletes ? Names { "U:My Kick" } : Names {});

        // Whether or not delete was allowed, the selection, the load button, the footer and the
        // unfiltered counts are all unchanged.
        EXPECT_EQ (model.selectedKey(), "U:My Kick");
        EXPECT_TRUE (model.loadEnabled());
        EXPECT_TRUE (model.footer().describesSelection);
        EXPECT_EQ (model.sectionCount ("All"), 8);
    }
}

// The hint of a section tells how to fill it only when the section holds nothing; rows that the
// search or the kind switches hide leave the list empty because nothing matches.
TEST (PresetBrowserModel, EmptyListTextTellsAnEmptySectionFromAFilteredOne)
{
    // With emptySections the user rows, favourites and recent list are all removed, so User,
    // Favourites and Recent hold nothing even before filtering. Their hints then win over "No
    // presets match" even when a search is also active.
    struct Case { const char* section; const char* search; bool factoryOnly; bool emptySections; const char* text; };
    const std::vector<Case> cases {
        { "User", "ba", false, false, "No presets match" },
        { "User", "", true, false, "No presets match" },
        { "Favourites", "zz", false, false, "No presets match" },
        { "Recent", "zz", false, false, "No presets match" },
        { "Drums", "zz", false, false, "No presets match" },
        { "All", "zz", false, false, "No presets match" },
        { "User", "ba", false, true, "Save a preset to see it here" },
        { "User", "", false, true, "Save a preset to see it here" },
        { "Favourites", "zz", false, true, "Click a star to add favourites" },
        { "Favourites", "", false, true, "Click a star to add favourites" },
        { "Recent", "", false, true, "Presets you load show up here" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.section) + " / " + c.search);
        FakeProduct product;
        product.recent = { "F:Kick Punch", "U:Odd" };

        // remove_if followed by erase removes every user row, leaving the six factory rows.
        if (c.emptySections)
        {
            product.favourites.clear();
            product.recent.clear();
            product.rows.erase (std::remove_if (product.rows.begin(), product.rows.end(),
                                                [] (const Item& i) { return i.isUser(); }),
                                product.rows.end());
        }

        Model model (product.record());
        model.setSection (c.section);
        model.setSearchText (c.search);
        if (c.factoryOnly)
            model.clickUserKey();

        // Each case is built so that nothing is listed; only the reason for the empty list
        // differs.
        EXPECT_TRUE (model.visibleRows().empty());
        EXPECT_EQ (model.emptyListText(), c.text);
    }
}

TEST (PresetBrowserModel, RenameOutcomes)
{
    struct Case { const char* typed; const char* result; bool selected; Names calls; const char* selectionAfter; };
    // The typed name is trimmed first; empty text or text equal to the old name makes no call at
    // all. Otherwise renameItem gets the trimmed text, the model refreshes, and a selected row
    // follows to "U:" plus the returned name. An empty return leaves the selection as it was.
    const std::vector<Case> cases {
        { "My Kick", "x", true, {}, "U:My Kick" },                     // the same name
        { "", "x", true, {}, "U:My Kick" },
        { "   ", "x", true, {}, "U:My Kick" },
        { "  My Kick  ", "x", true, {}, "U:My Kick" },                 // the same once trimmed
        { " Big Kick ", "Big Kick", true, { "rename U:My Kick -> Big Kick", "items" }, "U:Big Kick" },
        { "Big: Kick.", "Big Kick", true, { "rename U:My Kick -> Big: Kick.", "items" }, "U:Big Kick" },
        { "Big Kick", "", true, { "rename U:My Kick -> Big Kick", "items" }, "U:My Kick" },  // refused
        { "Big Kick", "Big Kick", false, { "rename U:My Kick -> Big Kick", "items" }, "F:Default" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        FakeProduct product;
        product.renameResult = c.result;
        Model model (product.record());
        model.selectKey (c.selected ? "U:My Kick" : "F:Default");
        product.log.clear();

        // The row is built here rather than taken from the product, so the rename is driven purely
        // by the passed copy.
        model.renameConfirmed (row (1, "My Kick", "Drums"), c.typed);
        EXPECT_EQ (product.actions(), c.calls);
        EXPECT_EQ (model.selectedKey(), c.selectionAfter);
    }

    // Without renameItem nothing happens, not even a refresh.
    FakeProduct product;
    // The mask clears only the renameM bit; no rename call and no items read follow.
    Model model (product.record (FakeProduct::everything & ~FakeProduct::renameM));
    product.log.clear();
    model.renameConfirmed (row (1, "My Kick", "Drums"), "New");
    EXPECT_TRUE (product.actions().empty());
}

TEST (PresetBrowserModel, DeleteOutcomes)
{
    FakeProduct product;
    Model model (product.record());
    product.log.clear();
    // A confirmed delete calls removeItem with the row, then refreshes.
    model.removeConfirmed (row (1, "Odd", "Weird"));
    EXPECT_EQ (product.actions(), (Names { "remove U:Odd", "items" }));

    FakeProduct bare;
    Model without (bare.record (FakeProduct::everything & ~FakeProduct::removeM));
    bare.log.clear();
    // Without removeItem the model still re-reads the rows.
    without.removeConfirmed (row (1, "Odd", "Weird"));
    EXPECT_EQ (bare.actions(), (Names { "items" }));
}

TEST (PresetBrowserModel, DeleteKeyAsksOnlyForASelectedUserRow)
{
    FakeProduct product;
    Model model (product.record());
    Names asked;
    model.onRemoveRequest = [&] (const Item& i) { asked.push_back (i.key().toStdString()); };

    // No current key and no selection, so nothing is asked. The factory row selected next is
    // refused as well, leaving only U:Odd.
    model.clickDelete();                   // nothing selected
    model.selectKey ("F:Default");
    model.clickDelete();
    model.selectKey ("U:Odd");
    model.clickDelete();
    EXPECT_EQ (asked, (Names { "U:Odd" }));
}

TEST (PresetBrowserModel, EmptyRecordHidesFeatures)
{
    // A default record has no callbacks at all: no rows, default sections, no keep-open key or
    // chip column. escape and moveSelection report false because there is nothing to close and
    // nothing to move through.
    Model model ({});
    EXPECT_TRUE (model.allItems().empty());
    EXPECT_EQ (toNames (model.sectionList()), (Names { "All", "Favourites", "Recent", "User" }));
    EXPECT_FALSE (model.hasKeepOpenKey());
    EXPECT_FALSE (model.keepOpen());
    EXPECT_FALSE (model.hasChipColumn());
    EXPECT_FALSE (model.escape());
    EXPECT_FALSE (model.moveSelection (1));

    // Rows without favourites: a toggle lasts until the next refresh.
    FakeProduct product;
    // Only items is present. The toggle is held inside the model, and the refresh discards it,
    // since there is no favourites callback to read back from.
    Model some (product.record (FakeProduct::itemsM));
    some.toggleFavourite (product.rows[1]);
    EXPECT_TRUE (some.isFavourite (product.rows[1]));
    some.refresh();
    EXPECT_FALSE (some.isFavourite (product.rows[1]));
    EXPECT_TRUE (some.selectedKey().isEmpty());

    // Without load a click still closes; without setKeepOpen it always closes.
    FakeProduct closing;
    // Both close and getKeepOpen are present, and getKeepOpen answers true. The click therefore
    // makes no write call, and with no load callback there is nothing to log either.
    Model closer (closing.record (FakeProduct::itemsM | FakeProduct::closeM | FakeProduct::getKeepM));
    closing.keepOpen = true;
    closing.log.clear();
    closer.activate (closing.rows[2]);
    EXPECT_EQ (closing.actions(), (Names {}));   // keep-open is read from getKeepOpen alone
    EXPECT_FALSE (closer.hasKeepOpenKey());
    // Without setKeepOpen there is no key, and clicking it makes no call.
    closer.clickKeepOpen();
    EXPECT_TRUE (closing.actions().empty());
}

TEST (PresetBrowserModel, ClicksLoadAndCloseByKeepOpen)
{
    struct Case { const char* gesture; bool keepOpen; Names calls; };
    // A single click loads and closes unless keep-open is on. A double click only closes, and only
    // when keep-open kept the window open after the first click. The load key always loads and
    // closes. An arrow step loads the next row, here Vocal Forward after Kick Punch, only when
    // keep-open is on.
    const std::vector<Case> cases {
        { "click", false, { "load F:Kick Punch", "close" } },
        { "click", true, { "load F:Kick Punch" } },
        { "double", false, {} },
        { "double", true, { "close" } },
        { "loadKey", true, { "load F:Kick Punch", "close" } },
        { "loadKey", false, { "load F:Kick Punch", "close" } },
        { "arrow", false, {} },
        { "arrow", true, { "load F:Vocal Forward" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.gesture) + (c.keepOpen ? " keep" : ""));
        FakeProduct product;
        product.keepOpen = c.keepOpen;
        Model model (product.record());
        model.selectKey ("F:Kick Punch");
        product.log.clear();

        const std::string g = c.gesture;
        if (g == "click")        model.activate (product.rows[2]);
        else if (g == "double")  model.doubleClick();
        else if (g == "loadKey") model.loadAndClose();
        else                     model.moveSelection (1);

        EXPECT_EQ (product.actions(), c.calls);
    }
}

TEST (PresetBrowserModel, KeepOpenKeyStoresTheOppositeSetting)
{
    FakeProduct product;
    Model model (product.record());
    EXPECT_TRUE (model.hasKeepOpenKey());
    // Each click reads the stored flag and writes its opposite. The leading "items" comes from the
    // constructor, because the log was not cleared.
    model.clickKeepOpen();
    model.clickKeepOpen();
    EXPECT_EQ (product.actions(), (Names { "items", "setKeepOpen on", "setKeepOpen off" }));
}

TEST (PresetBrowserModel, ArrowKeysTable)
{
    // Start selection, step -> selected row afterwards; "" means not among the visible rows.
    struct Case { const char* start; int step; const char* expected; };
    // Drums lists Drum Bus Glue, Kick Punch and My Kick. A step at either end stays on the end row
    // and still reports true.
    const std::vector<Case> cases {
        { "", 1, "Drum Bus Glue" }, { "", -1, "Drum Bus Glue" },   // no visible selection: the first row
        { "U:Odd", -1, "Drum Bus Glue" },                           // section Drums: Odd is not shown
        { "F:Drum Bus Glue", -1, "Drum Bus Glue" },
        { "F:Drum Bus Glue", 1, "Kick Punch" },
        { "U:My Kick", 1, "My Kick" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.start) + " " + std::to_string (c.step));
        FakeProduct product;
        Model model (product.record());
        model.setSection ("Drums");
        model.selectKey (c.start);
        EXPECT_TRUE (model.moveSelection (c.step));
        EXPECT_EQ (model.selectedItem()->name, c.expected);
    }

    FakeProduct product;
    Model model (product.record());
    model.setSearchText ("nothing matches this");
    model.selectKey ("F:Default");
    // With nothing visible, moveSelection reports false and leaves the hidden selection alone.
    EXPECT_FALSE (model.moveSelection (1));
    EXPECT_EQ (model.selectedKey(), "F:Default");
}

std::vector<Item> numberedRows (int count)
{
    std::vector<Item> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back (row (0, ("P" + juce::String (i).paddedLeft ('0', 2)).toRawUTF8(), "X"));
    return rows;
}

TEST (PresetBrowserModel, ScrollingFollowsTheSelectionAndTheWheel)
{
    // The expected slot counts per height are 8 for 560, 2 for 300, and at least 1 even for a zero
    // height.
    EXPECT_EQ (Model::rowSlotsForHeight (560.0f), 8);
    EXPECT_EQ (Model::rowSlotsForHeight (0.0f), 1);
    EXPECT_EQ (Model::rowSlotsForHeight (300.0f), 2);

    FakeProduct product;
    product.rows = numberedRows (20);
    Model model (product.record());

    model.selectKey ("F:P07");
    model.laidOut (560.0f);
    // Eight slots showing rows 5 to 12 with P07 selected; P07 sits at index 2 of that window.
    EXPECT_EQ (model.firstRow(), 5);    // the selection is the third row shown

    model.moveSelection (1);            // P08 is below the list: it becomes the last row shown
    EXPECT_EQ (model.firstRow(), 5);
    model.moveSelection (1);
    model.moveSelection (1);
    model.moveSelection (1);            // P11, still shown
    EXPECT_EQ (model.firstRow(), 5);
    model.moveSelection (1);
    model.moveSelection (1);            // P13
    // P12 is still in rows 5 to 12, but P13 is past the end, so the window moves by one, to 6
    // through 13, to keep it as the last row shown.
    EXPECT_EQ (model.firstRow(), 6);
    model.selectKey ("F:P03");
    model.moveSelection (-1);           // P02 above the list
    // P02 lies above the window, so the first row becomes 2 and P02 is shown at the top.
    EXPECT_EQ (model.firstRow(), 2);

    struct Wheel { float delta; int first; };
    // Each wheel event moves by one row whatever its size. Any negative delta scrolls down one (2
    // to 3, 3 to 4); zero or positive scrolls up one (4 to 3, 3 to 2).
    for (const auto& w : std::vector<Wheel> { { -5.0f, 3 }, { -0.01f, 4 }, { 0.0f, 3 }, { 3.0f, 2 } })
    {
        model.wheel (w.delta);
        EXPECT_EQ (model.firstRow(), w.first) << w.delta;
    }

    for (int i = 0; i < 30; ++i)
        model.wheel (-1.0f);
    // Scrolling stops at 20 minus 8, so that the last slot holds the last row.
    EXPECT_EQ (model.firstRow(), 12);   // 20 rows, 8 shown

    model.setSearchText ("P1");
    // A new search resets the scroll to the top; P10 to P19 leave ten rows, so the lowest first
    // row is 2.
    EXPECT_EQ (model.firstRow(), 0);
    model.wheel (-1.0f);                 // 10 rows: two steps are possible
    model.wheel (-1.0f);
    model.wheel (-1.0f);
    EXPECT_EQ (model.firstRow(), 2);

    // Fewer rows after a refresh clamp the position.
    model.setSearchText ({});
    for (int i = 0; i < 30; ++i)
        model.wheel (-1.0f);
    product.rows = numberedRows (10);
    model.refresh();
    // After clearing the search the view sits at 12, and the refresh down to ten rows clamps it to
    // 10 minus 8, which is 2.
    EXPECT_EQ (model.firstRow(), 2);
}

TEST (PresetBrowserModel, FirstLayoutScrollsToTheCurrentPreset)
{
    struct Case { int rows; const char* current; float firstHeight; int first; };
    // The first layout with a real height places the current row at index 2 of the window, capped
    // at the end of the list and at 0. P19 of 30 gives 17, P19 of 20 gives 12, and P01 gives 0.
    const std::vector<Case> cases {
        { 30, "F:P19", 560.0f, 17 },  // the 20th row is the third shown
        { 20, "F:P19", 560.0f, 12 },  // the last of 20: as far as the list goes
        { 30, "F:P01", 560.0f, 0 },
        { 30, "F:P00", 560.0f, 0 },
        { 30, "F:Gone", 560.0f, 0 },
        { 30, "F:P10", 0.0f, 0 },     // no height yet: waits for a real layout
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.current);
        FakeProduct product;
        product.rows = numberedRows (c.rows);
        product.current = c.current;
        Model model (product.record());
        model.laidOut (c.firstHeight);
        EXPECT_EQ (model.firstRow(), c.first);
    }

    FakeProduct product;
    product.rows = numberedRows (30);
    product.current = "F:P19";
    Model model (product.record());
    model.laidOut (0.0f);
    model.laidOut (560.0f);
    // The zero-height layout did not use up the first layout, so 560 still scrolls to P19.
    EXPECT_EQ (model.firstRow(), 17);
    model.wheel (1.0f);
    model.laidOut (600.0f);               // later layouts only clamp
    // After wheel(1) the view is at 16; the 600 layout keeps that position instead of scrolling to
    // the current row again.
    EXPECT_EQ (model.firstRow(), 16);
}

TEST (PresetBrowserModel, TooltipIsTheDescriptionOfTheRowInTheSlot)
{
    FakeProduct product;
    Model model (product.record());
    model.setSection ("Drums");
    // Slots count from the first row shown; slot 2 in Drums is My Kick, and slots past the list or
    // below zero give no text.
    EXPECT_EQ (model.tooltipForSlot (0), "Holds the kit together");
    EXPECT_EQ (model.tooltipForSlot (2), "Mine");
    EXPECT_EQ (model.tooltipForSlot (3), "");
    EXPECT_EQ (model.tooltipForSlot (-1), "");
}

TEST (PresetBrowserModel, FavouritesToggleAndStore)
{
    FakeProduct product;
    // The duplicated Kick Punch key makes the model see it as starred; turning it off removes both
    // copies through setFavourite.
    product.favourites = { "F:Kick Punch", "U:Odd", "F:Kick Punch" };
    Model model (product.record());
    product.log.clear();

    model.toggleFavourite (product.rows[2]);   // every copy goes
    model.toggleFavourite (product.rows[1]);   // appended at the end
    EXPECT_EQ (product.actions(), (Names { "setFavourite F:Kick Punch off", "setFavourite F:Drum Bus Glue on" }));
    // What remains after both toggles is U:Odd and F:Drum Bus Glue.
    EXPECT_EQ (model.sectionCount ("Favourites"), 2);
}

// The browser holds no list of its own that it writes back: a star made elsewhere meanwhile (another
// browser, another process) stays, and the browser shows it after its next toggle.
TEST (PresetBrowserModel, ATogglePassesOneKeyAndReadsTheListAfresh)
{
    FakeProduct product;
    Model model (product.record());
    // The model has already read the list in its constructor; this star is added to the product
    // behind its back.
    product.favourites.add ("U:Odd");    // starred elsewhere after this browser read the list
    product.log.clear();

    model.toggleFavourite (product.rows[1]);
    EXPECT_EQ (product.takeActions(), (Names { "setFavourite F:Drum Bus Glue on" }));
    EXPECT_EQ (product.favourites, (juce::StringArray { "F:Kick Punch", "U:Odd", "F:Drum Bus Glue" }));
    EXPECT_EQ (model.favouriteKeys(), product.favourites);

    // The toggle decides on and off from a fresh read, so a key unstarred elsewhere is turned on
    // here, not off.
    product.favourites.removeString ("F:Kick Punch");    // unstarred elsewhere: toggling it here stars it
    model.toggleFavourite (product.rows[2]);
    EXPECT_EQ (product.actions(), (Names { "setFavourite F:Kick Punch on" }));
}

//==================================================================================================
struct MenuEntry
{
    std::string text;
    std::function<void()> action;
};

std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    // MenuItemIterator is built without its recursive flag, so it only walks the top level;
    // separators show as "---" and section headers in brackets.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        const auto text = item.isSeparator ? std::string ("---")
                        : item.isSectionHeader ? "[" + item.text.toStdString() + "]"
                                               : item.text.toStdString();
        entries.push_back ({ text, item.action });
    }
    return entries;
}

Names textsOf (const juce::PopupMenu& menu)
{
    Names texts;
    for (const auto& e : entriesOf (menu))
        texts.push_back (e.text);
    return texts;
}

TEST (PresetBrowserModel, RowMenuContentsTable)
{
    // Drops the three optional callbacks that add menu extras: editMeta, showInFolder and
    // setHidden.
    const int noExtras = FakeProduct::everything & ~(FakeProduct::editM | FakeProduct::folderM | FakeProduct::hiddenM);
    struct Case { Item item; int members; Names texts; };
    // Each menu starts with a header naming the row, then Load, then a favourite entry whose label
    // follows the current star state. Extras follow a separator only when a callback provides one:
    // Hide or Unhide for factory rows, and Edit, Rename, Delete, Show in folder for user rows.
    // Default gets no Hide even with everything set.
    const std::vector<Case> cases {
        { row (0, "Kick Punch", "Drums"), FakeProduct::everything,
          { "[Kick Punch]", "Load", "Remove from favourites", "---", "Hide" } },
        { row (0, "Bass Tame", "Bass", 2, "", {}, true), FakeProduct::everything,
          { "[Bass Tame]", "Load", "Add to favourites", "---", "Unhide" } },
        { row (0, "Default", "Init"), FakeProduct::everything, { "[Default]", "Load", "Add to favourites" } },
        { row (0, "Kick Punch", "Drums"), noExtras, { "[Kick Punch]", "Load", "Remove from favourites" } },
        { row (1, "My Kick", "Drums"), FakeProduct::everything,
          { "[My Kick]", "Load", "Add to favourites", "---", "Edit category / tags...", "Rename...", "Delete...", "Show in folder" } },
        { row (1, "My Kick", "Drums"), noExtras,
          { "[My Kick]", "Load", "Add to favourites", "---", "Rename...", "Delete..." } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.item.name + " " + juce::String (c.members));
        FakeProduct product;
        Model model (product.record (c.members));
        EXPECT_EQ (textsOf (model.rowMenu (c.item)), c.texts);
    }
}

TEST (PresetBrowserModel, RowMenuActionsCallTheRecordWithTheRowCopy)
{
    FakeProduct product;
    Model model (product.record());
    Names asked;
    model.onRenameRequest = [&] (const Item& i) { asked.push_back ("rename " + i.key().toStdString()); };
    model.onRemoveRequest = [&] (const Item& i) { asked.push_back ("remove " + i.key().toStdString()); };

    auto user = row (1, "My Kick", "Drums");
    const auto userMenu = model.rowMenu (user);
    // The menu was built from a copy, so its actions still use the name My Kick.
    user.name = "changed after the menu was built";
    const auto factoryMenu = model.rowMenu (row (0, "Kick Punch", "Drums"));
    product.log.clear();

    for (const auto& e : entriesOf (userMenu))
        if (e.action)
            e.action();
    for (const auto& e : entriesOf (factoryMenu))
        if (e.action)
            e.action();

    // Actions fire in menu order. Load, favourite, edit and folder go straight to the record, and
    // Hide calls setHidden and then refreshes. Rename and Delete instead go to the model's request
    // hooks.
    EXPECT_EQ (product.actions(), (Names { "load U:My Kick", "setFavourite U:My Kick on", "edit U:My Kick",
                                           "folder U:My Kick", "load F:Kick Punch", "setFavourite F:Kick Punch off",
                                           "setHidden F:Kick Punch on", "items" }));
    EXPECT_EQ (asked, (Names { "rename U:My Kick", "remove U:My Kick" }));
}

TEST (PresetBrowserModel, RowMenuChosenAfterTheBrowserIsGoneDoesNothing)
{
    FakeProduct product;
    auto model = std::make_unique<Model> (product.record());
    int asked = 0;
    // Both hooks share one counter, so a single check proves that neither fired.
    model->onRenameRequest = model->onRemoveRequest = [&] (const Item&) { ++asked; };
    const auto userMenu = model->rowMenu (row (1, "My Kick", "Drums"));
    const auto factoryMenu = model->rowMenu (row (0, "Kick Punch", "Drums"));
    // Destroying the model before any entry is chosen; every action must then see that the model
    // is gone and make no record call or request.
    model.reset();
    product.log.clear();

    for (const auto* menu : { &userMenu, &factoryMenu })
        for (const auto& e : entriesOf (*menu))
            if (e.action)
                e.action();

    EXPECT_TRUE (product.log.empty());
    EXPECT_EQ (asked, 0);
}

TEST (PresetBrowserModel, CloseThatDeletesTheBrowserEndsTheAction)
{
    FakeProduct product;
    std::unique_ptr<Model> model;
    auto record = product.record();
    // close destroys the model from inside the model's own call; the activate, loadAndClose and
    // escape paths must not touch the model after calling close.
    record.close = [&] { product.log.push_back ("close"); model.reset(); };
    record.load = [&] (const Item& i) { product.log.push_back ("load " + i.key().toStdString()); };

    model = std::make_unique<Model> (record);
    model->activate (product.rows[1]);
    // The pointer is cleared by close itself, which shows that close was reached.
    EXPECT_EQ (model, nullptr);

    model = std::make_unique<Model> (record);
    model->selectKey ("F:Default");
    model->loadAndClose();
    EXPECT_EQ (model, nullptr);

    model = std::make_unique<Model> (record);
    EXPECT_TRUE (model->escape());
    EXPECT_EQ (model, nullptr);
    EXPECT_EQ (product.actions(), (Names { "items", "load F:Drum Bus Glue", "close", "items", "load F:Default", "close",
                                           "items", "close" }));
}

TEST (PresetBrowserModel, FooterTexts)
{
    const juce::String counts (juce::CharPointer_UTF8 ("6 factory \xc2\xb7 2 user \xc2\xb7 Double-click to load"));
    struct Case { const char* selected; const char* search; bool describes; const char* description; const char* tags; };
    // With a known row selected that has a description or tags, the footer describes it, whether
    // or not the search shows it; an empty description falls back to the name. Otherwise it shows
    // counts over all rows. Odd has neither description nor tags, so it gets counts too.
    const std::vector<Case> cases {
        { "", "", false, "", "" },
        { "F:Gone", "", false, "", "" },
        { "F:Drum Bus Glue", "", true, "Holds the kit together", "#drums  #bus  #glue" },
        { "F:Drum Bus Glue", "no row matches", true, "Holds the kit together", "#drums  #bus  #glue" },
        { "F:Default", "", true, "Default", "#init  #default" },     // no description: the name
        { "U:Odd", "", false, "", "" },                              // neither description nor tags
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.selected);
        FakeProduct product;
        Model model (product.record());
        model.selectKey (c.selected);
        model.setSearchText (c.search);
        // With user rows switched off, the counts line still reports two user rows.
        model.clickFactoryKey();   // the counts include rows the filters hide
        const auto f = model.footer();
        EXPECT_EQ (f.describesSelection, c.describes);
        EXPECT_EQ (f.description, c.description);
        EXPECT_EQ (f.tagLine, c.tags);
        EXPECT_EQ (f.counts, c.describes ? juce::String() : counts);
    }

    // Sections that hold nothing show their hints.
    FakeProduct product;
    product.favourites.clear();
    product.rows.erase (std::remove_if (product.rows.begin(), product.rows.end(), [] (const Item& i) { return i.isUser(); }),
                        product.rows.end());
    Model model (product.record());
    for (const auto& [section, text] : std::vector<std::pair<const char*, const char*>> {
             { "Favourites", "Click a star to add favourites" }, { "User", "Save a preset to see it here" },
             { "Recent", "Presets you load show up here" }, { "All", "No presets match" }, { "Drums", "No presets match" } })
    {
        model.setSection (section);
        EXPECT_EQ (model.emptyListText(), text) << section;
    }

    // Tags are trimmed, lower-cased and prefixed with '#', empty ones are dropped, and the results
    // are joined by two spaces.
    EXPECT_EQ (Model::tagLine ({ " Drums", "", "BUS ", "  " }), "#drums  #bus");
    EXPECT_EQ (Model::tagLine ({}), "");
    EXPECT_EQ (Model::countsLine (catalogue()),
               juce::String (juce::CharPointer_UTF8 ("6 factory \xc2\xb7 2 user \xc2\xb7 Double-click to load")));
}

TEST (PresetBrowserModel, SaveAsAndChangesReachTheView)
{
    FakeProduct product;
    Model model (product.record());
    int changes = 0;
    model.onChange = [&] { ++changes; };

    // saveAs is passed through without a change notice, and an unknown section is ignored without
    // one.
    model.clickSaveAs();
    model.setSection ("No such section");
    EXPECT_EQ (changes, 0);
    model.setSection ("User");
    model.selectKey ("U:Odd");
    model.toggleFavourite (product.rows[7]);
    model.clickFactoryKey();
    model.refresh();
    // One notice each for setSection, selectKey, toggleFavourite, clickFactoryKey and refresh.
    EXPECT_EQ (changes, 5);
    EXPECT_EQ (product.actions().front(), "items");
    EXPECT_EQ (product.actions()[1], "saveAs");
}
//==================================================================================================
TEST (PresetBrowserModel, KeyboardTable)
{
    using K = juce::KeyPress;
    const auto plain = juce::ModifierKeys();
    struct Case
    {
        const char* what;
        int key;
        juce::ModifierKeys mods;
        bool keepOpen, withClose, emptyList, handled;
        Names calls;
        const char* selected;
    };
    // handled is what keyPressed returns. With modifiers, escape, arrows and return all go
    // unhandled, as do letters. Escape is handled only when close exists, even on an empty list.
    // Arrows and return are unhandled when nothing is listed. Return loads and closes even with
    // keep-open on.
    const std::vector<Case> cases {
        { "escape", K::escapeKey, plain, false, true, false, true, { "close" }, "Kick Punch" },
        { "escape on an empty list", K::escapeKey, plain, false, true, true, true, { "close" }, "Kick Punch" },
        { "escape without close", K::escapeKey, plain, false, false, false, false, {}, "Kick Punch" },
        { "alt escape", K::escapeKey, juce::ModifierKeys::altModifier, false, true, false, false, {}, "Kick Punch" },
        { "down", K::downKey, plain, false, true, false, true, {}, "My Kick" },
        { "down keep open", K::downKey, plain, true, true, false, true, { "load U:My Kick" }, "My Kick" },
        { "up keep open", K::upKey, plain, true, true, false, true, { "load F:Drum Bus Glue" }, "Drum Bus Glue" },
        { "shift down", K::downKey, juce::ModifierKeys::shiftModifier, false, true, false, false, {}, "Kick Punch" },
        { "down on an empty list", K::downKey, plain, false, true, true, false, {}, "Kick Punch" },
        { "return", K::returnKey, plain, false, true, false, true, { "load F:Kick Punch", "close" }, "Kick Punch" },
        { "return keep open", K::returnKey, plain, true, true, false, true, { "load F:Kick Punch", "close" }, "Kick Punch" },
        { "ctrl return", K::returnKey, juce::ModifierKeys::ctrlModifier, false, true, false, false, {}, "Kick Punch" },
        { "return on an empty list", K::returnKey, plain, false, true, true, false, {}, "Kick Punch" },
        { "a letter", 'a', plain, false, true, false, false, {}, "Kick Punch" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeProduct product;
        product.keepOpen = c.keepOpen;
        int members = FakeProduct::everything;
        if (! c.withClose)
            members &= ~FakeProduct::closeM;
        Model model (product.record (members));
        model.setSection ("Drums");
        model.selectKey ("F:Kick Punch");
        if (c.emptyList)
            model.setSearchText ("no row has this");
        product.log.clear();

        // Drums with Kick Punch selected: down moves to My Kick and up to Drum Bus Glue, loading
        // the new row only when keep-open is on.
        EXPECT_EQ (model.keyPressed (K (c.key, c.mods, 0)), c.handled);
        EXPECT_EQ (product.actions(), c.calls);
        EXPECT_EQ (model.selectedItem()->name, c.selected);
    }
}

TEST (PresetBrowserModel, MouseTable)
{
    const orvu::PresetBrowserLayout layout (1330, 560, true, true);
    // inRow and star build points in one slot's band at two x positions; the expectations treat
    // the first as the row body and the second as that slot's star.
    auto inRow = [] (int slot, float x = 600.0f) { return juce::Point<float> (x, 150.0f + 40.0f * (float) slot); };
    auto star = [] (int slot) { return juce::Point<float> (270.0f, 150.0f + 40.0f * (float) slot); };

    struct Case
    {
        const char* what;
        juce::Point<float> point;
        bool right, doubleClick, keepOpen;
        Names calls;
        const char* selected;
        const char* menuFor;
        const char* section;
    };
    // The model starts in Drums with U:Odd selected, which is not listed there, so a selection
    // that stays U:Odd shows the gesture selected nothing. A star click toggles Kick Punch without
    // selecting it. A right click selects and returns the row for a menu, even on the star. Double
    // clicks never select; they only close, and only on a left click in a row body with keep-open
    // on.
    const std::vector<Case> cases {
        { "click loads and closes", inRow (0), false, false, false, { "load F:Drum Bus Glue", "close" }, "F:Drum Bus Glue", nullptr, "Drums" },
        { "click with keep-open loads", inRow (0), false, false, true, { "load F:Drum Bus Glue" }, "F:Drum Bus Glue", nullptr, "Drums" },
        { "star toggles only", star (1), false, false, false, { "setFavourite F:Kick Punch off" }, "U:Odd", nullptr, "Drums" },
        { "right click selects for the menu", inRow (2), true, false, false, {}, "U:My Kick", "My Kick", "Drums" },
        { "right click on a star too", star (2), true, false, false, {}, "U:My Kick", "My Kick", "Drums" },
        { "gap between rows", { 600.0f, 179.0f }, false, false, false, {}, "U:Odd", nullptr, "Drums" },
        { "below the last row", inRow (3), false, false, false, {}, "U:Odd", nullptr, "Drums" },
        { "section", { 100.0f, 108.0f + 31.0f * 6 + 3 }, false, false, false, {}, "U:Odd", nullptr, "Bass" },
        { "section below the list", { 100.0f, 108.0f + 31.0f * 8 + 3 }, false, false, false, {}, "U:Odd", nullptr, "Drums" },
        { "double click keep-open", inRow (0), false, true, true, { "close" }, "U:Odd", nullptr, "Drums" },
        { "double click", inRow (0), false, true, false, {}, "U:Odd", nullptr, "Drums" },
        { "double click star", star (0), false, true, true, {}, "U:Odd", nullptr, "Drums" },
        { "double right click", inRow (0), true, true, true, {}, "U:Odd", nullptr, "Drums" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeProduct product;
        product.keepOpen = c.keepOpen;
        Model model (product.record());
        model.laidOut (560.0f);
        model.setSection ("Drums");
        model.selectKey ("U:Odd");
        product.log.clear();

        std::optional<Item> menu;
        // Only mouseDown returns a row to open a menu for, so double-click cases keep menu empty.
        if (c.doubleClick)
            model.mouseDoubleClick (layout, c.point, c.right);
        else
            menu = model.mouseDown (layout, c.point, c.right);

        EXPECT_EQ (product.actions(), c.calls);
        EXPECT_EQ (model.selectedKey(), c.selected);
        EXPECT_EQ (menu.has_value(), c.menuFor != nullptr);
        if (menu && c.menuFor != nullptr)
        {
            EXPECT_EQ (menu->name, c.menuFor);
        }
        EXPECT_EQ (model.currentSection(), c.section);
    }
}

TEST (PresetBrowserModel, HoverFollowsTheMouse)
{
    const orvu::PresetBrowserLayout layout (1330, 560, true, true);
    FakeProduct product;
    product.rows = numberedRows (20);
    Model model (product.record());
    model.laidOut (560.0f);

    // The first hover over a row slot reports a change; moving within that same slot reports none.
    EXPECT_TRUE (model.mouseMove (layout, { 600.0f, 190.0f }));
    EXPECT_EQ (model.hoverRow(), 1);
    EXPECT_FALSE (model.mouseMove (layout, { 700.0f, 195.0f }));
    // Scrolling keeps the hovered slot even though another row now sits under it; these numbered
    // rows have no description, so the tooltip is empty.
    model.wheel (-1.0f);                        // the slot stays, another row is under it
    EXPECT_EQ (model.hoverRow(), 1);
    EXPECT_EQ (model.tooltipForSlot (model.hoverRow()), "");
    // Hovering the section list sets the section hover and clears the row hover; mouseExit clears
    // the section hover too.
    EXPECT_TRUE (model.mouseMove (layout, { 100.0f, 142.0f }));
    EXPECT_EQ (model.hoverSection(), 1);
    EXPECT_EQ (model.hoverRow(), -1);
    model.mouseExit();
    EXPECT_EQ (model.hoverSection(), -1);
}
} // namespace
