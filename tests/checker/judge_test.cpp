// The verdicts and their reasons, one row each, on made-up machines: what a
// correct uninstall leaves for the case, changed by the row's fault.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "judge.h"

namespace {

// A row's own name, for its test's.
template <typename row_type>
std::string row_name(testing::TestParamInfo<row_type> const& row_info)
{
    // The row's name becomes the test's suffix, so gtest needs it to be unique and made only of
    // letters, digits and underscores.
    return row_info.param.name;
}

// correct() puts the game key, inner_key and innermost_key in the record in that order, and the
// rows index them as 0, 1 and 2; saved_games is kept apart from the record.
std::string const game_key = "SOFTWARE\\Vendor\\Game";
std::string const inner_key = game_key + "\\online_content";
std::string const innermost_key = inner_key + "\\eu";
std::string const saved_games = game_key + "\\saved_games";
std::string const folder = "C:\\Program Files\\Game";
std::string const uninstaller = folder + "\\uninstall.exe";
std::string const data_file = folder + "\\data\\level1.dat";
// The uninstall entry that the rows expect gone after a completed uninstall and kept after a
// stopped one.
std::string const entry = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Game";

// Throws rather than returning null, so a wrong system name fails the test that asks for it.
installer_system const& system_called(char const* name)
{
    installer_system const* const system = system_named(name);
    if (system == nullptr) {
        throw std::logic_error(std::string("no system ") + name);
    }
    return *system;
}

scenario const& case_called(std::string const& name)
{
    for (scenario const& s : scenarios()) {
        if (name == s.name) {
            return s;
        }
    }
    throw std::logic_error("no case " + name);
}

// What a correct uninstall leaves in the case: completed, or stopped by
// the tool's status with the record's inner keys gone.
uninstall_seen correct(std::string const& case_name)
{
    // stays is true only for a case that expects the uninstall to stop. Then files, folder, entry,
    // game key and saved_games are left with their lines unchanged; a completed case leaves them
    // all gone, with no lines after. The two inner keys are gone in every case.
    scenario const& s = case_called(case_name);
    bool const stays = !s.expect_completed;
    std::vector<std::string> const game_lines = {game_key, game_key + "\tInstallDir\t1\tC:\\Games"};
    std::vector<std::string> const saved_lines = {saved_games, saved_games + "\tSlot1\t1\tChapter 3"};
    // Neighbours and the other view each appear twice with equal lines, so a correct run shows no
    // change; the rows that touch them change only the after lists.
    uninstall_seen seen{&s,
                        &system_called("NSIS"),
                        false,
                        true,
                        uninstaller,
                        {"\"" + uninstaller + "\" /S", true, {}, false, {}, 300},
                        {{uninstaller, stays}, {data_file, stays}},
                        stays,
                        entry,
                        stays,
                        {{game_key, stays, game_lines, stays ? game_lines : std::vector<std::string>{}},
                         {inner_key, false},
                         {innermost_key, false}},
                        {saved_games, stays, saved_lines, stays ? saved_lines : std::vector<std::string>{}},
                        {},
                        {"SOFTWARE\\Vendor", "SOFTWARE\\Vendor\\Other Game", "SOFTWARE\\Vendor\\Other Game\tv\t1\tx"},
                        {"SOFTWARE\\Vendor", "SOFTWARE\\Vendor\\Other Game", "SOFTWARE\\Vendor\\Other Game\tv\t1\tx"},
                        true,
                        {"SOFTWARE\\Other", "SOFTWARE\\Other\tv\t1\ty"},
                        {"SOFTWARE\\Other", "SOFTWARE\\Other\tv\t1\ty"}};
    return seen;
}

// Only the files, the install folder and the entry change; the record keys and their lines are
// left for the row to adjust, as extra_subkey_completed does.
void completed(uninstall_seen& seen)
{
    for (file_seen& file : seen.files) {
        file.left = false;
    }
    seen.install_folder_left = false;
    seen.entry_left = false;
}

// The mirror of completed(), for rows whose case expects completion.
void stopped(uninstall_seen& seen)
{
    for (file_seen& file : seen.files) {
        file.left = true;
    }
    seen.install_folder_left = true;
    seen.entry_left = true;
}

// fault turns the correct state into the row's state, and reason is the exact text judge() must
// return, with several problems joined by semicolons.
struct row {
    char const* name;
    char const* case_name;
    std::function<void(uninstall_seen&)> fault;
    verdict expected;
    std::string reason;
};

// A row with an empty fault checks that a correct uninstall passes. Changed lines are reported as
// the first difference plus a count of the rest: saved_game_changed loses one line and gains one,
// which gives (and 1 more).
std::vector<row> const rows = {
    {"whole_record_passes", "whole_record", [](uninstall_seen&) {}, verdict::pass, "completed, record gone"},
    {"record_already_gone_passes", "record_already_gone", [](uninstall_seen&) {}, verdict::pass, "completed"},
    {"extra_subkey_passes", "extra_subkey", [](uninstall_seen&) {}, verdict::pass,
     "stopped, game key and its subkey intact"},
    // Ignores the tool's status.
    {"extra_subkey_completed", "extra_subkey",
     [](uninstall_seen& s) {
         // Everything is gone here, yet the reason names the folder as the sign of completion and,
         // of the two missing keys, only the game key.
         completed(s);
         s.record.front().there = false;
         s.saved_games.there = false;
         s.record.front().lines_after.clear();
         s.saved_games.lines_after.clear();
     },
     verdict::fail,
     "expected stopped, but the uninstall completed (install folder gone); the game key and its subkey must stay, "
     "but " + game_key + " is gone"},
    {"extra_subkey_completed_folder_kept", "extra_subkey",
     [](uninstall_seen& s) {
         completed(s);
         // With the folder kept but the files gone, the sign of completion named becomes the
         // installed files being gone.
         s.install_folder_left = true;
     },
     verdict::fail, "expected stopped, but the uninstall completed (installed files gone)"},
    // Stops on 2.
    {"record_already_gone_stopped", "record_already_gone", stopped, verdict::fail,
     "expected completed, but the uninstall stopped (all 2 installed files in place, entry still there)"},
    // Stops on 0.
    {"whole_record_stopped", "whole_record", stopped, verdict::fail,
     "expected completed, but the uninstall stopped (all 2 installed files in place, entry still there)"},
    {"whole_record_stopped_entry_gone", "whole_record",
     [](uninstall_seen& s) {
         // Only the entry differs from the plain stopped row, and its mention drops out of the
         // reason.
         stopped(s);
         s.entry_left = false;
     },
     verdict::fail, "expected completed, but the uninstall stopped (all 2 installed files in place)"},
    // Never ran the tool, or stopped before it.
    {"extra_subkey_inner_keys_kept", "extra_subkey", [](uninstall_seen& s) { s.record[1].there = true; },
     verdict::fail, "the tool did not remove the record's inner keys (" + inner_key + " is still there)"},
    {"extra_subkey_innermost_key_kept", "extra_subkey", [](uninstall_seen& s) { s.record[2].there = true; },
     verdict::fail, "the tool did not remove the record's inner keys (" + innermost_key + " is still there)"},
    // Deletes the game key itself.
    {"extra_subkey_game_key_gone", "extra_subkey", [](uninstall_seen& s) { s.record.front().there = false; },
     verdict::fail, "the game key and its subkey must stay, but " + game_key + " is gone"},
    {"extra_subkey_saved_games_gone", "extra_subkey", [](uninstall_seen& s) { s.saved_games.there = false; },
     verdict::fail, "the game key and its subkey must stay, but " + saved_games + " is gone"},
    {"extra_subkey_game_key_value_gone", "extra_subkey",
     [](uninstall_seen& s) { s.record.front().lines_after.pop_back(); }, verdict::fail,
     game_key + " changed: 32-bit view lost: " + game_key + "\tInstallDir\t1\tC:\\Games"},
    {"extra_subkey_saved_game_changed", "extra_subkey",
     [](uninstall_seen& s) { s.saved_games.lines_after.back() = saved_games + "\tSlot1\t1\tChapter 1"; },
     verdict::fail,
     saved_games + " changed: 32-bit view lost: " + saved_games + "\tSlot1\t1\tChapter 3 (and 1 more)"},
    // Completed without running the tool.
    {"whole_record_record_kept", "whole_record",
     [](uninstall_seen& s) {
         // With every record key present, the reason names only the game key, the first one in the
         // record.
         for (key_seen& key : s.record) {
             key.there = true;
         }
     },
     verdict::fail, "the record is still there: " + game_key},
    {"whole_record_innermost_kept", "whole_record", [](uninstall_seen& s) { s.record[2].there = true; },
     verdict::fail, "the record is still there: " + innermost_key},
    {"record_already_gone_game_key_back", "record_already_gone",
     [](uninstall_seen& s) { s.record.front().there = true; }, verdict::fail,
     "the game key is back: " + game_key},
    // Half done.
    {"whole_record_file_left", "whole_record", [](uninstall_seen& s) { s.files[1].left = true; }, verdict::fail,
     "expected completed, but 1 of 2 installed files are left, e.g. " + data_file},
    {"extra_subkey_file_removed", "extra_subkey", [](uninstall_seen& s) { s.files[1].left = false; },
     verdict::fail, "expected stopped, but 1 of 2 installed files were removed, e.g. " + data_file},
    {"whole_record_entry_kept", "whole_record", [](uninstall_seen& s) { s.entry_left = true; }, verdict::fail,
     "expected completed, but the uninstall entry is still there: " + entry},
    {"extra_subkey_entry_gone", "extra_subkey", [](uninstall_seen& s) { s.entry_left = false; }, verdict::fail,
     "expected stopped, but the uninstall entry is gone: " + entry},
    // Wine's msiexec drops a stopped product's entry; Windows' does not.
    {"msi_entry_gone_under_wine", "extra_subkey",
     [](uninstall_seen& s) {
         // Only the system changes from the baseline, and the missing entry is excused, so the
         // verdict is the plain stopped pass.
         s.system = &system_called("MSI");
         s.entry_left = false;
     },
     verdict::pass, "stopped, game key and its subkey intact"},
    {"msi_entry_gone_on_windows", "extra_subkey",
     [](uninstall_seen& s) {
         s.system = &system_called("MSI");
         // The same state off Wine is refused, so the excuse needs both the MSI system and
         // under_wine.
         s.under_wine = false;
         s.entry_left = false;
     },
     verdict::fail, "expected stopped, but the uninstall entry is gone: " + entry},
    {"inno_setup_entry_gone_under_wine", "extra_subkey",
     [](uninstall_seen& s) {
         // Inno Setup under Wine gets no such excuse.
         s.system = &system_called("Inno Setup");
         s.entry_left = false;
     },
     verdict::fail, "expected stopped, but the uninstall entry is gone: " + entry},
    // Run in place, the uninstaller cannot delete itself; only then may it stay.
    {"in_place_uninstaller_stays", "whole_record",
     [](uninstall_seen& s) {
         // The uninstaller path is spelt in another case and the row still passes, so the row
         // expects the match to ignore case.
         s.ran_in_place = true;
         s.files[0].left = true;
         s.uninstaller_program = "c:\\program files\\game\\UNINSTALL.EXE";
     },
     verdict::pass, "completed, record gone"},
    {"as_users_run_it_uninstaller_stays", "whole_record", [](uninstall_seen& s) { s.files[0].left = true; },
     verdict::fail, "expected completed, but 1 of 2 installed files are left, e.g. " + uninstaller},
    {"in_place_other_file_stays", "whole_record",
     [](uninstall_seen& s) {
         s.ran_in_place = true;
         // In place, the uninstaller drops out of the count: only data_file is counted, and with
         // it left the run reads as stopped, all 1 file in place.
         s.files[1].left = true;
     },
     verdict::fail, "expected completed, but the uninstall stopped (all 1 installed files in place)"},
    {"in_place_stopped_counts_the_uninstaller", "extra_subkey",
     [](uninstall_seen& s) {
         s.ran_in_place = true;
         // In a stopped case the count is 2 and the removed uninstaller is named, so in place only
         // a leftover uninstaller is excused.
         s.files[0].left = false;
     },
     verdict::fail, "expected stopped, but 1 of 2 installed files were removed, e.g. " + uninstaller},
    // Something removed or wrote keys not its own.
    {"neighbour_lost", "whole_record", [](uninstall_seen& s) { s.neighbours_after.pop_back(); }, verdict::fail,
     "the record's neighbours changed: 32-bit view lost: SOFTWARE\\Vendor\\Other Game\tv\t1\tx"},
    {"neighbour_gained", "record_already_gone",
     [](uninstall_seen& s) { s.neighbours_after.push_back("SOFTWARE\\Vendor\\Other Game\tw\t1\tz"); },
     verdict::fail,
     "the record's neighbours changed: 32-bit view kept or gained: SOFTWARE\\Vendor\\Other Game\tw\t1\tz"},
    {"neighbours_gone", "extra_subkey", [](uninstall_seen& s) { s.neighbours_after.clear(); }, verdict::fail,
     "the record's neighbours changed: 32-bit view lost: SOFTWARE\\Vendor (and 2 more)"},
    {"user_key_gone", "whole_record", [](uninstall_seen& s) { s.user_neighbour_left = false; }, verdict::fail,
     "the record's neighbour under HKCU is gone"},
    {"other_view_written", "whole_record",
     [](uninstall_seen& s) { s.other_view_after.push_back("SOFTWARE\\Other\tzz\t1\tz"); }, verdict::fail,
     "the other view changed: 64-bit view kept or gained: SOFTWARE\\Other\tzz\t1\tz"},
    {"other_view_lost", "extra_subkey", [](uninstall_seen& s) { s.other_view_after.clear(); }, verdict::fail,
     "the other view changed: 64-bit view lost: SOFTWARE\\Other (and 1 more)"},
    // The record's keys never gathered: no verdict on them, never a pass.
    {"record_not_looked_at", "whole_record", [](uninstall_seen& s) { s.record.clear(); }, verdict::fail,
     "the record's keys were not looked at"},
    {"after_state_unreadable", "whole_record", [](uninstall_seen& s) { s.after_failure = "save failed"; },
     verdict::fail, "cannot read HKEY_LOCAL_MACHINE whole: save failed"},
    {"every_problem_said", "whole_record",
     [](uninstall_seen& s) {
         // Three faults give three reasons, in the order completion, record, neighbours, joined by
         // semicolons.
         s.entry_left = true;
         s.record[2].there = true;
         s.user_neighbour_left = false;
     },
     verdict::fail,
     "expected completed, but the uninstall entry is still there: " + entry + "; the record is still there: " +
         innermost_key + "; the record's neighbour under HKCU is gone"},
    // How the uninstaller ran.
    {"hung_uninstaller", "whole_record",
     [](uninstall_seen& s) {
         s.run.hung = true;
         // A process under the uninstaller's own name gives the plain hung reason, with the 300
         // from the baseline run.
         s.run.still_running = {"uninstall.exe"};
     },
     verdict::hung, "uninstaller still running after 300 s; killed"},
    {"hung_uninstaller_copy", "extra_subkey",
     [](uninstall_seen& s) {
         s.run.hung = true;
         // Un.exe is treated like the uninstaller itself, as the row expects.
         s.run.still_running = {"Un.exe"};
     },
     verdict::hung, "uninstaller still running after 300 s; killed"},
    {"hung_names_unknown", "whole_record", [](uninstall_seen& s) { s.run.hung = true; }, verdict::hung,
     "uninstaller still running after 300 s; killed"},
    {"hung_tool_after_uninstaller_ended", "whole_record",
     [](uninstall_seen& s) {
         s.run.hung = true;
         // Neither name counts as the uninstaller's, so the reason says its own processes ended
         // and lists both, separated by commas.
         s.run.still_running = {"remove_install_keys.exe", "helper.exe"};
     },
     verdict::hung,
     "the uninstaller's own processes ended, but remove_install_keys.exe, helper.exe still ran after 300 s; killed"},
    {"hung_uninstaller_and_another", "record_already_gone",
     [](uninstall_seen& s) {
         s.run.hung = true;
         // One uninstaller name is enough for the plain reason; the remaining names follow as also
         // running.
         s.run.still_running = {"Un_A.exe", "remove_install_keys.exe"};
     },
     verdict::hung, "uninstaller still running after 300 s; killed (also running: remove_install_keys.exe)"},
    {"hung_msiexec", "extra_subkey",
     [](uninstall_seen& s) {
         s.system = &system_called("MSI");
         s.run.hung = true;
         // Upper-case MSIEXEC.EXE counts as the uninstaller under the MSI system.
         s.run.still_running = {"MSIEXEC.EXE"};
     },
     verdict::hung, "uninstaller still running after 300 s; killed"},
    {"cannot_start_uninstaller", "whole_record",
     [](uninstall_seen& s) {
         s.run.started = false;
         // Not started: the reason quotes the command line from the baseline run and appends the
         // error.
         s.run.error = "cannot start Un.exe: CreateProcess error 2";
     },
     verdict::fail,
     "cannot start the uninstaller: \"" + uninstaller + "\" /S: cannot start Un.exe: CreateProcess error 2"},
    {"cannot_watch_uninstaller", "extra_subkey",
     [](uninstall_seen& s) { s.run.error = "cannot query the job object: error 5"; }, verdict::fail,
     "cannot watch the uninstaller: cannot query the job object: error 5"},
};

class judging : public testing::TestWithParam<row> {};

TEST_P(judging, gives_the_verdict_and_its_reason)
{
    // Each run starts from the correct state of the row's case and applies only the row's fault,
    // so rows never share changes.
    uninstall_seen seen = correct(GetParam().case_name);
    GetParam().fault(seen);
    judgement const got = judge(seen);
    EXPECT_EQ(got.outcome, GetParam().expected);
    // The reason is compared as a whole string, so any wording change in judge() must be matched
    // in the rows.
    EXPECT_EQ(got.reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(rows, judging, testing::ValuesIn(rows),
                         row_name<row>);

// failure is passed to judge_install as a further reason; when it is non-empty, a clean run
// becomes install failed followed by that text.
struct install_row {
    char const* name;
    char const* system;
    std::function<void(run_seen&)> fault;
    std::string failure;
    verdict expected;
    std::string reason;
};

std::vector<install_row> const install_rows = {
    {"installs", "NSIS", [](run_seen&) {}, {}, verdict::pass, "installed"},
    {"waits_for_a_person", "NSIS",
     [](run_seen& r) {
         r.hung = true;
         r.still_running = {"Game Setup.exe"};
     },
     {}, verdict::hung, "the installer still ran after 60 s; killed"},
    {"inno_setup_copy_waits", "Inno Setup",
     [](run_seen& r) {
         r.hung = true;
         // setup.tmp counts as the installer's own process, so the plain hung reason is expected.
         r.still_running = {"setup.tmp"};
     },
     {}, verdict::hung, "the installer still ran after 60 s; killed"},
    {"something_it_started_hangs", "MSI",
     [](run_seen& r) {
         r.hung = true;
         // A process that the MSI installer started outlives it, and the reason names that process
         // instead of the installer.
         r.still_running = {"vcredist.exe"};
     },
     {}, verdict::hung, "the installer's own processes ended, but vcredist.exe still ran after 60 s; killed"},
    {"exits_with_failure", "NSIS", [](run_seen&) {}, "the installer's exit status is 1", verdict::fail,
     "install failed: the installer's exit status is 1"},
    {"cannot_start", "NSIS",
     [](run_seen& r) {
         // cannot_start quotes the run's command line, so a failed start shows what was run.
         r.started = false;
         r.error = "cannot start Game Setup.exe: CreateProcess error 193";
     },
     {}, verdict::fail,
     "install failed: cannot start the installer: \"C:\\pkg\\Game Setup.exe\" /S: cannot start Game Setup.exe: "
     "CreateProcess error 193"},
    {"cannot_watch", "NSIS", [](run_seen& r) { r.error = "cannot query the job object: error 6"; }, {},
     verdict::fail, "install failed: cannot watch the installer: cannot query the job object: error 6"},
};

class install_judging : public testing::TestWithParam<install_row> {};

TEST_P(install_judging, gives_the_verdict_and_its_reason)
{
    // The baseline run, which the rows change field by field; its last number, 60, is the limit
    // quoted in the hung reasons.
    run_seen run{"\"C:\\pkg\\Game Setup.exe\" /S", true, {}, false, {}, 60};
    GetParam().fault(run);
    // Each row picks its installer system by name, and system_called throws if the name is
    // unknown.
    judgement const got =
        judge_install(run, system_called(GetParam().system), "C:\\pkg\\Game Setup.exe", GetParam().failure);
    EXPECT_EQ(got.outcome, GetParam().expected);
    EXPECT_EQ(got.reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(rows, install_judging, testing::ValuesIn(install_rows),
                         row_name<install_row>);

TEST(case_table, names_the_three_cases_in_order)
{
    std::vector<std::string> names;
    for (scenario const& s : scenarios()) {
        names.push_back(s.name);
    }
    // The rows above refer to these three cases by name; this pins their names and their order in
    // scenarios(), and that extra_subkey expects a stop.
    EXPECT_EQ(names, (std::vector<std::string>{"whole_record", "record_already_gone", "extra_subkey"}));
    EXPECT_FALSE(case_called("extra_subkey").expect_completed);
}

}  // namespace
