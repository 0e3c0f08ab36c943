/*
 * Writes the shared registry cases into the real registry. root_of and view_of turn a case's place
 * into a root and a view flag. apply acts on a step's kind, either writing fixture entries or
 * calling set_value_under and delete_tree_under. Each of those calls returns a failure text, and
 * require_done records it against the caller's source location, so a failed seed step fails the
 * case that asked for it.
 */
#include "harness_registry.h"

#include "game_record.h"
#include "harness_text.h"

namespace {

// Where a step writes: the root, and the view (the user's tree has one).
HKEY root_of(registry_cases::place where)
{
    return where == registry_cases::place::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

REGSAM view_of(registry_cases::place where)
{
    using registry_cases::place;
    // tool_view maps to the 32-bit view and other_view to the 64-bit view; current_user gets no
    // view flag (0).
    return where == place::other_view ? view64 : where == place::tool_view ? view32 : 0;
}

// The fixture's entries; those it gives under the user stay there.
void write_entries(std::vector<reg_file::entry> const& entries, registry_cases::place where,
                   std::source_location source)
{
    for (reg_file::entry const& e : entries) {
        // An entry naming HKEY_CURRENT_USER stays under the user; every other entry is written at
        // the place the step gives.
        registry_cases::place const place_of_entry =
            e.root == "HKEY_CURRENT_USER" ? registry_cases::place::current_user : where;
        // A key entry passes an empty value name; a value entry passes its own name. Both pass the
        // entry's data.
        require_done(set_value_under(root_of(place_of_entry), view_of(place_of_entry), widen(e.path),
                                     e.is_value ? widen(e.name) : std::wstring(), widen(e.data)),
                     source);
    }
}

}  // namespace

void apply(registry_cases::step const& step, std::source_location where)
{
    using registry_cases::place;
    using registry_cases::step_kind;
    switch (step.kind) {
    case step_kind::record: write_entries(record::record_entries(), step.where, where); break;
    // Neighbours always go into the tool view, whatever place the step names.
    case step_kind::neighbours: write_entries(record::neighbour_entries(), place::tool_view, where); break;
    case step_kind::add_key:
    // Both kinds are written through set_value_under with the step's name and data.
    case step_kind::set_value:
        require_done(set_value_under(root_of(step.where), view_of(step.where), widen(step.path), widen(step.name),
                                     widen(step.data)),
                     where);
        break;
    case step_kind::remove_tree:
        require_done(delete_tree_under(root_of(step.where), view_of(step.where), widen(step.path)), where);
        break;
    }
}

void clear_test_keys(std::source_location where)
{
    // Clears the vendor branch and the Other Vendor branch below software.
    require_done(clear_test_keys({vendor, software + L"\\Other Vendor"}), where);
}

void expect_only_removed(hklm_state const& before, std::vector<std::wstring> const& removed,
                         std::source_location where)
{
    // Reads the state again in the same WOW64 mode as the snapshot taken before, then compares the
    // two.
    expect_only_removed(before, take_hklm_state(before.wow64), removed, where);
}
