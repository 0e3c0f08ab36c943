// The results: a table a person reads, and a JUnit XML file for CI servers.
#pragma once

#include <string>
#include <vector>

#include "scenarios.h"

// "CASE  VERDICT  EXIT  REASON", fixed columns.
std::string table_line(case_result const& result);
std::string summary_line(std::vector<case_result> const& results);
bool write_junit(std::wstring const& file, std::string const& suite_name, std::string const& system_name,
                 std::vector<case_result> const& results);
