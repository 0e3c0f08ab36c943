// Text for the Windows suites: the record's paths as the platform's wide
// API takes them, conversions, and the one key-name comparison (shared
// with the host suites).
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

#include "key_names.h"

using record::same_key_name;

// The game's record, 32-bit view paths relative to HKEY_LOCAL_MACHINE, as
// tests/shared/game_record.h spells them.
extern std::wstring const software;
extern std::wstring const vendor;
extern std::wstring const vastrel;
extern std::wstring const game_key;
extern std::wstring const online_content_key;
extern std::wstring const content_key;
extern std::vector<std::wstring> const whole_record;  // innermost first

std::string narrow(std::wstring const& text);
std::wstring widen(std::string const& text);  // ASCII and the ANSI code page

// Where a 32-bit view path shows in the 64-bit view's own tree under WOW64.
std::wstring in_64bit_tree(std::wstring const& path);
// A Unix path as Wine shows it (Z:), anything else unchanged.
std::string windows_path(std::string path);
