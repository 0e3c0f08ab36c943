// The three scenarios, each from the installed state: the record shaped as
// a player's machine may have it, the uninstaller run the system's silent
// way, and the verdict from the state afterwards.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "installed_package.h"

struct scenario {
    char const* name;
    bool expect_completed;  // or stopped
    char const* passing_reason;  // what the table says when the case passes
};

std::vector<scenario> const& scenarios();

enum class verdict { pass, fail, hung };

struct case_result {
    std::string name;
    verdict outcome;
    std::optional<DWORD> exit_code;  // the uninstaller's, as started
    std::string reason;
    DWORD milliseconds;
};

struct run_options {
    bool in_place;  // run the uninstaller in place, where the system can
    DWORD timeout_seconds;
};

case_result run_scenario(installed_package const& installed, scenario const& s, run_options const& options);

// Undoes what a case left (record, entry, files) so that the package can be
// installed afresh: the uninstaller again with the record gone (unless it
// hung before), then by hand. Empty, or what could not be undone.
[[nodiscard]] std::string remove_leftovers(installed_package const& installed, run_options const& options,
                                           bool run_uninstaller);
