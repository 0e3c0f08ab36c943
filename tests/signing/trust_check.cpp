// Windows' own check of a file's Authenticode signature: WinVerifyTrust
// with WINTRUST_ACTION_GENERIC_VERIFY_V2, no UI, no revocation check.
// For each file, the result must be the one expected:
//   trusted       0: the signature is there and matches the file
//   no_signature  TRUST_E_NOSIGNATURE
//   bad_digest    TRUST_E_BAD_DIGEST: the file changed after signing
//
// Usage: trust_check.exe EXPECTED FILE [EXPECTED FILE]...
// Exit status 0 when every file gave what was expected, 1 otherwise.
#include <windows.h>

#include <softpub.h>
#include <wintrust.h>

#include <cstdio>
#include <string>

#include "registry_harness.h"

namespace {

struct outcome {
    char const* name;
    LONG result;
};

outcome const outcomes[] = {
    {"trusted", 0},
    {"no_signature", static_cast<LONG>(TRUST_E_NOSIGNATURE)},
    {"bad_digest", static_cast<LONG>(TRUST_E_BAD_DIGEST)},
};

char const* name_of(LONG result)
{
    for (outcome const& known : outcomes) {
        if (known.result == result) {
            return known.name;
        }
    }
    return "other";
}

LONG verify_trust(std::wstring const& path)
{
    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path.c_str();

    WINTRUST_DATA data = {};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG const result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: trust_check.exe EXPECTED FILE [EXPECTED FILE]...\n");
        return 2;
    }
    int failures = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string const expected = argv[i];
        std::string const path = windows_path(argv[i + 1]);
        bool known = false;
        for (outcome const& candidate : outcomes) {
            known = known || expected == candidate.name;
        }
        if (!known) {
            std::fprintf(stderr, "unknown outcome %s\n", expected.c_str());
            return 2;
        }
        LONG const result = verify_trust(widen(path));
        bool const as_expected = expected == name_of(result);
        std::printf("%s %s: WinVerifyTrust 0x%08lX (%s), expected %s\n", as_expected ? "ok  " : "FAIL",
                    path.c_str(), static_cast<unsigned long>(result), name_of(result), expected.c_str());
        failures += as_expected ? 0 : 1;
    }
    std::printf("%d of %d files as expected\n", (argc - 1) / 2 - failures, (argc - 1) / 2);
    return failures == 0 ? 0 : 1;
}
