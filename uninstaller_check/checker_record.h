// The game's record and its neighbours, as the checker writes them: the
// data the build generates from the fixture (game_record_data.h), and the
// keys derived from it. The fixture's first key is the game key; it and the
// keys under it are the record, all else its neighbours.
#pragma once

#include <string>
#include <vector>

#include "game_record_data.h"

namespace checker_record {

struct entry {
    bool under_current_user;  // else HKEY_LOCAL_MACHINE, the 32-bit view
    std::wstring path;
    std::wstring name;
    std::wstring data;
    bool is_value;
};

// The fixture's keys and values at or under the game key, and all the others.
std::vector<entry> record_entries();
std::vector<entry> neighbour_entries();
// The record's keys, innermost first.
std::vector<std::wstring> record_keys();
// The trees below SOFTWARE the fixture writes in ("SOFTWARE\Vendor"): the
// checker's to write, and to clear.
std::vector<std::wstring> fixture_trees();

inline std::wstring const software = L"SOFTWARE";
inline std::wstring const game_key = fixture_entries[0].path;
inline std::vector<std::wstring> const whole_record = record_keys();
// The record's key right under the game key.
inline std::wstring const online_content_key = whole_record.at(whole_record.size() - 2);
// What the extra_subkey case adds under the game key: the player's saved games.
inline std::wstring const extra_subkey = game_key + L"\\saved_games";
inline wchar_t const extra_subkey_value[] = L"Slot1";
inline wchar_t const extra_subkey_data[] = L"Chapter 3";

// Writes the neighbours: under HKEY_LOCAL_MACHINE in the 32-bit view, and
// those the fixture gives under the user there. Empty, or why not.
[[nodiscard]] std::string write_neighbours();
// Removes the fixture's trees from both views and from the user's. Empty, or why not.
[[nodiscard]] std::string clear_fixture_keys();

}  // namespace checker_record
