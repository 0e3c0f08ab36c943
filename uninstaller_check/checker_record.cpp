/*
 * Splits the generated fixture into the game's record and its neighbours, and derives from it the
 * record's keys, innermost first, and the trees the checker writes and clears. Each list is
 * rebuilt from fixture_entries at each call.
 */
#include "checker_record.h"

#include <algorithm>

#include "winmachine/registry.h"
#include "winmachine/windows_text.h"

namespace checker_record {

namespace {

std::vector<entry> fixture(bool in_record)
{
    std::wstring const game = fixture_entries[0].path;
    std::vector<entry> chosen;
    for (fixture_entry const& e : fixture_entries) {
        bool const user = e.root == fixture_root::current_user;
        // An HKEY_LOCAL_MACHINE entry at or under the first entry's path is the record; user
        // entries and all others are neighbours, so the two calls together cover each entry
        // exactly once.
        if ((!user && at_or_under_registry_key(e.path, game)) == in_record) {
            // A null name marks a key, which is kept with an empty name and empty data.
            chosen.push_back({user, e.path, e.name != nullptr ? e.name : L"", e.data != nullptr ? e.data : L"",
                              e.name != nullptr});
        }
    }
    return chosen;
}

}  // namespace

std::vector<entry> record_entries()
{
    return fixture(true);
}

std::vector<entry> neighbour_entries()
{
    return fixture(false);
}

std::vector<std::wstring> record_keys()
{
    std::vector<std::wstring> keys;
    for (entry const& e : record_entries()) {
        if (!e.is_value) {
            keys.push_back(e.path);
        }
    }
    // Deeper paths come first; the sort is stable, so keys of equal depth keep the fixture's
    // order.
    std::stable_sort(keys.begin(), keys.end(), [](std::wstring const& a, std::wstring const& b) {
        return std::count(a.begin(), a.end(), L'\\') > std::count(b.begin(), b.end(), L'\\');
    });
    return keys;
}

std::vector<std::wstring> fixture_trees()
{
    std::vector<std::wstring> trees;
    for (fixture_entry const& e : fixture_entries) {
        std::wstring const path = e.path;
        // Cuts at the second backslash, so SOFTWARE\Vendor\Game gives SOFTWARE\Vendor; a path with
        // fewer backslashes stays whole.
        std::wstring const tree = path.substr(0, path.find(L'\\', path.find(L'\\') + 1));
        auto const same_tree = [&tree](std::wstring const& t) { return same_registry_name(t, tree); };
        if (std::none_of(trees.begin(), trees.end(), same_tree)) {
            trees.push_back(tree);
        }
    }
    return trees;
}

std::string write_neighbours()
{
    std::string failures;
    for (entry const& e : neighbour_entries()) {
        std::string const failure = set_value_under(e.under_current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE,
                                                    e.under_current_user ? 0 : view32, e.path, e.name, e.data);
        if (!failure.empty()) {
            failures += (failures.empty() ? "" : "; ") + failure;
        }
    }
    return failures;
}

std::string clear_fixture_keys()
{
    return clear_test_keys(fixture_trees());
}

}  // namespace checker_record
