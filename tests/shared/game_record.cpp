/*
 * Splits the registry entries parsed from game_record_fixture into those at or under game_key in
 * HKEY_LOCAL_MACHINE and all the others.
 */
#include "game_record.h"

#include <algorithm>

#include "game_record_fixture.h"

namespace record {

namespace {

bool in_record(reg_file::entry const& e)
{
    // Comparing the prefix with game_key plus a backslash counts subkeys, but not siblings whose
    // names just start with game_key.
    return e.root == "HKEY_LOCAL_MACHINE" &&
           (same_key_name(e.path, game_key) || same_key_name(e.path.substr(0, game_key.size() + 1), game_key + "\\"));
}

std::vector<reg_file::entry> fixture_entries(bool record)
{
    // Parsed on first use and shared by both callers.
    static std::vector<reg_file::entry> const all = reg_file::parse(game_record_fixture);
    std::vector<reg_file::entry> chosen;
    std::copy_if(all.begin(), all.end(), std::back_inserter(chosen),
                 [record](reg_file::entry const& e) { return in_record(e) == record; });
    return chosen;
}

}  // namespace

std::vector<reg_file::entry> record_entries()
{
    return fixture_entries(true);
}

std::vector<reg_file::entry> neighbour_entries()
{
    return fixture_entries(false);
}

}  // namespace record
