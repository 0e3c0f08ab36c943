// What the checker and the MSI suite read of a Windows Installer package,
// and the program that installs and removes one.
#pragma once

#include <string>

// The package's ProductCode, from its Property table; empty where it cannot be read.
std::wstring msi_product_code(std::wstring const& package);
// The system's msiexec.exe.
std::wstring msiexec_path();
