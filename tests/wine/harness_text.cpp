/*
 * Widens the shared record's ASCII key paths, one byte to one wide character, into the strings the
 * Windows suites pass to the registry API; whole_record lists the three deepest keys, innermost
 * first.
 */
#include "harness_text.h"

#include "game_record.h"

namespace {

// The record's paths are ASCII.
std::wstring wide(std::string const& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

}  // namespace

std::wstring const software = wide(record::software);
std::wstring const vendor = wide(record::vendor);
std::wstring const vastrel = wide(record::vastrel);
std::wstring const game_key = wide(record::game_key);
std::wstring const online_content_key = wide(record::online_content_key);
std::wstring const content_key = wide(record::content_key);
std::vector<std::wstring> const whole_record = {content_key, online_content_key, game_key};
