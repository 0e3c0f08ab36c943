#include "winmachine/text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>

namespace {

std::wstring to_wide(UINT code_page, std::string const& text)
{
    int const size = MultiByteToWideChar(code_page, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(size, 0)), L'\0');
    MultiByteToWideChar(code_page, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

}  // namespace

std::string narrow(std::wstring const& text)
{
    int const size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring from_utf8(std::string const& text)
{
    return to_wide(CP_UTF8, text);
}

std::wstring widen(std::string const& text)
{
    return to_wide(CP_ACP, text);
}

bool same_registry_name(std::wstring_view a, std::wstring_view b)
{
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

std::wstring in_64bit_tree(std::wstring const& path)
{
    std::size_t const first = path.find(L'\\');
    return first == std::wstring::npos ? path + L"\\Wow6432Node"
                                       : path.substr(0, first) + L"\\Wow6432Node" + path.substr(first);
}

std::string windows_path(std::string path)
{
    if (!path.empty() && path.front() == '/') {
        std::replace(path.begin(), path.end(), '/', '\\');
        path = "Z:" + path;
    }
    return path;
}
