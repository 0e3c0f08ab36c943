/*
 * Builds the hostile command lines both suites share, each case a name and its arguments without a
 * program name. The cases are printf-style percent sequences, high bytes, strings that spell or
 * resemble the record's key paths, and many or long arguments. The caller's command_line_room sets
 * the last two.
 */
#include "hostile_arguments.h"

#include "game_record.h"

namespace hostile_arguments {

std::string high_bytes()
{
    std::string bytes;
    // An int counter runs b from 0x80 to 0xFF inclusive, 128 bytes, and ends without wrapping as a
    // char counter would.
    for (int b = 0x80; b <= 0xFF; ++b) {
        bytes += static_cast<char>(b);
    }
    return bytes;
}

std::vector<std::string> many_arguments(std::size_t count)
{
    std::vector<std::string> args;
    for (std::size_t i = 0; i < count; ++i) {
        args.push_back("arg" + std::to_string(i));
    }
    return args;
}

std::vector<std::string> long_arguments(std::size_t count, std::size_t length)
{
    std::vector<std::string> args;
    for (std::size_t i = 0; i < count; ++i) {
        // i % 26 cycles the fill letter, so argument 0 is all 'a', 25 all 'z' and 26 'a' again.
        args.emplace_back(length, static_cast<char>('a' + i % 26));
    }
    return args;
}

std::vector<argument_case> cases(command_line_room room)
{
    return {
        {"percent_sequences", {"%s", "%d%n", "%n", "%s%s%s", "%x%x%x%x", "%99999999d", "%*s", "100%", "%%"}},
        {"high_bytes", {high_bytes(), "\xC3\xA9t\xC3\xA9", "\xFF"}},
        {"registry_looking_arguments",
         {record::game_key, "HKLM\\" + record::game_key, record::content_key, "HKLM\\" + record::content_key,
          record::vastrel + "\\Kestry-2005", "SOFTWARE", "\\", "online_content", "Kestry_velloc_us", "/reg:64"}},
        {"many_arguments", many_arguments(room.many_count)},
        {"long_arguments", long_arguments(room.long_count, room.long_length)},
    };
}

}  // namespace hostile_arguments
