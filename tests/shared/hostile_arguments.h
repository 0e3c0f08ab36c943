// Command lines that must reach the echo unchanged and leave the removal as
// it is: one table for the host suite (a real process over the stand-in)
// and the Windows suite (the real exe on a real registry). The program name
// is not part of a case; each suite puts its own first.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hostile_arguments {

// How much one command line holds where a suite runs: many short
// arguments, and a few long ones.
struct command_line_room {
    std::size_t many_count;
    std::size_t long_count;
    std::size_t long_length;
};

struct argument_case {
    std::string name;  // snake_case
    std::vector<std::string> args;
};

std::vector<argument_case> cases(command_line_room room);

// Every byte from 0x80 to 0xFF, in order.
std::string high_bytes();
std::vector<std::string> many_arguments(std::size_t count);
// count arguments of length bytes each, "aaa…", "bbb…" and on.
std::vector<std::string> long_arguments(std::size_t count, std::size_t length);

}  // namespace hostile_arguments
