// One generated state run through the stand-in, with the tool's own removal
// compiled against it: kept apart from <windows.h>, whose registry names
// the stand-in's would clash with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "registry_cases.h"

struct outcome {
    std::int32_t status;
    std::vector<std::string> tree;  // see outcome_line()
};

outcome run_on_standin(std::vector<registry_cases::step> const& steps);

// How both sides write a key or value of HKEY_LOCAL_MACHINE for comparing:
// the view, then the path below SOFTWARE, then the value, if any.
std::string outcome_line(bool other_view, std::string const& path_below_software, std::string const& value);

// Whether a path below SOFTWARE lies where the states are made.
bool in_compared_branch(std::string const& path_below_software);
