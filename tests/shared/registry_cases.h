// Registry states and what one run of the tool does to each: one table,
// read by the host suite against the stand-in and by the Windows suite
// against the real registry, under the same names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace registry_cases {

// Where a step writes: HKEY_LOCAL_MACHINE as the 32-bit tool sees it (the
// 32-bit view), HKEY_LOCAL_MACHINE's other view (64-bit; only under WOW64),
// or HKEY_CURRENT_USER.
enum class place : std::uint8_t { tool_view, other_view, current_user };

enum class step_kind : std::uint8_t {
    record,      // the fixture's record
    neighbours,  // the fixture's other keys and values
    add_key,
    set_value,
    remove_tree,  // the key and all below it
};

struct step {
    step_kind kind;
    place where;
    std::string path;  // below the root
    std::string name;
    std::string data;
};

step record(place where = place::tool_view);
step neighbours();
step key(std::string path, place where = place::tool_view);
step value(std::string path, std::string name, std::string data, place where = place::tool_view);
step without(std::string path, place where = place::tool_view);

struct removal_case {
    std::string name;
    std::vector<step> seed;
    std::vector<std::string> removed;  // the keys the run removes, tool view
    std::int32_t status;               // the tool's exit status
    bool needs_two_views;              // skipped where the registry has one view
};

std::vector<removal_case> removal_cases();

// RegDeleteKeyA itself, relative to a key seeded with A\B\C (C holding a
// value) and A\D: what it answers and which of those keys are left.
struct deletion_case {
    std::string name;
    char const* path;  // may be null
    std::int32_t status;
    std::vector<std::string> left;
};

std::vector<deletion_case> deletion_cases();

}  // namespace registry_cases
