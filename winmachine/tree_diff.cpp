/*
 * Turns registry states into sorted line snapshots and compares them. parse_saved_tree reads
 * Wine's save format into lines, lines_without_keys drops removed keys from a before-snapshot, and
 * tree_differences reports the set differences between that expectation and the after-snapshot.
 * only_removed_differences chains these for each view, choosing path forms and labels from the
 * flags of the before state. Every comparison relies on both snapshots being sorted the same way.
 */
#include "winmachine/tree_diff.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

#include "winmachine/text.h"
#include "winmachine/windows_text.h"

// "[path] time" lines for keys, "#" lines for key metadata, value lines
// below, long values continued after a trailing backslash. Wine leaves
// volatile keys out of a save.
bool parse_saved_tree(std::string const& text, std::vector<std::wstring>& lines)
{
    // Any other header, or text shorter than it, is rejected before lines is touched.
    if (text.compare(0, 23, "WINE REGISTRY Version 2") != 0) {
        return false;
    }

    std::wstring key;
    std::set<std::wstring> keys;
    std::string value;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // A line starting with a quote or @ opens a value; while value is non-empty, every
        // following line continues it, whatever it starts with.
        if (!value.empty() || (!line.empty() && (line[0] == '"' || line[0] == '@'))) {
            value += line;
            // The trailing backslash is dropped and the next line is joined straight on.
            if (!value.empty() && value.back() == '\\') {
                value.pop_back();
                continue;
            }
            // Bytes are widened one by one, without decoding, and prefixed with the current key;
            // lines starting with # or anything else are not stored.
            lines.push_back(key + L"\t" + std::wstring(value.begin(), value.end()));
            value.clear();
        } else if (!line.empty() && line[0] == '[') {
            // Keeps what lies between [ and the last ], so the time after the bracket is dropped.
            std::string path = line.substr(1, line.rfind(']') - 1);
            // Separators are written doubled.
            std::string single;
            for (std::size_t i = 0; i < path.size(); ++i) {
                single += path[i];
                // A doubled backslash collapses to one, so each path matches the form the walk
                // produces.
                if (path[i] == '\\' && i + 1 < path.size() && path[i + 1] == '\\') {
                    ++i;
                }
            }
            key.assign(single.begin(), single.end());
            keys.insert(key);
        }
    }
    // A key is written only where it has values or no subkeys: its
    // ancestors are there all the same.
    std::set<std::wstring> all_keys;
    for (std::wstring const& path : keys) {
        // Goes from the full path back through each prefix that ends before a backslash: A\B\C
        // adds A\B\C, then A\B, then A. It stops at the first prefix already present, since that
        // prefix's ancestors were added along with it.
        for (std::size_t cut = path.size(); cut != std::wstring::npos && cut > 0; cut = path.rfind(L'\\', cut - 1)) {
            if (!all_keys.insert(path.substr(0, cut)).second) {
                break;
            }
        }
    }
    lines.insert(lines.end(), all_keys.begin(), all_keys.end());
    // Key lines and value lines are sorted together, which is the order tree_differences needs.
    std::sort(lines.begin(), lines.end());
    return true;
}

std::vector<std::wstring> lines_without_keys(std::vector<std::wstring> lines, std::vector<std::wstring> const& keys)
{
    auto const belongs_to_removed_key = [&keys](std::wstring const& line) {
        // The path before the tab; a key line has no tab and is taken whole.
        std::wstring_view const key_path = std::wstring_view(line).substr(0, line.find(L'\t'));
        // Only exact matches, compared the way the registry compares names, are removed; a subkey
        // of a listed key stays unless it is listed itself.
        return std::any_of(keys.begin(), keys.end(),
                           [&](std::wstring const& key) { return same_registry_name(key_path, key); });
    };
    lines.erase(std::remove_if(lines.begin(), lines.end(), belongs_to_removed_key), lines.end());
    return lines;
}

std::vector<std::string> tree_differences(std::vector<std::wstring> const& actual,
                                          std::vector<std::wstring> const& expected, std::string const& view_name)
{
    std::vector<std::wstring> missing;
    std::vector<std::wstring> extra;
    // Both inputs must be sorted. Example: expected {A, B} and actual {B, C} give A as lost and C
    // as kept or gained.
    std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
    std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    std::vector<std::string> differences;
    auto const described = [&](char const* how) {
        return [&view_name, how](std::wstring const& line) { return view_name + how + utf8(line); };
    };
    std::transform(missing.begin(), missing.end(), std::back_inserter(differences), described(" view lost: "));
    std::transform(extra.begin(), extra.end(), std::back_inserter(differences), described(" view kept or gained: "));
    return differences;
}

std::vector<std::string> only_removed_differences(hklm_state const& before, hklm_state const& after,
                                                  std::vector<std::wstring> const& removed)
{
    std::vector<std::string> differences;
    // The failures of both states come first, so an incomplete snapshot is reported even when its
    // lines agree.
    for (hklm_state const* state : {&before, &after}) {
        if (!state->failure.empty()) {
            differences.push_back(state->failure);
        }
    }
    std::vector<std::wstring> removed64;
    std::transform(removed.begin(), removed.end(), std::back_inserter(removed64), in_64bit_tree);
    // A saved tree holds WOW64's 32-bit view where the 64-bit view sees it.
    bool const physical_paths = before.saved && before.wow64;
    std::vector<std::wstring> const expected32 =
        lines_without_keys(before.view32, physical_paths ? removed64 : removed);
    auto const append = [&differences](std::vector<std::string> more) {
        differences.insert(differences.end(), std::make_move_iterator(more.begin()),
                           std::make_move_iterator(more.end()));
    };
    // The after state is read with the flags of the before state, so both must have been taken the
    // same way.
    append(tree_differences(after.view32, expected32, before.saved ? "saved HKLM" : "32-bit"));
    // A saved tree already holds both views in view32, and without WOW64 there is one view, so
    // view64 is compared only for a walk under WOW64.
    if (!before.saved && before.wow64) {
        append(tree_differences(after.view64, lines_without_keys(before.view64, removed64), "64-bit"));
    }
    return differences;
}
