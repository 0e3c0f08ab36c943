#include "record.h"

#include <algorithm>

#include "registry_standin.h"

namespace record {

namespace {

void write(std::vector<reg_file::entry> const& entries, HKEY local_machine_or_user, standin::registry_view view)
{
    for (reg_file::entry const& e : entries) {
        // An entry naming HKEY_CURRENT_USER stays under the user whatever root the step chose;
        // every other root string goes to the root passed in.
        HKEY const root = e.root == "HKEY_CURRENT_USER" ? HKEY_CURRENT_USER : local_machine_or_user;
        if (e.is_value) {
            standin::set_value(root, e.path, e.name, e.data, view);
        } else {
            standin::add_key(root, e.path, view);
        }
    }
}

}  // namespace

std::vector<std::string> without_keys(std::vector<std::string> lines, std::vector<std::string> const& keys)
{
    auto const belongs_to_removed_key = [&keys](std::string const& line) {
        // The key path is the text before the first tab, e.g. "A\\B\\C\tname=data" gives
        // "A\\B\\C"; a key line has no tab, so find returns npos and the whole line is kept as the
        // path.
        std::string const key_path = line.substr(0, line.find('\t'));
        return std::any_of(keys.begin(), keys.end(),
                           [&](std::string const& key) { return same_key_name(key_path, key); });
    };
    // Only lines whose own path matches a listed key go; a subkey's lines stay unless the subkey
    // is listed too.
    lines.erase(std::remove_if(lines.begin(), lines.end(), belongs_to_removed_key), lines.end());
    return lines;
}

void apply(registry_cases::step const& step)
{
    using registry_cases::place;
    // Only current_user selects the user root; other_view still writes under the local machine, in
    // the other view.
    HKEY const root = step.where == place::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    standin::registry_view const view =
        step.where == place::other_view ? standin::registry_view::other : standin::registry_view::tool;
    switch (step.kind) {
    case registry_cases::step_kind::record: write(record_entries(), root, view); break;
    // Neighbours always go under the local machine, but in the view the step's place chose.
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
