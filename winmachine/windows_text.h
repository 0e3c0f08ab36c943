// Text as only the Windows API converts and compares it: the ANSI code
// page, and names compared as the registry compares them. UTF-8 is in
// text.h.
#pragma once

#include <string>
#include <string_view>

std::wstring widen(std::string const& text);  // from the ANSI code page

// Whether two key names or paths are the same to the registry (letters,
// not only ASCII's, compared without regard to case).
bool same_registry_name(std::wstring_view a, std::wstring_view b);
// Whether path is key, or a key below it, to the registry.
bool at_or_under_registry_key(std::wstring_view path, std::wstring_view key);
