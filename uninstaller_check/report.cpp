/*
 * Formats case results for two readers: a fixed-column table line for each case plus a summary for
 * people, and a JUnit XML file for CI holding one testsuite with a testcase per result. Hung cases
 * count as failures in both.
 */
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <numeric>

namespace {

char const* verdict_word(verdict outcome)
{
    switch (outcome) {
    case verdict::pass: return "pass";
    case verdict::fail: return "FAIL";
    case verdict::hung: return "HUNG";
    }
    return "";
}

std::string exit_text(case_result const& result)
{
    // A case with no exit status shows "-".
    return result.exit_code.has_value() ? std::to_string(*result.exit_code) : "-";
}

std::string seconds(DWORD milliseconds)
{
    char text[32];
    // DWORD is unsigned long on Windows, as %lu takes: 1234 ms gives "1.234", and 5 ms gives
    // "0.005".
    std::snprintf(text, sizeof text, "%lu.%03lu", milliseconds / 1000, milliseconds % 1000);
    return text;
}

std::string xml_escaped(std::string const& text)
{
    std::string out;
    for (char const c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // XML 1.0 takes no other control characters.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
                out += c;
            }
        }
    }
    return out;
}

std::size_t count(std::vector<case_result> const& results, verdict outcome)
{
    return static_cast<std::size_t>(std::count_if(results.begin(), results.end(),
                                                  [outcome](case_result const& r) { return r.outcome == outcome; }));
}

}  // namespace

std::string table_line(case_result const& result)
{
    char line[64];
    // Columns of 20, 7 and 4 characters, each followed by a blank. A longer name widens its column
    // and pushes the rest right, and the buffer cuts the whole at 63 characters before the reason
    // is appended.
    std::snprintf(line, sizeof line, "%-20s %-7s %-4s ", result.name.c_str(), verdict_word(result.outcome),
                  exit_text(result).c_str());
    return line + result.reason;
}

std::string summary_line(std::vector<case_result> const& results)
{
    std::size_t const passed = count(results, verdict::pass);
    // Every result that did not pass, hung ones included, counts as failed.
    return std::to_string(passed) + " passed, " + std::to_string(results.size() - passed) + " failed";
}

bool write_junit(std::wstring const& file, std::string const& suite_name, std::string const& system_name,
                 std::vector<case_result> const& results)
{
    // The suite's time is the sum of the cases' times.
    DWORD const total = std::accumulate(results.begin(), results.end(), DWORD{0},
                                        [](DWORD sum, case_result const& r) { return sum + r.milliseconds; });
    std::size_t const failures = results.size() - count(results, verdict::pass);
    std::string classname = "uninstaller_check." + system_name;
    // Blanks in the system name become underscores in the class name.
    std::replace(classname.begin(), classname.end(), ' ', '_');
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites tests=\"" + std::to_string(results.size()) + "\" failures=\"" + std::to_string(failures) +
           "\" time=\"" + seconds(total) + "\">\n";
    xml += "  <testsuite name=\"" + xml_escaped(suite_name) + "\" tests=\"" + std::to_string(results.size()) +
           "\" failures=\"" + std::to_string(failures) + "\" errors=\"0\" skipped=\"0\" time=\"" + seconds(total) +
           "\">\n";
    for (case_result const& r : results) {
        xml += "    <testcase classname=\"" + xml_escaped(classname) + "\" name=\"" +
               xml_escaped(r.name) + "\" time=\"" + seconds(r.milliseconds) + "\">\n";
        std::string const said = "uninstaller exit status " + exit_text(r) + ": " + r.reason;
        // A pass keeps its exit status and reason as output; FAIL and HUNG become a failure whose
        // type tells which one it is.
        if (r.outcome == verdict::pass) {
            xml += "      <system-out>" + xml_escaped(said) + "</system-out>\n";
        } else {
            xml += "      <failure message=\"" + xml_escaped(r.reason) + "\" type=\"" +
                   (r.outcome == verdict::hung ? "hung" : "failed") + "\">" + xml_escaped(said) + "</failure>\n";
        }
        xml += "    </testcase>\n";
    }
    xml += "  </testsuite>\n</testsuites>\n";
    // Binary, so each "\n" is written as it is. A file that cannot be opened leaves the stream
    // failed, and false is returned.
    std::ofstream out(file.c_str(), std::ios::binary);
    out << xml;
    return static_cast<bool>(out.flush());
}
