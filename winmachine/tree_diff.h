// HKEY_LOCAL_MACHINE as text, and what changed in it: snapshots as sorted
// lines ("path" for a key, "path<TAB>..." for a value), Wine's save files
// read into such lines, and the differences between two states. Returns
// the differences and leaves judging them to the caller.
#pragma once

#include <string>
#include <vector>

// The whole of HKEY_LOCAL_MACHINE, in both views under WOW64: on Wine as
// one save of the whole tree, which holds both views, elsewhere as a walk
// of each view (registry.h takes it).
struct hklm_state {
    std::vector<std::wstring> view32;  // or the whole saved tree
    std::vector<std::wstring> view64;
    bool wow64;
    bool saved;
    std::string failure = {};  // why the state could not be taken whole; empty where it was
};

// Wine's text save of a branch ("WINE REGISTRY Version 2") as snapshot
// lines, with physical paths (WOW64's 32-bit view under Wow6432Node);
// false, and nothing added, where the text is not such a save.
bool parse_saved_tree(std::string const& text, std::vector<std::wstring>& lines);

// The snapshot with the given keys, and the values they held, taken out.
std::vector<std::wstring> lines_without_keys(std::vector<std::wstring> lines, std::vector<std::wstring> const& keys);

// One line per difference between two sorted snapshots of a view: "VIEW
// view lost: LINE" and "VIEW view kept or gained: LINE"; none where they agree.
std::vector<std::string> tree_differences(std::vector<std::wstring> const& actual,
                                          std::vector<std::wstring> const& expected, std::string const& view_name);

// What makes after more than before less exactly these keys (32-bit view
// paths) and their values, in either view: the states' own failures, then
// the tree differences; none where only those keys went.
std::vector<std::string> only_removed_differences(hklm_state const& before, hklm_state const& after,
                                                  std::vector<std::wstring> const& removed);
