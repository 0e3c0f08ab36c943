// The checker's parsers on hostile input: uninstall strings, command
// templates, packages' first bytes, text conversions and state files.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "installer_systems.h"
#include "package_state.h"
#include "winmachine/text.h"

namespace {

// A row's own name, for its test's.
template <typename row_type>
std::string row_name(testing::TestParamInfo<row_type> const& row_info)
{
    // Google Test adds this name to each instantiated test's name, so every row's name in a table
    // must be unique and made only of letters, digits and underscores.
    return row_info.param.name;
}

// One 100,000-character name is shared by the uninstall-string, template and state-file tables, so
// a length limit in any of those parsers shows up as a mismatched result.
std::wstring const long_name(100'000, L'x');

// --- the program an uninstall string starts

struct program_row {
    char const* name;
    // The whole string as read, with its quotes and arguments.
    std::wstring uninstall_string;
    // What uninstaller_exe is expected to return.
    std::wstring program;
    // What uninstaller_folder is expected to return: the program up to its last backslash, or
    // empty when it has none.
    std::wstring folder;
};

std::vector<program_row> const program_rows = {
    {"quoted", L"\"C:\\Program Files\\Game\\uninst.exe\"", L"C:\\Program Files\\Game\\uninst.exe",
     L"C:\\Program Files\\Game"},
    {"quoted_with_arguments", L"\"C:\\Game\\unins000.exe\" /x \"a b\"", L"C:\\Game\\unins000.exe", L"C:\\Game"},
    {"blanks_unquoted", L"C:\\Program Files\\My Game\\uninst.exe /S", L"C:\\Program Files\\My Game\\uninst.exe",
     L"C:\\Program Files\\My Game"},
    {"upper_case_exe", L"C:\\Program Files\\Game\\UNINST.EXE /S", L"C:\\Program Files\\Game\\UNINST.EXE",
     L"C:\\Program Files\\Game"},
    {"no_exe", L"C:\\Game\\uninstall.bat /quiet", L"C:\\Game\\uninstall.bat", L"C:\\Game"},
    {"no_exe_no_blank", L"C:\\Game\\uninstall", L"C:\\Game\\uninstall", L"C:\\Game"},
    {"exe_in_a_folder_name", L"C:\\a.exe.d\\u.exe /S", L"C:\\a.exe.d\\u.exe", L"C:\\a.exe.d"},
    {"exe_ends_a_folder_name", L"C:\\Tools.EXE\\u.exe", L"C:\\Tools.EXE\\u.exe", L"C:\\Tools.EXE"},
    {"exe_in_an_argument", L"C:\\Game\\uninst.exe /log=C:\\x.exe", L"C:\\Game\\uninst.exe", L"C:\\Game"},
    {"tab_after_exe", L"C:\\Game\\uninst.Exe\t/S", L"C:\\Game\\uninst.Exe", L"C:\\Game"},
    {"exe_not_at_a_word_end", L"C:\\Game\\setup.exec /S", L"C:\\Game\\setup.exec", L"C:\\Game"},
    {"unclosed_quote", L"\"C:\\My Game\\u.exe /S", L"C:\\My Game\\u.exe /S", L"C:\\My Game"},
    {"only_a_quote", L"\"", L"", L""},
    {"empty_quotes", L"\"\" /S", L"", L""},
    {"empty", L"", L"", L""},
    {"blank_first", L" C:\\u.exe", L" C:\\u.exe", L" C:"},
    {"no_folder", L"uninst.exe /S", L"uninst.exe", L""},
    {"non_ascii", L"C:\\Spiele\\K\u00e4stry \u6e38\u620f\\\u00fcninst.exe /S",
     L"C:\\Spiele\\K\u00e4stry \u6e38\u620f\\\u00fcninst.exe", L"C:\\Spiele\\K\u00e4stry \u6e38\u620f"},
    {"very_long", L"\"C:\\" + long_name + L"\\u.exe\" /S", L"C:\\" + long_name + L"\\u.exe", L"C:\\" + long_name},
};

// The fixture is empty; it exists only to carry program_row as the parameter type.
class uninstall_string : public testing::TestWithParam<program_row> {};

TEST_P(uninstall_string, names_the_program_and_its_folder)
{
    // Both functions get the raw string, so the folder is checked on its own rather than derived
    // here from the program.
    EXPECT_EQ(uninstaller_exe(GetParam().uninstall_string), GetParam().program);
    EXPECT_EQ(uninstaller_folder(GetParam().uninstall_string), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(rows, uninstall_string, testing::ValuesIn(program_rows),
                         row_name<program_row>);

// --- command templates

struct fill_row {
    char const* name;
    // The template is narrow, while the values and the result are wide; the non_ascii row expects
    // the template's é to come out as the same wide character.
    char const* command_template;
    // Names without braces, each paired with the text that replaces "{name}".
    std::vector<std::pair<char const*, std::wstring>> values;
    std::wstring command;
};

// The template is read in one pass and replaced text is never searched again, so a="{b}" in "{a}
// {b}" gives "{b} 2". A "{name}" with no value, and an unclosed "{", stay as written.
std::vector<fill_row> const fill_rows = {
    {"each_name", "\"{package}\" /LOG=\"{log}\"", {{"package", L"C:\\a b\\s.exe"}, {"log", L"C:\\t\\l.log"}},
     L"\"C:\\a b\\s.exe\" /LOG=\"C:\\t\\l.log\""},
    {"a_name_twice", "{x} and {x}", {{"x", L"1"}}, L"1 and 1"},
    {"value_holding_a_name", "{a} {b}", {{"a", L"{b}"}, {"b", L"2"}}, L"{b} 2"},
    {"value_holding_its_own_name", "{a}{a}", {{"a", L"{a}"}}, L"{a}{a}"},
    {"unknown_name_kept", "{uninstall_string} /S {other}", {{"uninstall_string", L"u.exe"}}, L"u.exe /S {other}"},
    {"empty_value", "[{a}]", {{"a", L""}}, L"[]"},
    {"no_names", "msiexec /x", {}, L"msiexec /x"},
    {"braces_unclosed", "{a", {{"a", L"1"}}, L"{a"},
    {"quotes_in_value", "{a} /S", {{"a", L"\"C:\\x\" \"y\""}}, L"\"C:\\x\" \"y\" /S"},
    {"non_ascii", "{a}\\caf\u00e9", {{"a", L"\u6e38\u620f"}}, L"\u6e38\u620f\\caf\u00e9"},
    {"very_long", "<{a}>", {{"a", long_name}}, L"<" + long_name + L">"},
};

class command_template : public testing::TestWithParam<fill_row> {};

TEST_P(command_template, puts_each_value_in_once)
{
    // Only the result is checked; fill gets the pairs in table order.
    EXPECT_EQ(fill(GetParam().command_template, GetParam().values), GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(rows, command_template, testing::ValuesIn(fill_rows),
                         row_name<fill_row>);

// --- telling a system from a package's bytes

std::string const msi_magic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
// Four signature bytes, then the name; the nsis_name_without_its_signature row expects the name
// alone to tell nothing.
std::string const nsis_mark = std::string("\xEF\xBE\xAD\xDE", 4) + "NullsoftInst";
// Two marks 1000 NUL bytes apart; the inno_one_mark_only row expects the first mark alone to tell
// nothing.
std::string const inno_marks = std::string("rDlPtS") + std::string(1000, '\0') + "Inno Setup Setup Data (6.2.0)";
// 512 bytes beginning with "MZ", placed before the NSIS and Inno marks.
std::string const exe_start = "MZ" + std::string(510, '\0');

struct tell_row {
    char const* name;
    std::string content;
    // Compared with the name of the system that tell_system returns.
    char const* system;  // null: none
    // What tell_system must leave in its out-parameter: both names when marks of two systems are
    // found, otherwise empty.
    std::string ambiguous;
};

// The MSI magic counts only as the first eight bytes, and an MSI start outranks any NSIS or Inno
// marks found later. NSIS and Inno marks together tell no system. Those marks may sit anywhere,
// even in the last bytes of 100,000.
std::vector<tell_row> const tell_rows = {
    {"msi", msi_magic + std::string(4096, '\x01'), "MSI", ""},
    {"nsis", exe_start + nsis_mark + "data", "NSIS", ""},
    {"inno", exe_start + inno_marks, "Inno Setup", ""},
    {"inno_one_mark_only", exe_start + "rDlPtS", nullptr, ""},
    {"msi_carrying_an_nsis_custom_action", msi_magic + nsis_mark + inno_marks, "MSI", ""},
    {"nsis_and_inno_marks", exe_start + nsis_mark + inno_marks, nullptr, "NSIS and Inno Setup"},
    {"msi_magic_cut_short", msi_magic.substr(0, 4), nullptr, ""},
    {"msi_magic_not_at_start", " " + msi_magic, nullptr, ""},
    {"nsis_mark_cut_short", exe_start + nsis_mark.substr(0, 10), nullptr, ""},
    {"nsis_name_without_its_signature", exe_start + "NullsoftInst", nullptr, ""},
    {"empty", "", nullptr, ""},
    {"text_file", "just some text, with \"quotes\" and blanks", nullptr, ""},
    {"very_long_without_marks", std::string(100'000, 'x'), nullptr, ""},
    {"mark_at_the_very_end", std::string(100'000, 'x') + nsis_mark, "NSIS", ""},
};

class package_bytes : public testing::TestWithParam<tell_row> {};

TEST_P(package_bytes, tell_the_system)
{
    // Filled first, so the test sees tell_system empty the string when nothing is ambiguous rather
    // than merely leave it alone.
    std::string ambiguous = "left from before";
    // The result is a system or null, and only its name is compared.
    installer_system const* const told = tell_system(GetParam().content, ambiguous);
    // Null maps to "none" on both sides, so a wrong null is printed rather than dereferenced.
    EXPECT_EQ(told == nullptr ? std::string("none") : told->name,
              GetParam().system == nullptr ? std::string("none") : GetParam().system);
    EXPECT_EQ(ambiguous, GetParam().ambiguous);
}

INSTANTIATE_TEST_SUITE_P(rows, package_bytes, testing::ValuesIn(tell_rows),
                         row_name<tell_row>);

// --- UTF-8 and wide text

struct text_row {
    char const* name;
    // The UTF-8 bytes.
    std::string bytes;
    // The same text as wide characters.
    std::wstring wide;
};

// Each row must convert exactly in both directions. The outside_the_basic_plane row expects a
// single wide character rather than a pair, and nul_inside checks that an embedded NUL neither
// ends the text nor is dropped.
std::vector<text_row> const round_trip_rows = {
    {"ascii", "C:\\Program Files\\a b", L"C:\\Program Files\\a b"},
    {"latin", "K\xC3\xA4stry", L"K\u00e4stry"},
    {"cjk", "\xE6\xB8\xB8\xE6\x88\x8F", L"\u6e38\u620f"},
    {"outside_the_basic_plane", "\xF0\x9F\x8E\xAE", L"\U0001F3AE"},
    {"empty", "", L""},
    {"nul_inside", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    // Each sequence length's first and last code point, and either side of the surrogates.
    {"one_byte_highest", "\x7F", L"\x7F"},
    {"two_bytes_lowest", "\xC2\x80", L"\u0080"},
    {"two_bytes_highest", "\xDF\xBF", L"\u07FF"},
    {"three_bytes_lowest", "\xE0\xA0\x80", L"\u0800"},
    {"below_the_surrogates", "\xED\x9F\xBF", L"\uD7FF"},
    {"above_the_surrogates", "\xEE\x80\x80", L"\uE000"},
    {"three_bytes_highest", "\xEF\xBF\xBF", L"\uFFFF"},
    {"four_bytes_lowest", "\xF0\x90\x80\x80", L"\U00010000"},
    {"plane_four", "\xF1\x80\x80\x80", L"\U00040000"},
    {"highest_code_point", "\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
};

class text_round_trip : public testing::TestWithParam<text_row> {};

TEST_P(text_round_trip, converts_both_ways)
{
    // The same pair is checked both ways, so each row also shows that the two functions undo each
    // other on it.
    EXPECT_EQ(from_utf8(GetParam().bytes), GetParam().wide);
    EXPECT_EQ(utf8(GetParam().wide), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(rows, text_round_trip, testing::ValuesIn(round_trip_rows),
                         row_name<text_row>);

// Every byte of a bad or cut-short sequence becomes its own U+FFFD. For example, "a\xE6\xB8" gives
// a plus two replacements, not one. A following ASCII byte is never swallowed, as "\xC3(" keeps
// its "(".
std::vector<text_row> const malformed_rows = {
    {"stray_continuation", "a\x80z", L"a\uFFFDz"},
    {"cut_short_at_the_end", "a\xE6\xB8", L"a\uFFFD\uFFFD"},
    {"overlong", "\xC0\xAF", L"\uFFFD\uFFFD"},
    {"overlong_in_three_bytes", "\xE0\x9F\xBF", L"\uFFFD\uFFFD\uFFFD"},
    {"overlong_in_four_bytes", "\xF0\x8F\xBF\xBF", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"encoded_surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
    {"beyond_unicode", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"latin1_byte", "caf\xE9!", L"caf\uFFFD!"},
    {"no_such_lead_byte", "\xF8\x88\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"ff_byte", "a\xFF", L"a\uFFFD"},
    {"highest_overlong_lead", "\xC1\xBF", L"\uFFFD\uFFFD"},
    {"lowest_lead_beyond_unicode", "\xF5\x80\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"ascii_where_a_continuation_belongs", "\xC3(", L"\uFFFD("},
    {"last_encoded_surrogate", "\xED\xBF\xBF", L"\uFFFD\uFFFD\uFFFD"},
    {"four_bytes_cut_short", "\xF0\x9F\x8E", L"\uFFFD\uFFFD\uFFFD"},
    {"continuations_as_a_four_byte_sequence", "\x81\x80\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"very_long_garbage", std::string(1'000'000, '\x80'), std::wstring(1'000'000, L'\uFFFD')},
};

class malformed_utf8 : public testing::TestWithParam<text_row> {};

TEST_P(malformed_utf8, becomes_replacement_characters)
{
    // Only this direction is checked, because the replacement characters cannot give back the bad
    // bytes.
    EXPECT_EQ(from_utf8(GetParam().bytes), GetParam().wide);
}

INSTANTIATE_TEST_SUITE_P(rows, malformed_utf8, testing::ValuesIn(malformed_rows),
                         row_name<text_row>);

TEST(wide_text, lone_surrogate_becomes_a_replacement_character)
{
    // A lone high surrogate has no UTF-8 form. The literal is split so the hex escape stops at
    // \xBD; written together, the "b" would be read as one more hex digit.
    EXPECT_EQ(utf8(std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'}), "a\xEF\xBF\xBD" "b");
}

// Wide characters UTF-8 cannot hold (wchar_t is 32 bits on the host).
std::vector<text_row> const unencodable_rows = {
    {"last_surrogate", "a\xEF\xBF\xBD", std::wstring{L'a', static_cast<wchar_t>(0xDFFF)}},
    {"beyond_unicode", "a\xEF\xBF\xBD", std::wstring{L'a', static_cast<wchar_t>(0x110000)}},
    // Two units that would pair in UTF-16 are two lone surrogates in UTF-32.
    {"surrogate_pair", "\xEF\xBF\xBD\xEF\xBF\xBD",
     std::wstring{static_cast<wchar_t>(0xD83C), static_cast<wchar_t>(0xDFAE)}},
};

class unencodable_wide : public testing::TestWithParam<text_row> {};

TEST_P(unencodable_wide, becomes_a_replacement_character)
{
    // One way only, since the replacement bytes convert back to U+FFFD, not to the wide input.
    EXPECT_EQ(utf8(GetParam().wide), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(rows, unencodable_wide, testing::ValuesIn(unencodable_rows),
                         row_name<text_row>);

struct folded_row {
    char const* name;
    std::string a;
    std::string b;
    // Whether the two strings should compare equal.
    bool same;
};

// "@[" against "`{" pairs characters whose codes differ by the bit that separates upper from lower
// case letters, so only a fold limited to A–Z and a–z gives false. The UTF-8 forms of Ä and ä are
// expected to stay different.
std::vector<folded_row> const folded_rows = {
    {"first_and_last_letters", "AZ", "az", true},
    {"just_outside_the_letters", "@[", "`{", false},
    {"not_ascii", "\xC3\x84", "\xC3\xA4", false},
    {"one_longer", "ab", "abc", false},
    {"empty", "", "", true},
};

class folded : public testing::TestWithParam<folded_row> {};

TEST_P(folded, compares_ascii_letters_alone_folded)
{
    // The narrow overload runs first, then the wide one with the arguments swapped, so the
    // comparison is shown to be symmetric and the same for both kinds of text.
    EXPECT_EQ(same_ignoring_ascii_case(GetParam().a, GetParam().b), GetParam().same);
    EXPECT_EQ(same_ignoring_ascii_case(from_utf8(GetParam().b), from_utf8(GetParam().a)), GetParam().same);
}

INSTANTIATE_TEST_SUITE_P(rows, folded, testing::ValuesIn(folded_rows),
                         row_name<folded_row>);

// --- paths as WOW64 and Wine show them

struct path_row {
    char const* name;
    std::string path;
    // The path as the function under test should return it.
    std::string shown;
};

// The 32-bit view's key goes right after the leading SOFTWARE, even when SOFTWARE is the whole
// path.
std::vector<path_row> const wow64_rows = {
    {"under_software", "SOFTWARE\\Vendor\\Game", "SOFTWARE\\Wow6432Node\\Vendor\\Game"},
    {"software_itself", "SOFTWARE", "SOFTWARE\\Wow6432Node"},
    {"non_ascii", "SOFTWARE\\K\xC3\xA4stry", "SOFTWARE\\Wow6432Node\\K\xC3\xA4stry"},
};

class wow64_path : public testing::TestWithParam<path_row> {};

TEST_P(wow64_path, shows_in_the_64bit_tree)
{
    // The path goes through wide text because in_64bit_tree takes and returns wide strings; the
    // non_ascii row checks that nothing is lost on the way.
    EXPECT_EQ(utf8(in_64bit_tree(from_utf8(GetParam().path))), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(rows, wow64_path, testing::ValuesIn(wow64_rows),
                         row_name<path_row>);

// Only a path starting with "/" is mapped: it goes onto Z: with every slash turned into a
// backslash. Relative, Windows and empty paths come back as given.
std::vector<path_row> const wine_rows = {
    {"unix_absolute", "/tmp/a b/Game Setup.exe", "Z:\\tmp\\a b\\Game Setup.exe"},
    {"root", "/", "Z:\\"},
    {"windows_already", "C:\\pkg\\s.exe", "C:\\pkg\\s.exe"},
    {"unix_relative", "pkg/s.exe", "pkg/s.exe"},
    {"empty", "", ""},
};

class wine_path : public testing::TestWithParam<path_row> {};

TEST_P(wine_path, shows_as_wine_does)
{
    // windows_path works on narrow text, unlike in_64bit_tree.
    EXPECT_EQ(windows_path(GetParam().path), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(rows, wine_path, testing::ValuesIn(wine_rows),
                         row_name<path_row>);

TEST(wide_text, compares_ascii_letters_folded_and_others_exactly)
{
    // ASCII case is folded across a whole path, backslashes and dots included.
    EXPECT_TRUE(same_ignoring_ascii_case(std::wstring(L"C:\\Game\\UNINST.EXE"), std::wstring(L"c:\\game\\uninst.exe")));
    // A string is not equal to its own prefix.
    EXPECT_FALSE(same_ignoring_ascii_case(std::wstring(L"uninst.exe"), std::wstring(L"uninst.ex")));
    // '[' and '{' differ only by the case bit but are not letters, so they still compare
    // different.
    EXPECT_FALSE(same_ignoring_ascii_case(std::string("a["), std::string("A{")));
}

// --- state files

installed_package sample()
{
    // The values strain the state format: quotes and non-ASCII in the package path, an empty third
    // field, an "=" in one file name, a 100,000-character file name, and tabs and an "=" in the
    // last list's line.
    return {system_named("Inno Setup"),
            L"Z:\\builds\\K\u00e4stry Setup \"final\".exe",
            L"",
            {entry_root::hklm_64bit_view, L"Kestry_is1"},
            L"\"C:\\Program Files\\K\u00e4stry\\unins000.exe\"",
            L"C:\\Program Files\\K\u00e4stry",
            {L"C:\\Program Files\\K\u00e4stry\\unins000.exe", L"C:\\Program Files\\K\u00e4stry\\a=b.dat",
             L"C:\\Program Files\\K\u00e4stry\\" + long_name},
            true,
            {L"SOFTWARE\\Game\tv\t1\tx=y"}};
}

// The sample, and the sample changed where a field has another form.
struct written_row {
    char const* name;
    // Applied to a fresh copy of the sample before it is written.
    std::function<void(installed_package&)> change;
};

// Each row changes only what its name says, so a field form that state_text or parse_state
// mishandles fails on its own. The MSI row also empties the uninstall string, which leaves the
// product code as what makes the record a package.
std::vector<written_row> const written_rows = {
    {"as_sampled", [](installed_package&) {}},
    {"entry_in_the_32bit_view", [](installed_package& p) { p.entry.root = entry_root::hklm_32bit_view; }},
    {"entry_under_hkcu", [](installed_package& p) { p.entry.root = entry_root::current_user; }},
    {"record_not_written_by_the_installer", [](installed_package& p) { p.installer_wrote_record = false; }},
    {"nsis_by_its_uninstall_string", [](installed_package& p) { p.system = system_named("NSIS"); }},
    {"msi_by_its_product_code",
     [](installed_package& p) {
         p.system = system_named("MSI");
         p.product_code = L"{12345678-ABCD-4EF0-9123-456789ABCDEF}";
         p.uninstall_string.clear();
         p.hklm_written.clear();
     }},
};

class state_file_written : public testing::TestWithParam<written_row> {};

TEST_P(state_file_written, reads_back_as_written)
{
    installed_package written = sample();
    GetParam().change(written);
    // Filled first, so a successful read must clear it.
    std::string error = "left from before";
    // state_text and parse_state run back to back, so any field that either one drops or alters
    // fails one of the comparisons below.
    installed_package const read = parse_state(state_text(written), error);
    EXPECT_EQ(error, "");
    // Compared field by field, so a failure names the field.
    EXPECT_EQ(read.system, written.system);
    EXPECT_EQ(read.package, written.package);
    EXPECT_EQ(read.product_code, written.product_code);
    EXPECT_EQ(read.entry.root, written.entry.root);
    EXPECT_EQ(read.entry.name, written.entry.name);
    EXPECT_EQ(read.uninstall_string, written.uninstall_string);
    EXPECT_EQ(read.install_folder, written.install_folder);
    EXPECT_EQ(read.files, written.files);
    EXPECT_EQ(read.installer_wrote_record, written.installer_wrote_record);
    EXPECT_EQ(read.hklm_written, written.hklm_written);
}

INSTANTIATE_TEST_SUITE_P(rows, state_file_written, testing::ValuesIn(written_rows),
                         row_name<written_row>);

TEST(state_file, cut_anywhere_is_refused)
{
    std::string const whole = state_text(sample());
    // The loop's bound relies on the text ending in this line; ASSERT stops the test if it does
    // not.
    ASSERT_EQ(whole.substr(whole.size() - 4), "end\n");
    // Every cut but the last line's newline loses the end line or more: each
    // one near either end, and every 997th in the long line between.
    for (std::size_t length = 0; length + 1 < whole.size();
         length += length < 2000 || length + 2000 > whole.size() ? std::size_t{1} : std::size_t{997}) {
        // A fresh, empty error each time, so a message left by the previous cut cannot make this
        // one pass.
        std::string error;
        parse_state(whole.substr(0, length), error);
        // The streamed length names the cut that was accepted.
        EXPECT_NE(error, "") << "cut at " << length;
    }
}

// The sample's text, or another, with one line replaced (or, with an empty
// line, taken out).
std::string with_line(std::string const& name, std::string const& line, std::string const& text = state_text(sample()))
{
    // Searching for "\n" + name + "=" keeps "entry" from matching "entry_root". For the first
    // line, find gives npos, and npos + 1 wraps to 0, so the line at the text's start is the one
    // replaced.
    std::size_t const at = text.find("\n" + name + "=") + 1;
    // With an empty line, the +1 also skips the old line's newline, which removes the line.
    // Otherwise that newline stays after the new line.
    return text.substr(0, at) + line + text.substr(text.find('\n', at) + (line.empty() ? 1 : 0));
}

// The single message for a text whose lines all parse but do not add up to a package.
std::string const not_a_package =
    "does not describe an installed package (a package, its entry, folder, files, and its uninstall string or "
    "product code)";

struct refusal_row {
    char const* name;
    std::string text;
    std::string error;
};

std::vector<refusal_row> const refusal_rows = {
    {"empty", "", "empty"},
    {"unknown_root", with_line("entry_root", "entry_root=hklm-128bit-view"), "unknown entry root hklm-128bit-view"},
    {"blank_root", with_line("entry_root", "entry_root="), "unknown entry root "},
    {"unknown_system", with_line("system", "system=WiX"), "unknown installer system WiX"},
    {"unknown_line", with_line("install_folder", "install_location=C:\\x"), "line 7: not a line of a state file"},
    {"line_without_equals", with_line("install_folder", "C:\\Program Files"), "line 7: not a line of a state file"},
    {"a_field_twice", with_line("install_folder", "entry=again"), "line 7: entry given twice"},
    {"a_field_missing", with_line("install_folder", ""), "no install_folder"},
    {"no_files", "system=NSIS\npackage=p\nproduct_code=\nentry_root=hkcu\nentry=e\nuninstall_string=u\n"
                 "install_folder=f\ninstaller_wrote_record=0\nend\n",
     not_a_package},
    {"msi_without_product_code", with_line("system", "system=MSI"), not_a_package},
    {"bad_flag", with_line("installer_wrote_record", "installer_wrote_record=yes"),
     "installer_wrote_record is 0 or 1, not yes"},
    {"empty_package", with_line("package", "package="), not_a_package},
    {"empty_entry", with_line("entry", "entry="), not_a_package},
    {"no_uninstall_string", with_line("uninstall_string", "uninstall_string="), not_a_package},
    // The first fault found is the one said; the reading stops there.
    {"root_said_before_the_flag",
     with_line("entry_root", "entry_root=hklm-128bit-view",
               with_line("installer_wrote_record", "installer_wrote_record=yes")),
     "unknown entry root hklm-128bit-view"},
    {"flag_said_before_the_fields", with_line("installer_wrote_record", "installer_wrote_record=yes",
                                              with_line("package", "package=")),
     "installer_wrote_record is 0 or 1, not yes"},
    {"more_after_the_end", state_text(sample()) + "file=C:\\x\n", "line 14: more after the end"},
    {"end_before_the_fields", "system=NSIS\nend\nsystem=NSIS\n", "line 3: more after the end"},
    {"windows_line_ends", "system=NSIS\r\npackage=p\r\n", "line 1: holds a control character"},
    {"nul_in_a_value", with_line("install_folder", std::string("install_folder=C:\\a\0b", 21)),
     "line 7: holds a control character"},
    {"garbled", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "line 1: not a line of a state file"},
    {"only_the_end", "end\n", "no system"},
    {"no_end", "system=NSIS\n", "cut short (no \"end\" line)"},
};

class state_refusal : public testing::TestWithParam<refusal_row> {};

TEST_P(state_refusal, says_why)
{
    std::string error;
    installed_package const read = parse_state(GetParam().text, error);
    // read is unused; only the message is compared.
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(rows, state_refusal, testing::ValuesIn(refusal_rows),
                         row_name<refusal_row>);

}  // namespace
