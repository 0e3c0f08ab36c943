/*
 * Converts between UTF-8 and wide text one code point at a time, folds ASCII case for comparisons,
 * and rewrites registry and file paths. from_utf8 passes each position to decode, which reports
 * the length of the sequence so the loop can advance, and append_wide then writes the code point.
 * utf8 joins surrogate pairs and hands each code point to append_utf8. Input that cannot be
 * converted becomes U+FFFD rather than an error.
 */
#include "winmachine/text.h"

#include <algorithm>
#include <array>

namespace {

char32_t const replacement = 0xFFFD;

void append_utf8(std::string& out, char32_t code)
{
    // Encodes by range: below 0x80 one byte, below 0x800 two, below 0x10000 three, else four; utf8
    // passes nothing above 0x10FFFF. Example: 0xE9 gives 0xC3 0xA9.
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void append_wide(std::wstring& out, char32_t code)
{
    // Only where wchar_t is 16 bits does a code point above 0xFFFF need a pair: U+1F600 becomes
    // 0xD83D 0xDE00.
    if constexpr (sizeof(wchar_t) == 2) {
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (code >> 10));
            out += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
            return;
        }
    }
    out += static_cast<wchar_t>(code);
}

bool is_surrogate(char32_t code)
{
    return code >= 0xD800 && code <= 0xDFFF;
}

// The code point at text[at], and how many bytes it takes; a byte that
// starts no well-formed sequence is one replacement character.
char32_t decode(std::string const& text, std::size_t at, std::size_t& length)
{
    auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char const lead = byte(at);
    // On every failure length stays 1, so the caller writes one U+FFFD and reads the next byte
    // again as a possible lead byte.
    length = 1;
    if (lead < 0x80) {
        return lead;
    }
    // Lead bytes of 2, 3 and 4 byte sequences; 0x80-0xC1 and 0xF5-0xFF lead none.
    std::size_t needed = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 4;
    }
    if (needed == 0 || at + needed > text.size()) {
        return replacement;
    }
    // Keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4 byte sequences.
    char32_t code = lead & (0x7F >> needed);
    for (std::size_t i = 1; i < needed; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return replacement;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    std::array<char32_t, 5> const smallest = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF and
    // encoded surrogates.
    if (code < smallest.at(needed) || code > 0x10FFFF || is_surrogate(code)) {
        return replacement;
    }
    length = needed;
    return code;
}

template <typename text_type>
bool same_folded(text_type const& a, text_type const& b)
{
    auto const fold = [](auto c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    // Sizes are checked first, because std::equal with three iterators would otherwise read past
    // the end of a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](auto x, auto y) { return fold(x) == fold(y); });
}

}  // namespace

std::string utf8(std::wstring const& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto code = static_cast<char32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            // A high surrogate followed by a low one joins into one code point; a lone surrogate
            // reaches the check below and becomes U+FFFD.
            bool const paired = code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() &&
                                text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
            if (paired) {
                code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char32_t>(text[++i]) - 0xDC00);
            }
        }
        append_utf8(out, is_surrogate(code) || code > 0x10FFFF ? replacement : code);
    }
    return out;
}

std::wstring from_utf8(std::string const& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        append_wide(out, decode(text, at, length));
        at += length;
    }
    return out;
}

bool same_ignoring_ascii_case(std::wstring const& a, std::wstring const& b)
{
    return same_folded(a, b);
}

bool same_ignoring_ascii_case(std::string const& a, std::string const& b)
{
    return same_folded(a, b);
}

std::wstring in_64bit_tree(std::wstring const& path)
{
    std::size_t const first = path.find(L'\\');
    // Inserts the node after the first component: SOFTWARE\Foo becomes SOFTWARE\Wow6432Node\Foo,
    // and a bare SOFTWARE gets it at the end.
    return first == std::wstring::npos ? path + L"\\Wow6432Node"
                                       : path.substr(0, first) + L"\\Wow6432Node" + path.substr(first);
}

std::string windows_path(std::string path)
{
    // Only a path starting with / is treated as Unix: /tmp/a becomes Z:\tmp\a, and relative or
    // drive paths pass through unchanged.
    if (!path.empty() && path.front() == '/') {
        std::replace(path.begin(), path.end(), '/', '\\');
        path = "Z:" + path;
    }
    return path;
}
