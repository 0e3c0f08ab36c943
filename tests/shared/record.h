// The game's record and the shared registry cases, applied to the stand-in.
// Snapshots less some keys: record::without_keys (key_names.h).
#pragma once

#include "game_record.h"
#include "registry_cases.h"

namespace record {

// Writes one seed step, or the fixture's record or neighbours, into the stand-in.
void apply(registry_cases::step const& step);
void install();
void install_neighbours();

}  // namespace record
