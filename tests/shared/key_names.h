// How the tests compare registry key names and paths, for the host suites
// (narrow text) and the Windows suites (wide text) alike: letters compare
// without regard to case. The tests' names are ASCII, so ASCII folding is
// the registry's own rule for them.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace record {

template <typename Char>
bool same_key_name_of(std::basic_string_view<Char> a, std::basic_string_view<Char> b)
{
    auto const lower = [](Char c) { return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](Char x, Char y) { return lower(x) == lower(y); });
}

// Whether two key names or paths are the same to the registry.
inline bool same_key_name(std::string_view a, std::string_view b)
{
    return same_key_name_of(a, b);
}

inline bool same_key_name(std::wstring_view a, std::wstring_view b)
{
    return same_key_name_of(a, b);
}

// A snapshot ("path" lines for keys, "path<TAB>..." lines for values) with
// the given keys, and the values they held, taken out.
template <typename Char>
std::vector<std::basic_string<Char>> without_keys(std::vector<std::basic_string<Char>> lines,
                                                  std::vector<std::basic_string<Char>> const& keys)
{
    auto const belongs_to_removed_key = [&keys](std::basic_string<Char> const& line) {
        std::basic_string_view<Char> const key_path =
            std::basic_string_view<Char>(line).substr(0, line.find(static_cast<Char>('\t')));
        return std::any_of(keys.begin(), keys.end(),
                           [&](std::basic_string<Char> const& key) { return same_key_name_of<Char>(key_path, key); });
    };
    lines.erase(std::remove_if(lines.begin(), lines.end(), belongs_to_removed_key), lines.end());
    return lines;
}

}  // namespace record
