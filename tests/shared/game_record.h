// The game's record and its neighbours, as tests/fixtures/game_record.reg
// describes them, and the record's key paths spelled key by key so the
// tests do not lean on the tool's own literals.
#pragma once

#include <string>
#include <vector>

#include "key_names.h"
#include "reg_file.h"

namespace record {

inline std::string const software = "SOFTWARE";
inline std::string const vendor = software + "\\Quorvane";
inline std::string const vastrel = vendor + "\\Pallisor\\Installed Games\\vastrel";
inline std::string const game_key = vastrel + "\\Kestry-2007";
inline std::string const online_content_key = game_key + "\\online_content";
inline std::string const content_key = online_content_key + "\\Kestry_velloc_eu";
inline std::vector<std::string> const whole_record = {content_key, online_content_key, game_key};  // innermost first

// The fixture's keys and values at or under the game key, and all the others.
std::vector<reg_file::entry> record_entries();
std::vector<reg_file::entry> neighbour_entries();

}  // namespace record
