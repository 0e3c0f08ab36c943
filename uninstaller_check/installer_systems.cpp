#include "installer_systems.h"

#include <algorithm>
#include <iterator>

std::vector<installer_system> const& installer_systems()
{
    static std::vector<installer_system> const table = {
        {"MSI", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), {}, true,
         "\"{msiexec}\" /i \"{package}\" /qn /l*v \"{log}\"",
         "\"{msiexec}\" /x {product_code} /qn /l*v \"{log}\"",
         "",
         false,
         true,  // Wine's msiexec; Windows keeps it
         {L"SOFTWARE\\Classes\\Installer", L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer"},
         {"msiexec.exe"}},
        {"NSIS", "", {std::string("\xEF\xBE\xAD\xDE", 4) + "NullsoftInst"}, false,
         "\"{package}\" /S",
         // It copies itself to the temporary folder, runs the copy and returns at once.
         "{uninstall_string} /S",
         // What it passes its copy: run where it is; _?= must come last.
         "{uninstall_string} /S _?={uninstaller_folder}",
         true,
         false,
         {},
         // The uninstaller's copy in the temporary folder: Un.exe (NSIS 3), Au_.exe (older).
         {"Au_.exe", "Un*.exe"}},
        {"Inno Setup", "", {"rDlPtS", "Inno Setup Setup Data ("}, false,
         "\"{package}\" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP- /LOG=\"{log}\"",
         // Not the entry's QuietUninstallString: it lacks /SUPPRESSMSGBOXES.
         "{uninstall_string} /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /LOG=\"{log}\"",
         "",
         false,
         false,
         {},
         // Setup and the uninstaller run as copies named *.tmp.
         {"*.tmp"}},
    };
    return table;
}

installer_system const* system_named(std::string const& name)
{
    std::vector<installer_system> const& systems = installer_systems();
    auto const named = std::find_if(systems.begin(), systems.end(),
                                    [&name](installer_system const& system) { return name == system.name; });
    return named == systems.end() ? nullptr : &*named;
}

installer_system const* tell_system(std::string const& content, std::string& ambiguous)
{
    std::vector<installer_system const*> found;
    for (installer_system const& system : installer_systems()) {
        bool const starts = content.compare(0, system.magic_at_start.size(), system.magic_at_start) == 0;
        bool const marked = std::all_of(system.marks.begin(), system.marks.end(), [&](std::string const& mark) {
            return content.find(mark) != std::string::npos;
        });
        if (starts && marked) {
            found.push_back(&system);
        }
    }
    // The bytes a file starts with say what it is; marks may be those of a
    // package it carries (an MSI's custom action built with NSIS, say).
    std::vector<installer_system const*> by_start;
    std::copy_if(found.begin(), found.end(), std::back_inserter(by_start),
                 [](installer_system const* system) { return !system->magic_at_start.empty(); });
    std::vector<installer_system const*> const& told = by_start.empty() ? found : by_start;
    ambiguous.clear();
    if (told.size() > 1) {
        for (installer_system const* system : told) {
            ambiguous += (ambiguous.empty() ? "" : " and ") + std::string(system->name);
        }
        return nullptr;
    }
    return told.empty() ? nullptr : told.front();
}

