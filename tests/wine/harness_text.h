// The record's paths as the platform's wide API takes them, for the Windows
// suites, and the one key-name comparison (shared with the host suites).
// Conversions are winmachine's (text.h).
#pragma once

#include <string>
#include <vector>

#include "key_names.h"
#include "winmachine/text.h"
#include "winmachine/windows_text.h"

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
