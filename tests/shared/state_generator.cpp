#include "state_generator.h"

#include <algorithm>
#include <array>

#include "game_record.h"

namespace state_generator {

namespace {

using registry_cases::place;
using registry_cases::step;
using registry_cases::step_kind;

// splitmix64: the same numbers from the same seed on every compiler.
struct random_numbers {
    std::uint64_t state;

    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31U);
    }
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
    bool chance(unsigned percent) { return below(100) < percent; }
};

template <std::size_t N>
std::string pick(random_numbers& random, std::array<char const*, N> const& names)
{
    return names[random.below(N)];
}

// The name with each letter's case flipped at random, sometimes.
std::string respell(random_numbers& random, std::string const& name)
{
    if (!random.chance(25)) {
        return name;
    }
    std::string out = name;
    for (char& c : out) {
        if (random.chance(50)) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            } else if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
    }
    return out;
}

// A path's key names, from the top down.
std::vector<std::string> key_names(std::string const& path)
{
    std::vector<std::string> names;
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t const end = std::min(path.find('\\', at), path.size());
        names.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

std::array<char const*, 6> const value_names = {"InstallDir", "Version", "Count", "Name", "", "Region"};
std::array<char const*, 4> const value_data = {"x", "C:\\Games\\Other", "2", ""};
// Extra subkeys, some named almost like the record's own keys.
std::array<char const*, 7> const extra_names = {"cache", "patches", "saved_games", "Kestry_velloc_us",
                                                "Kestry_velloc_eu_old", "online_content2", "Kestry-2007 Demo"};

}  // namespace

std::vector<step> generate(std::uint64_t seed, bool two_views)
{
    // The record's chain from SOFTWARE down, one name per key, and how many
    // of them lead down to the game key.
    static std::vector<std::string> const chain = key_names(record::content_key);
    static std::size_t const game_depth = key_names(record::game_key).size();

    random_numbers random{seed};
    std::vector<step> steps;
    auto const add_values = [&](std::string const& path, place where) {
        for (std::size_t n = random.below(3); n > 0; --n) {
            std::string name = pick(random, value_names);
            steps.push_back(registry_cases::value(path, name.empty() ? "Value" : name, pick(random, value_data), where));
        }
    };

    // How far down the record's chain goes: nothing of the record, part of
    // the branch above it, the game key, online_content, or all three.
    std::size_t const depths[] = {2, 3, 4, 5, 6, 7, 8, 8, 8, 8};
    std::size_t const depth = depths[random.below(sizeof depths / sizeof depths[0])];
    std::string path;
    for (std::size_t level = 0; level < depth; ++level) {
        path += (level == 0 ? "" : "\\") + respell(random, chain[level]);
        if (level + 1 == depth || random.chance(15)) {
            steps.push_back(registry_cases::key(path));
        }
        if (level >= 4) {
            add_values(path, place::tool_view);
        }
        if (level >= 4 && random.chance(20)) {
            std::string const extra = path + "\\" + pick(random, extra_names);
            steps.push_back(registry_cases::key(extra));
            add_values(extra, place::tool_view);
            if (random.chance(30)) {
                steps.push_back(registry_cases::key(extra + "\\" + pick(random, extra_names)));
            }
        }
    }
    if (depth >= game_depth && random.chance(30)) {
        steps.push_back(registry_cases::value(record::vastrel + "\\Kestry-2005", "InstallDir", "C:\\Games\\Old"));
    }
    if (random.chance(15)) {
        steps.push_back(registry_cases::neighbours());
    }
    if (random.chance(10)) {
        steps.push_back(registry_cases::record(place::current_user));
    }
    if (two_views && random.chance(30)) {
        // Some of the record in the view the tool does not see.
        std::string other = record::vendor;
        std::size_t const other_depth = 2 + random.below(chain.size() - 1);
        for (std::size_t level = 2; level < other_depth; ++level) {
            other += "\\" + chain[level];
        }
        steps.push_back(registry_cases::key(other, place::other_view));
        add_values(other, place::other_view);
    }
    // Sometimes one of the record's keys goes again, from the top down.
    if (random.chance(10)) {
        steps.push_back(registry_cases::without(record::whole_record[random.below(3)]));
    }
    return steps;
}

std::string describe(std::vector<step> const& steps)
{
    static char const* const places[] = {"tool view", "other view", "current user"};
    std::string text;
    for (step const& s : steps) {
        std::string const where = std::string(" (") + places[static_cast<int>(s.where)] + ")";
        switch (s.kind) {
        case step_kind::record: text += "  the fixture's record" + where + "\n"; break;
        case step_kind::neighbours: text += "  the fixture's neighbours\n"; break;
        case step_kind::add_key: text += "  key " + s.path + where + "\n"; break;
        case step_kind::set_value: text += "  value " + s.path + " [" + s.name + "] = [" + s.data + "]" + where + "\n"; break;
        case step_kind::remove_tree: text += "  remove " + s.path + where + "\n"; break;
        }
    }
    return text.empty() ? "  (empty registry)\n" : text;
}

}  // namespace state_generator
