/*
 * Wraps Windows API text calls: conversion from the code page, and name matching the way the
 * registry does it, on which the key-prefix test is built.
 */
#include "winmachine/windows_text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>

std::wstring widen(std::string const& text)
{
    // The first call only measures; a failure gives 0 and an empty result.
    int const size = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(size, 0)), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

bool same_registry_name(std::wstring_view a, std::wstring_view b)
{
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool at_or_under_registry_key(std::wstring_view path, std::wstring_view key)
{
    // The match must end at the path's end or at a backslash, so Software\Food is not under
    // Software\Foo.
    return path.size() >= key.size() && same_registry_name(path.substr(0, key.size()), key) &&
           (path.size() == key.size() || path[key.size()] == L'\\');
}
