// Registry states around the game's record, made from a seed: the three
// keys present or not, values and extra subkeys at each level (some named
// almost like the record's), siblings, the branch above partly missing,
// other letter cases, and the record in the other view.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "registry_cases.h"

namespace state_generator {

// The state for one seed; other_view steps only where two views exist.
std::vector<registry_cases::step> generate(std::uint64_t seed, bool two_views);

// The steps, one per line, for a failure message.
std::string describe(std::vector<registry_cases::step> const& steps);

}  // namespace state_generator
