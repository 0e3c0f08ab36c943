// UTF-8 and wide text, in plain C++: the wide side is UTF-16 on Windows,
// UTF-32 elsewhere. What cannot be converted (a stray byte, a lone
// surrogate) becomes U+FFFD.
#pragma once

#include <string>

std::string utf8(std::wstring const& text);
std::wstring from_utf8(std::string const& text);

// ASCII letters folded, everything else compared as it is: how the checker
// compares names it did not write itself (".exe", image names).
bool same_ignoring_ascii_case(std::wstring const& a, std::wstring const& b);
bool same_ignoring_ascii_case(std::string const& a, std::string const& b);
