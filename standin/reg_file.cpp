#include "reg_file.h"

#include <stdexcept>

namespace reg_file {

namespace {

// Must equal the whole first line once a carriage return and an optional UTF-8 byte order mark are
// stripped.
constexpr char header[] = "Windows Registry Editor Version 5.00";

// A quoted string with \\ and \" escapes, starting at text[at]; at ends after it.
std::string unquote(std::string const& text, std::size_t& at, std::string const& line)
{
    if (at >= text.size() || text[at] != '"') {
        throw std::runtime_error("registry file: expected a quoted string: " + line);
    }
    std::string out;
    for (++at; at < text.size(); ++at) {
        char const c = text[at];
        if (c == '"') {
            ++at;
            return out;
        }
        // A backslash keeps the next character whatever it is, so an escaped quote or backslash
        // comes out as that one character; a backslash as the very last character is kept and the
        // string then counts as unterminated.
        if (c == '\\' && at + 1 < text.size()) {
            out += text[++at];
        } else {
            out += c;
        }
    }
    throw std::runtime_error("registry file: unterminated string: " + line);
}

std::string quote(std::string const& text)
{
    std::string out = "\"";
    for (char const c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::vector<entry> parse(std::string const& text)
{
    std::vector<entry> entries;
    std::string root;
    std::string path;
    bool seen_header = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(at, end - at);
        // After the last newline, at moves past the end and ends the loop; a final line without a
        // newline is still read.
        at = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!seen_header) {
            // A UTF-8 byte order mark may come first.
            if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
                line.erase(0, 3);
            }
            if (line != header) {
                throw std::runtime_error("registry file: not a registry file: " + line);
            }
            seen_header = true;
            continue;
        }
        // Blank lines and lines starting with ; are skipped only after the header, which must come
        // first.
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line[0] == '[') {
            if (line.back() != ']') {
                throw std::runtime_error("registry file: bad key line: " + line);
            }
            // The root is the text up to the first backslash and the path is the rest:
            // [HKEY_CURRENT_USER\A\B] gives root HKEY_CURRENT_USER and path A\B, and a bare root
            // gives an empty path.
            std::string const full = line.substr(1, line.size() - 2);
            std::size_t const separator = full.find('\\');
            root = full.substr(0, separator);
            path = separator == std::string::npos ? std::string() : full.substr(separator + 1);
            if (root != "HKEY_LOCAL_MACHINE" && root != "HKEY_CURRENT_USER") {
                throw std::runtime_error("registry file: unknown root: " + line);
            }
            entries.push_back({root, path, false, {}, {}});
            continue;
        }
        if (root.empty()) {
            throw std::runtime_error("registry file: value outside a key: " + line);
        }
        std::size_t position = 0;
        std::string const name = unquote(line, position, line);
        if (line.compare(position, 1, "=") != 0) {
            throw std::runtime_error("registry file: expected =: " + line);
        }
        ++position;
        std::string const data = unquote(line, position, line);
        // Text after the data's closing quote is refused here; a dword or hex value fails earlier,
        // in unquote, because no quote opens it.
        if (position != line.size()) {
            throw std::runtime_error("registry file: only string values are read: " + line);
        }
        entries.push_back({root, path, true, name, data});
    }
    if (!seen_header) {
        throw std::runtime_error("registry file: empty");
    }
    return entries;
}

std::string write(std::vector<entry> const& entries)
{
    std::string text = std::string(header) + "\r\n";
    std::string key;
    for (entry const& e : entries) {
        std::string const full = e.root + (e.path.empty() ? "" : "\\" + e.path);
        // A key entry always opens a block, but a value opens one only when its key differs from
        // the last one written, so a key entry followed by its own values yields a single header.
        if (!e.is_value || full != key) {
            text += "\r\n[" + full + "]\r\n";
            key = full;
        }
        if (e.is_value) {
            text += quote(e.name) + "=" + quote(e.data) + "\r\n";
        }
    }
    return text;
}

}  // namespace reg_file
