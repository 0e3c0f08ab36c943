// The game's record and the shared registry cases, applied to the stand-in.
#pragma once

#include <string>
#include <vector>

#include "game_record.h"
#include "registry_cases.h"

namespace record {

// Writes one seed step, or the fixture's record or neighbours, into the stand-in.
void apply(registry_cases::step const& step);
void install();
void install_neighbours();

// A stand-in snapshot with the given keys, and the values they held, taken
// out; key names compare without regard to case.
std::vector<std::string> without_keys(std::vector<std::string> lines, std::vector<std::string> const& keys);

}  // namespace record
