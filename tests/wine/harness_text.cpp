#include "harness_text.h"

#include <algorithm>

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

std::string narrow(std::wstring const& text)
{
    int const size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring widen(std::string const& text)
{
    int const size = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::wstring in_64bit_tree(std::wstring const& path)
{
    return software + L"\\Wow6432Node" + path.substr(software.size());
}

std::string windows_path(std::string path)
{
    if (!path.empty() && path.front() == '/') {
        std::replace(path.begin(), path.end(), '/', '\\');
        path = "Z:" + path;
    }
    return path;
}
