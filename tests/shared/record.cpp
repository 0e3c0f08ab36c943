/*
 * Turns registry_cases steps into writes on the standin registry. apply maps a step's place onto a
 * root and a view, then seeds the fixture's record or neighbours entry by entry, or adds a key,
 * sets a value or removes a tree. install and install_neighbours apply the whole-fixture steps.
 */
#include "record.h"

#include "registry_standin.h"

namespace record {

namespace {

void write(std::vector<reg_file::entry> const& entries, HKEY local_machine_or_user, standin::registry_view view)
{
    for (reg_file::entry const& e : entries) {
        // HKEY_CURRENT_USER entries stay there; every other root becomes the root the caller
        // passes.
        HKEY const root = e.root == "HKEY_CURRENT_USER" ? HKEY_CURRENT_USER : local_machine_or_user;
        if (e.is_value) {
            standin::set_value(root, e.path, e.name, e.data, view);
        } else {
            standin::add_key(root, e.path, view);
        }
    }
}

}  // namespace

void apply(registry_cases::step const& step)
{
    using registry_cases::place;
    HKEY const root = step.where == place::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    standin::registry_view const view =
        step.where == place::other_view ? standin::registry_view::other : standin::registry_view::tool;
    switch (step.kind) {
    case registry_cases::step_kind::record: write(record_entries(), root, view); break;
    // Neighbours always go under HKEY_LOCAL_MACHINE whatever the place; only the view follows it.
    case registry_cases::step_kind::neighbours: write(neighbour_entries(), HKEY_LOCAL_MACHINE, view); break;
    case registry_cases::step_kind::add_key: standin::add_key(root, step.path, view); break;
    case registry_cases::step_kind::set_value: standin::set_value(root, step.path, step.name, step.data, view); break;
    case registry_cases::step_kind::remove_tree: standin::remove_tree(root, step.path, view); break;
    }
}

void install()
{
    apply(registry_cases::record());
}

void install_neighbours()
{
    apply(registry_cases::neighbours());
}

}  // namespace record
