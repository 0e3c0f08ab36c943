#include "standin_side.h"

#include <algorithm>

#include "install_keys.h"
#include "record.h"
#include "registry_standin.h"

namespace {

void collect(standin::registry_view view, std::vector<std::string>& tree)
{
    for (std::string const& line : standin::snapshot(HKEY_LOCAL_MACHINE, view)) {
        // "SOFTWARE\path" or "SOFTWARE\path\tname=data"; SOFTWARE in whatever spelling came first.
        std::size_t const first = line.find('\\');
        std::size_t const tab = line.find('\t');
        // Skipped lines: those with no backslash, values sitting directly under a root key (a tab
        // before the first backslash), and roots other than SOFTWARE.
        if (first == std::string::npos || (tab != std::string::npos && tab < first) ||
            !record::same_key_name(line.substr(0, first), "software")) {
            continue;
        }
        // For example, "SOFTWARE\Quorvane\x\tname=data" gives the path "Quorvane\x" and the value
        // "name=data".
        std::string const path = line.substr(first + 1, tab == std::string::npos ? std::string::npos : tab - first - 1);
        if (in_compared_branch(path)) {
            tree.push_back(outcome_line(view == standin::registry_view::other, path,
                                        tab == std::string::npos ? std::string() : line.substr(tab + 1)));
        }
    }
}

}  // namespace

std::string outcome_line(bool other_view, std::string const& path_below_software, std::string const& value)
{
    return std::string(other_view ? "other view: " : "tool view: ") + path_below_software +
           (value.empty() ? "" : "  [" + value + "]");
}

bool in_compared_branch(std::string const& path_below_software)
{
    // Only the first path component is compared, so keys at any depth below the two tops are kept.
    std::string const top = path_below_software.substr(0, path_below_software.find('\\'));
    return record::same_key_name(top, "quorvane") || record::same_key_name(top, "other vendor");
}

outcome run_on_standin(std::vector<registry_cases::step> const& steps)
{
    standin::reset();
    for (registry_cases::step const& step : steps) {
        record::apply(step);
    }
    outcome result{remove_install_keys(), {}};
    collect(standin::registry_view::tool, result.tree);
    collect(standin::registry_view::other, result.tree);
    // Sorting makes the result independent of snapshot order and of which view was collected
    // first.
    std::sort(result.tree.begin(), result.tree.end());
    return result;
}
