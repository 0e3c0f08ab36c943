// The three scenarios, each from the installed state: the record shaped as
// a player's machine may have it, the uninstaller run the system's silent
// way, and what the machine shows afterwards gathered for the verdict
// (judge.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "installed_package.h"
#include "judge.h"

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
    bool under_wine;  // where Wine's own behaviour is allowed for
};

case_result run_scenario(installed_package const& installed, scenario const& s, run_options const& options);

// Undoes what a case left (record, entry, files) so that the package can be
// installed afresh: the uninstaller again with the record gone (unless it
// hung before), then by hand. Returns what could not be undone; none where
// the machine is as before the install.
[[nodiscard]] std::vector<std::string> remove_leftovers(installed_package const& installed,
                                                        run_options const& options, bool run_uninstaller);

// Removes what a failed or hung install put in place, the way
// remove_leftovers does without the uninstaller: its files and every
// uninstall entry that appeared. Returns what could not be removed.
[[nodiscard]] std::vector<std::string> remove_failed_install(installed_package const& installed,
                                                             std::vector<uninstall_entry> const& appeared,
                                                             run_options const& options);
