/*
 * Builds the tables both suites read by name. Small constructors make seed steps. removal_cases
 * pairs seeds with the keys one run removes from the tool view and its exit status. deletion_cases
 * lists what RegDeleteKeyA answers for paths under a seeded A\B\C and A\D.
 */
#include "registry_cases.h"

#include <utility>

#include "game_record.h"

namespace registry_cases {

step record(place where)
{
    // Path, name and data stay empty; record::apply takes the keys from the fixture.
    return {step_kind::record, where, {}, {}, {}};
}

step neighbours()
{
    // Neighbours are always seeded in the tool view.
    return {step_kind::neighbours, place::tool_view, {}, {}, {}};
}

step key(std::string path, place where)
{
    return {step_kind::add_key, where, std::move(path), {}, {}};
}

step value(std::string path, std::string name, std::string data, place where)
{
    return {step_kind::set_value, where, std::move(path), std::move(name), std::move(data)};
}

step without(std::string path, place where)
{
    return {step_kind::remove_tree, where, std::move(path), {}, {}};
}

std::vector<removal_case> removal_cases()
{
    using record::content_key;
    using record::game_key;
    using record::online_content_key;
    using record::whole_record;
    constexpr std::int32_t success = 0;
    constexpr std::int32_t not_found = 2;
    constexpr std::int32_t access_denied = 5;
    // Each removed list is innermost first, like whole_record. A key with anything else below it
    // stays, and the status is the game key's alone. In sibling_content_key the content key still
    // goes, yet the run answers access_denied. Only cases that seed the other view set
    // needs_two_views.
    return {
        {"whole_record_with_values", {record()}, whole_record, success, false},
        {"content_key_missing", {record(), without(content_key)}, {online_content_key, game_key}, success, false},
        {"nothing_present", {}, {}, not_found, false},
        {"only_the_branch_above", {key(record::vastrel)}, {}, not_found, false},
        {"sibling_content_key", {record(), value(online_content_key + "\\Kestry_velloc_us", "Name", "other package")},
         {content_key}, access_denied, false},
        {"other_subkey_under_game_key", {record(), value(game_key + "\\patches", "Level", "2")},
         {content_key, online_content_key}, access_denied, false},
        {"content_key_holds_a_subkey", {record(), key(content_key + "\\cache")}, {}, access_denied, false},
        {"neighbours_stay", {record(), neighbours()}, whole_record, success, false},
        {"record_in_other_letter_case",
         {value("SOFTWARE\\QUORVANE\\pallisor\\INSTALLED GAMES\\Vastrel\\KESTRY-2007", "V", "1"),
          key("software\\quorvane\\Pallisor\\installed games\\VASTREL\\kestry-2007\\ONLINE_CONTENT\\kestry_VELLOC_EU")},
         whole_record, success, false},
        {"record_only_under_current_user", {record(place::current_user)}, {}, not_found, false},
        {"record_only_in_other_view", {record(place::other_view)}, {}, not_found, true},
        {"same_record_in_both_views", {record(), record(place::other_view)}, whole_record, success, true},
    };
}

std::vector<deletion_case> deletion_cases()
{
    // all is the seeded tree intact, the expected result of every deletion that answers nonzero.
    std::vector<std::string> const all = {"A", "A\\B", "A\\B\\C", "A\\D"};
    // Trailing, doubled and other-case separators or letters still delete A\B\C; a key with
    // subkeys answers 5 and leaves everything.
    return {
        {"deletion_leaf", "A\\B\\C", 0, {"A", "A\\B", "A\\D"}},
        {"deletion_leaf_in_other_letter_case", "a\\b\\c", 0, {"A", "A\\B", "A\\D"}},
        {"deletion_trailing_separator", "A\\B\\C\\", 0, {"A", "A\\B", "A\\D"}},
        {"deletion_two_trailing_separators", "A\\B\\C\\\\", 0, {"A", "A\\B", "A\\D"}},
        {"deletion_empty_leaf", "A\\D", 0, {"A", "A\\B", "A\\B\\C"}},
        {"deletion_key_with_subkeys", "A\\B", 5, all},
        {"deletion_top_key_with_subkeys", "A", 5, all},
        {"deletion_missing_leaf", "A\\X", 2, all},
        {"deletion_missing_key_on_the_path", "A\\X\\C", 2, all},
        {"deletion_below_a_leaf", "A\\B\\C\\E", 2, all},
        {"deletion_doubled_separator", "A\\\\B\\C", 0, {"A", "A\\B", "A\\D"}},
        {"deletion_leading_separator", "\\A\\B\\C", 161, all},
        {"deletion_null_path", nullptr, 87, all},
    };
}

}  // namespace registry_cases
