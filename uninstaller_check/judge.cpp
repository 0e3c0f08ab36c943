/*
 * Turns what was seen around an install or uninstall into a verdict and a reason. judge first
 * hands the uninstaller's process tree to judge_run, and only a run that ended on its own goes on
 * to the files and entry, the record's keys and the sorted snapshots compared through difference.
 * Every problem found is joined with "; " into one fail reason. judge_install reuses judge_run for
 * the installer, and judge_record picks its checks by the case's name.
 */
#include "judge.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "winmachine/text.h"

namespace {

// A name against a pattern whose '*' stands for any run of characters,
// ASCII letters folded.
bool matches(std::string const& name, std::string const& pattern)
{
    // Only the first '*' splits the pattern, and the size test keeps head and tail from
    // overlapping: against "Un*.exe", "Un_a.exe" (8 ≥ 2 + 4) matches, "Un.exe" matches with the
    // star standing for nothing, and "U.exe" is too short.
    std::size_t const star = pattern.find('*');
    if (star == std::string::npos) {
        return same_ignoring_ascii_case(name, pattern);
    }
    std::string const head = pattern.substr(0, star);
    std::string const tail = pattern.substr(star + 1);
    return name.size() >= head.size() + tail.size() && same_ignoring_ascii_case(name.substr(0, head.size()), head) &&
           same_ignoring_ascii_case(name.substr(name.size() - tail.size()), tail);
}

std::string file_name(std::string const& path)
{
    // Either separator counts, so Windows and Unix paths both lose their folder; a path with none
    // is its own name.
    std::size_t const separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// The program itself, or one its system runs for it (a copy in the
// temporary folder, msiexec): a time-out with only these left is the
// program waiting for someone.
bool is_own(std::string const& image, installer_system const& system, std::string const& program)
{
    // Compared by file name only, so the folder an image ran from does not matter; an empty
    // program matches nothing by name.
    return (!program.empty() && same_ignoring_ascii_case(file_name(image), file_name(program))) ||
           std::any_of(system.own_images.begin(), system.own_images.end(),
                       [&](std::string const& pattern) { return matches(file_name(image), pattern); });
}

std::string listed(std::vector<std::string> const& names)
{
    std::string out;
    for (std::string const& name : names) {
        out += (out.empty() ? "" : ", ") + name;
    }
    return out;
}

// The installed files counted: all that are judged, those left, and the
// first left and the first gone, for the reasons.
struct files_counted {
    std::size_t total = 0;
    std::size_t left = 0;
    std::string first_left;
    std::string first_gone;
};

// In a completed case whose in-place uninstaller the system leaves behind, the uninstaller program
// is dropped from the count altogether, from total as from left, so its staying neither stops nor
// spoils the case.
files_counted count_files(uninstall_seen const& seen)
{
    // Run in place, the uninstaller itself may stay: only a completed uninstall can tell.
    bool const may_stay =
        seen.the_case->expect_completed && seen.ran_in_place && seen.system->uninstaller_stays_in_place;
    files_counted counted;
    for (file_seen const& file : seen.files) {
        if (may_stay && same_ignoring_ascii_case(file.path, seen.uninstaller_program)) {
            continue;
        }
        ++counted.total;
        if (file.left) {
            ++counted.left;
            counted.first_left = counted.first_left.empty() ? file.path : counted.first_left;
        } else {
            counted.first_gone = counted.first_gone.empty() ? file.path : counted.first_gone;
        }
    }
    return counted;
}

std::string judge_files_and_entry(uninstall_seen const& seen)
{
    scenario const& s = *seen.the_case;
    auto const [total, left, first_left, first_gone] = count_files(seen);
    std::string const of_total = " of " + std::to_string(total);
    // Expected completed: all files left reads as a stopped uninstall, some left as a partial one,
    // and the entry is looked at only once no file is left. With 10 files, 3 left gives "3 of 10
    // installed files are left".
    if (s.expect_completed) {
        if (left == total) {
            return "expected completed, but the uninstall stopped (all " + std::to_string(total) +
                   " installed files in place" + (seen.entry_left ? ", entry still there)" : ")");
        }
        if (left > 0) {
            return "expected completed, but " + std::to_string(left) + of_total + " installed files are left, e.g. " +
                   first_left;
        }
        if (seen.entry_left) {
            return "expected completed, but the uninstall entry is still there: " + seen.entry;
        }
        return {};
    }
    // Expected stopped: no file left means it completed, install_folder_left only choosing the
    // words; with 10 files and 7 left the reason says "3 of 10 installed files were removed".
    if (left == 0) {
        return std::string("expected stopped, but the uninstall completed (") +
               (seen.install_folder_left ? "installed files gone)" : "install folder gone)");
    }
    if (left < total) {
        return "expected stopped, but " + std::to_string(total - left) + of_total +
               " installed files were removed, e.g. " + first_gone;
    }
    // Wine's msiexec drops the registration of a product whose uninstall
    // stopped; Windows keeps it.
    bool const entry_may_go = seen.system->may_drop_entry_when_stopped && seen.under_wine;
    if (!seen.entry_left && !entry_may_go) {
        return "expected stopped, but the uninstall entry is gone: " + seen.entry;
    }
    return {};
}

std::string judge_record(uninstall_seen const& seen)
{
    std::string const name = seen.the_case->name;
    // The game key is the record's first key, so an empty record leaves nothing to judge and fails
    // the case whatever its name.
    if (seen.record.empty()) {
        return "the record's keys were not looked at";
    }
    key_seen const& game_key = seen.record.front();
    if (name == "whole_record") {
        auto const left = std::find_if(seen.record.begin(), seen.record.end(),
                                       [](key_seen const& key) { return key.there; });
        if (left != seen.record.end()) {
            return "the record is still there: " + left->path;
        }
    } else if (name == "record_already_gone") {
        if (game_key.there) {
            return "the game key is back: " + game_key.path;
        }
    } else if (name == "extra_subkey") {
        // Both the game key and the saved-games key must still exist with the same lines before
        // and after; the first one missing or changed is the reason.
        for (key_seen const* key : {&game_key, &seen.saved_games}) {
            if (!key->there) {
                return "the game key and its subkey must stay, but " + key->path + " is gone";
            }
            std::string const changed = difference(key->lines_before, key->lines_after, "32-bit");
            if (!changed.empty()) {
                return key->path + " changed: " + changed;
            }
        }
        // Every key after the game key must be gone, although the game key itself stays.
        auto const inner = std::find_if(std::next(seen.record.begin()), seen.record.end(),
                                        [](key_seen const& key) { return key.there; });
        if (inner != seen.record.end()) {
            return "the tool did not remove the record's inner keys (" + inner->path + " is still there)";
        }
    }
    return {};
}

}  // namespace

std::vector<scenario> const& scenarios()
{
    // Main runs the cases in this order; the middle column says whether the uninstall should
    // complete or stop.
    static std::vector<scenario> const list = {
        {"whole_record", true, "completed, record gone"},
        {"record_already_gone", true, "completed"},
        {"extra_subkey", false, "stopped, game key and its subkey intact"},
    };
    return list;
}

// Both snapshots must be sorted, as std::set_difference needs. With before {a, b} and after {b,
// c}, a is lost and c gained: "32-bit view lost: a (and 1 more)", lost lines named before gained
// ones.
std::string difference(std::vector<std::string> const& before, std::vector<std::string> const& after,
                       std::string const& view_name)
{
    std::vector<std::string> lost;
    std::vector<std::string> gained;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(lost));
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(gained));
    std::size_t const count = lost.size() + gained.size();
    if (count == 0) {
        return {};
    }
    std::string const first = lost.empty() ? view_name + " view kept or gained: " + gained.front()
                                            : view_name + " view lost: " + lost.front();
    return count == 1 ? first : first + " (and " + std::to_string(count - 1) + " more)";
}

judgement judge_run(run_seen const& run, char const* what, installer_system const& system,
                    std::string const& program)
{
    std::string const the = what;
    // Checked in order: a run not started or not watchable fails, one that ended before the
    // time-out passes, and only a killed run is looked at further.
    if (!run.started) {
        return {verdict::fail, "cannot start the " + the + ": " + run.command + ": " + run.error};
    }
    if (!run.error.empty()) {
        return {verdict::fail, "cannot watch the " + the + ": " + run.error};
    }
    if (!run.hung) {
        return {verdict::pass, {}};
    }
    std::string const after = std::to_string(run.timeout_seconds) + " s; killed";
    std::vector<std::string> others;
    std::copy_if(run.still_running.begin(), run.still_running.end(), std::back_inserter(others),
                 [&](std::string const& image) { return !is_own(image, system, program); });
    // True when an own process was among those left, or none were listed. For NSIS with
    // {"Au_.exe", "notepad.exe"} left, others is {"notepad.exe"} and the reason ends "(also
    // running: notepad.exe)"; with {"notepad.exe"} alone it says the own processes ended.
    bool const own_left = others.size() < run.still_running.size() || run.still_running.empty();
    if (!own_left) {
        return {verdict::hung, "the " + the + "'s own processes ended, but " + listed(others) + " still ran after " +
                                   after};
    }
    std::string const reason = the == "installer" ? "the installer still ran after " + after
                                                  : "uninstaller still running after " + after;
    return {verdict::hung, others.empty() ? reason : reason + " (also running: " + listed(others) + ")"};
}

judgement judge_install(run_seen const& run, installer_system const& system, std::string const& package,
                        std::string const& failure)
{
    judgement ran = judge_run(run, "installer", system, package);
    // A hung install keeps the run's reason; otherwise a failure found after the run takes
    // precedence over the run's own reason.
    if (ran.outcome == verdict::hung) {
        return ran;
    }
    if (ran.outcome == verdict::fail || !failure.empty()) {
        return {verdict::fail, "install failed: " + (failure.empty() ? ran.reason : failure)};
    }
    return {verdict::pass, "installed"};
}

judgement judge(uninstall_seen const& seen)
{
    judgement run = judge_run(seen.run, "uninstaller", *seen.system, seen.uninstaller_program);
    // A failed or killed run is returned as it is, and the machine's state is not judged.
    if (run.outcome != verdict::pass) {
        return run;
    }
    std::vector<std::string> problems;
    if (!seen.after_failure.empty()) {
        problems.push_back("cannot read HKEY_LOCAL_MACHINE whole: " + seen.after_failure);
    }
    std::array<std::string, 2> const found = {judge_files_and_entry(seen), judge_record(seen)};
    std::copy_if(found.begin(), found.end(), std::back_inserter(problems),
                 [](std::string const& problem) { return !problem.empty(); });
    std::string const neighbours = difference(seen.neighbours_before, seen.neighbours_after, "32-bit");
    if (!neighbours.empty()) {
        problems.push_back("the record's neighbours changed: " + neighbours);
    }
    if (!seen.user_neighbour_left) {
        problems.emplace_back("the record's neighbour under HKCU is gone");
    }
    std::string const other_view = difference(seen.other_view_before, seen.other_view_after, "64-bit");
    if (!other_view.empty()) {
        problems.push_back("the other view changed: " + other_view);
    }
    if (problems.empty()) {
        return {verdict::pass, seen.the_case->passing_reason};
    }
    std::string reason;
    for (std::string const& problem : problems) {
        reason += (reason.empty() ? "" : "; ") + problem;
    }
    return {verdict::fail, reason};
}
