// The registry text format that regedit and `reg import` read (Windows
// Registry Editor 5.00, string values only): the stand-in's file format and
// the tests' fixtures. Plain C++, so Windows test programs read it too.
#pragma once

#include <string>
#include <vector>

namespace reg_file {

// One line of substance: a key, or a string value in the key above it.
struct entry {
    std::string root;  // "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER"
    std::string path;  // below the root, single backslashes
    bool is_value;
    std::string name;
    std::string data;
};

// Throws std::runtime_error, naming the line, on anything it cannot read.
std::vector<entry> parse(std::string const& text);

// The same entries as text that parse() and `reg import` read back.
std::string write(std::vector<entry> const& entries);

}  // namespace reg_file
