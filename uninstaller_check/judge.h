// The verdict on one case from what was seen before and after the
// uninstall, in plain C++: scenarios.cpp gathers what it judges through
// the Windows API, and the host tests hand it made-up machines.
#pragma once

#include <string>
#include <vector>

#include "installer_systems.h"

struct scenario {
    char const* name;
    bool expect_completed;  // or stopped
    char const* passing_reason;  // what the table says when the case passes
};

std::vector<scenario> const& scenarios();

enum class verdict { pass, fail, hung };

struct judgement {
    verdict outcome;
    std::string reason;
};

// How an installer's or uninstaller's process tree ran.
struct run_seen {
    std::string command;
    bool started;
    std::string error;  // why it could not be run or watched: nothing can be read from the machine
    bool hung;          // processes still ran at the time-out: all were killed
    std::vector<std::string> still_running;  // their image names, before the kill
    unsigned long timeout_seconds;
};

struct file_seen {
    std::string path;
    bool left;  // there after the uninstall
};

// A key of the record (or the saved games under it) after the uninstall,
// with its lines ("path" and "path<TAB>value...") before and after.
struct key_seen {
    std::string path;
    bool there;
    std::vector<std::string> lines_before = {};
    std::vector<std::string> lines_after = {};
};

struct uninstall_seen {
    scenario const* the_case;
    installer_system const* system;
    bool ran_in_place;
    bool under_wine;
    std::string uninstaller_program;  // the program the uninstall string starts
    run_seen run;
    std::vector<file_seen> files;
    bool install_folder_left;
    std::string entry;  // where the uninstall entry is, for the reasons
    bool entry_left;
    std::vector<key_seen> record;  // the record's keys, the game key first
    key_seen saved_games;
    std::string after_failure;  // why HKEY_LOCAL_MACHINE could not be read whole afterwards
    // Sorted lines: the record's neighbours under HKEY_LOCAL_MACHINE, and the
    // other view less what the package and its system own there.
    std::vector<std::string> neighbours_before, neighbours_after;
    bool user_neighbour_left;
    std::vector<std::string> other_view_before, other_view_after;
};

judgement judge(uninstall_seen const& seen);

// An installer or uninstaller that did not run to its end on its own:
// "cannot start ...", "cannot watch ..." (fail) or killed at the time-out
// (hung); pass where it ran to its end. what: "installer" or "uninstaller".
judgement judge_run(run_seen const& run, char const* what, installer_system const& system,
                    std::string const& program);

// The install's outcome: how its run ended (hung where it was killed at the
// time-out), then what it failed at afterwards (empty: nothing).
judgement judge_install(run_seen const& run, installer_system const& system, std::string const& package,
                        std::string const& failure);

// "VIEW view lost: LINE" and "VIEW view kept or gained: LINE" for two sorted
// snapshots: the first, and how many more; empty where they agree.
std::string difference(std::vector<std::string> const& before, std::vector<std::string> const& after,
                       std::string const& view_name);
