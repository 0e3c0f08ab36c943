/*
 * Converts an installed_package to and from the line-based text of a state file. It also fills
 * command templates and finds the program, and that program's folder, at the start of an uninstall
 * string. state_text writes the single fields in a fixed order, then one line for each file and
 * each HKLM line, then "end". parse_state goes through read_lines, which checks every line's name
 * and splits single fields from repeated ones. It then requires every single field, looks up the
 * system and the root by name, and checks that the package is complete. root_names serves both
 * directions, so a root that name_of writes reads back as the same value.
 */
#include "package_state.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "winmachine/text.h"

namespace {

// A literal, not a std::string: state files are written during other files' static set-up too.
char const end_line[] = "end";

// Pairs each entry_root with the name a state file spells it by; name_of writes through this table
// and parse_state reads back through it.
struct root_name {
    entry_root root;
    char const* name;
};
root_name const root_names[] = {
    {entry_root::hklm_32bit_view, "hklm-32bit-view"},
    {entry_root::hklm_64bit_view, "hklm-64bit-view"},
    {entry_root::current_user, "hkcu"},
};

char const* name_of(entry_root root)
{
    auto const* const found = std::find_if(std::begin(root_names), std::end(root_names),
                                           [root](root_name const& r) { return r.root == root; });
    return found->name;
}

// Names that may come once, and those that may come again.
char const* const single_names[] = {"system", "package", "product_code", "entry_root", "entry",
                                    "uninstall_string", "install_folder", "installer_wrote_record"};
char const* const repeated_names[] = {"file", "hklm_written"};

// An exact, case-sensitive match against each C string from begin to end, so "File" is not "file".
bool is_one_of(std::string const& name, char const* const* begin, char const* const* end)
{
    return std::any_of(begin, end, [&](char const* known) { return name == known; });
}

// The lines up to "end": those of single names into single, the repeated
// ones into installed. False, with the error, where the text is not a
// state file's.
bool read_lines(std::string const& text, std::map<std::string, std::string>& single, installed_package& installed,
                std::string& error)
{
    // Lines are split on '\n' alone: with CRLF endings "end\r" is not the end line, and a value's
    // trailing '\r' is refused as a control character.
    std::istringstream lines(text);
    std::string line;
    std::size_t number = 0;
    bool ended = false;
    // A final newline after "end" gives getline no further line, but any line after "end" is an
    // error, a blank one included.
    while (std::getline(lines, line)) {
        ++number;
        std::string const where = "line " + std::to_string(number) + ": ";
        if (ended) {
            error = where + "more after the end";
            return false;
        }
        if (line == end_line) {
            ended = true;
            continue;
        }
        // A line with no '=' takes the whole line as its name and is refused on the npos test; in
        // "a=b=c" only the first '=' splits, giving name "a" and value "b=c".
        std::size_t const equals = line.find('=');
        std::string const name = line.substr(0, equals);
        if (equals == std::string::npos ||
            !(is_one_of(name, std::begin(single_names), std::end(single_names)) ||
              is_one_of(name, std::begin(repeated_names), std::end(repeated_names)))) {
            error = where + "not a line of a state file";
            return false;
        }
        std::string const value = line.substr(equals + 1);
        // No path or registry line holds one; a carriage return means the file was rewritten.
        if (std::any_of(value.begin(), value.end(), [](char c) { return c != '\t' && c >= 0 && c < 0x20; })) {
            error = where + "holds a control character";
            return false;
        }
        if (name == "file") {
            installed.files.push_back(from_utf8(value));
        } else if (name == "hklm_written") {
            installed.hklm_written.push_back(from_utf8(value));
        } else if (!single.emplace(name, value).second) {
            error = where + name + " given twice";
            return false;
        }
    }
    // Zero lines read means the text was empty; otherwise lines came but none of them was "end".
    if (!ended) {
        error = number == 0 ? "empty" : "cut short (no \"end\" line)";
        return false;
    }
    return true;
}

}  // namespace

// Scans for each '{' and the next '}': a known name is replaced and copying resumes after the '}',
// an unknown one is copied unchanged. Example: "a{x}b{y}" with only x→"1" gives "a1" with done=4,
// "{y}" matches nothing, so the result is "a1b{y}". A '{' with no '}' after it ends the scan, and
// the rest is copied as it stands.
std::wstring fill(char const* command_template, std::vector<std::pair<char const*, std::wstring>> const& values)
{
    std::wstring const text = from_utf8(command_template);
    std::wstring out;
    std::size_t done = 0;
    for (std::size_t at = text.find(L'{'); at != std::wstring::npos; at = text.find(L'{', at + 1)) {
        std::size_t const closing = text.find(L'}', at);
        if (closing == std::wstring::npos) {
            break;
        }
        std::wstring const name = text.substr(at + 1, closing - at - 1);
        auto const value = std::find_if(values.begin(), values.end(),
                                        [&](auto const& named) { return from_utf8(named.first) == name; });
        if (value != values.end()) {
            out += text.substr(done, at - done) + value->second;
            done = closing + 1;
            // The search goes on after the brace just closed, so no text inside a replaced
            // placeholder is scanned again.
            at = closing;
        }
    }
    return out + text.substr(done);
}

std::wstring uninstaller_exe(std::wstring const& uninstall_string)
{
    if (!uninstall_string.empty() && uninstall_string.front() == L'"') {
        std::size_t const closing = uninstall_string.find(L'"', 1);
        // An opening quote with no closing one gives everything after it.
        return uninstall_string.substr(1, closing == std::wstring::npos ? std::wstring::npos : closing - 1);
    }
    // Lowered only to find ".exe" in any case; the result is cut from the original string, whose
    // indices are the same.
    std::wstring lower = uninstall_string;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; });
    // The program ends at the first ".exe" that ends a word: a folder may hold ".exe" in its name.
    std::size_t exe = lower.find(L".exe");
    while (exe != std::wstring::npos && exe + 4 < lower.size() && lower[exe + 4] != L' ' && lower[exe + 4] != L'\t') {
        exe = lower.find(L".exe", exe + 1);
    }
    // With no ".exe" at all, the program is everything before the first blank, or the whole string
    // where there is no blank.
    return exe != std::wstring::npos ? uninstall_string.substr(0, exe + 4)
                                     : uninstall_string.substr(0, uninstall_string.find(L' '));
}

std::wstring uninstaller_folder(std::wstring const& uninstall_string)
{
    std::wstring const exe = uninstaller_exe(uninstall_string);
    std::size_t const separator = exe.rfind(L'\\');
    // A program with no backslash has no folder, so the result is empty.
    return separator == std::wstring::npos ? std::wstring() : exe.substr(0, separator);
}

// The single fields come in single_names' order, then the files and the hklm_written lines, each
// in its vector's order, then "end". The flag is written as 0 or 1, the only values parse_state
// accepts.
std::string state_text(installed_package const& installed)
{
    std::ostringstream out;
    out << "system=" << installed.system->name << "\n"
        << "package=" << utf8(installed.package) << "\n"
        << "product_code=" << utf8(installed.product_code) << "\n"
        << "entry_root=" << name_of(installed.entry.root) << "\n"
        << "entry=" << utf8(installed.entry.name) << "\n"
        << "uninstall_string=" << utf8(installed.uninstall_string) << "\n"
        << "install_folder=" << utf8(installed.install_folder) << "\n"
        << "installer_wrote_record=" << (installed.installer_wrote_record ? 1 : 0) << "\n";
    for (std::wstring const& path : installed.files) {
        out << "file=" << utf8(path) << "\n";
    }
    for (std::wstring const& line : installed.hklm_written) {
        out << "hklm_written=" << utf8(line) << "\n";
    }
    out << end_line << "\n";
    return out.str();
}

installed_package parse_state(std::string const& text, std::string& error)
{
    // Every field is set before any check, so a package returned with an error is still fully
    // defined: no system, and the 32-bit HKLM root.
    installed_package installed{nullptr, {}, {}, {entry_root::hklm_32bit_view, {}}, {}, {}, {}, false, {}};
    std::map<std::string, std::string> single;
    // Cleared so that an empty error means success even where the caller passes in old text.
    error.clear();
    if (!read_lines(text, single, installed, error)) {
        return installed;
    }
    // Each single name must have come; a repeated single name was already refused in read_lines.
    for (char const* name : single_names) {
        if (single.count(name) == 0) {
            error = std::string("no ") + name;
            return installed;
        }
    }
    // single holds every name by now, so operator[] here only reads and adds nothing.
    installed.system = system_named(single["system"]);
    if (installed.system == nullptr) {
        error = "unknown installer system " + single["system"];
        return installed;
    }
    auto const* const root = std::find_if(std::begin(root_names), std::end(root_names),
                                          [&](root_name const& r) { return single["entry_root"] == r.name; });
    if (root == std::end(root_names)) {
        error = "unknown entry root " + single["entry_root"];
        return installed;
    }
    std::string const wrote = single["installer_wrote_record"];
    if (wrote != "0" && wrote != "1") {
        error = "installer_wrote_record is 0 or 1, not " + wrote;
        return installed;
    }
    installed.entry.root = root->root;
    installed.package = from_utf8(single["package"]);
    installed.product_code = from_utf8(single["product_code"]);
    installed.entry.name = from_utf8(single["entry"]);
    installed.uninstall_string = from_utf8(single["uninstall_string"]);
    installed.install_folder = from_utf8(single["install_folder"]);
    installed.installer_wrote_record = wrote == "1";
    // Runs only after every field is set. A system with a product code must have one, and one
    // without must have an uninstall string. At least one file, and a non-empty package, entry and
    // folder, are required too. The filled package is returned together with the error.
    if (installed.package.empty() || installed.entry.name.empty() || installed.install_folder.empty() ||
        installed.files.empty() || (installed.system->has_product_code && installed.product_code.empty()) ||
        (!installed.system->has_product_code && installed.uninstall_string.empty())) {
        error = "does not describe an installed package (a package, its entry, folder, files, and its uninstall "
                "string or product code)";
    }
    return installed;
}
