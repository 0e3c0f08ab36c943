// Text as the Windows API takes it: UTF-8 and the ANSI code page to and
// from wide text, registry names compared as the registry does, and paths
// as Wine shows them.
#pragma once

#include <string>
#include <string_view>

std::string narrow(std::wstring const& text);          // to UTF-8
std::wstring from_utf8(std::string const& text);
std::wstring widen(std::string const& text);          // from the ANSI code page

// Whether two key names or paths are the same to the registry (letters
// compared without regard to case).
bool same_registry_name(std::wstring_view a, std::wstring_view b);

// Where a 32-bit view path (SOFTWARE\...) shows in the 64-bit view's own
// tree under WOW64.
std::wstring in_64bit_tree(std::wstring const& path);
// A Unix path as Wine shows it (Z:), anything else unchanged.
std::string windows_path(std::string path);
