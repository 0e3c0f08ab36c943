// Text in plain C++, built on every system: UTF-8 and wide text (UTF-16
// on Windows, UTF-32 elsewhere; what cannot be converted, a stray byte or a
// lone surrogate, becomes U+FFFD), names compared, and paths as Wine and
// WOW64 show them. What needs the Windows API is in windows_text.h.
#pragma once

#include <string>

std::string utf8(std::wstring const& text);
std::wstring from_utf8(std::string const& text);

// ASCII letters folded, everything else compared as it is: how the checker
// compares names it did not write itself (".exe", image names).
bool same_ignoring_ascii_case(std::wstring const& a, std::wstring const& b);
bool same_ignoring_ascii_case(std::string const& a, std::string const& b);

// Where a 32-bit view path (SOFTWARE\...) shows in the 64-bit view's own
// tree under WOW64.
std::wstring in_64bit_tree(std::wstring const& path);
// A Unix path as Wine shows it (Z:), anything else unchanged.
std::string windows_path(std::string path);
