# Writes a broken variant of one of the examples: the example with one text
# replaced. The text must occur exactly once, so that a variant cannot
# silently equal the example when the example changes.
#   cmake -DVARIANT=name -DIN=example -DOUT=variant -P variant.cmake
# IN is the NSIS script (kestry_setup.nsi), the Inno Setup script
# (kestry_setup.iss), the MSI package's source (kestry.wxs) or its custom
# action's (run_remove_install_keys.cpp), as the variant's name says.

# --- NSIS: the uninstaller's tool block and section, as the example has them.
set(tool_run "    nsExec::ExecToLog '\"$INSTDIR\\remove_install_keys.exe\" /uninstall \"$INSTDIR\"'\n")
set(stop_on_failure "        SetErrorLevel 2\n        Quit\n")
set(going_on_after_2 "    \${ElseIf} $0 == 2\n        ; The game key cannot be missing while keys under it remain.\n")
set(uninstall_section "Section \"Uninstall\"\n")
set(install_section "Section \"Kestry 2007\"\n")
# The fixture's other game, beside the record.
set(sibling_game "SOFTWARE\\Quorvane\\Pallisor\\Installed Games\\vastrel\\Kestry-2005")

# --- Inno Setup: the two branches of CurUninstallStepChanged.
set(inno_stop_on_failure "    StopUninstall('remove_install_keys exit status ' + IntToStr(ResultCode) +")
set(inno_going_on_after_2 "    Log('remove_install_keys exit status 2: ")

# --- MSI: the custom action's declaration, and its branch for status 2.
set(msi_checked_action "Execute=\"deferred\" Impersonate=\"no\" Return=\"check\"/>")
set(msi_going_on_after_2 "    if (run.status == ERROR_FILE_NOT_FOUND) {
        // The game key cannot be missing while keys under it remain.
        log_line(install, INSTALLMESSAGE_INFO, said + L\"the game's registry record was already gone.\");
        return ERROR_SUCCESS;
    }
")

if(VARIANT STREQUAL "ignores_status")
    # Goes on whatever the tool's status.
    set(from "${stop_on_failure}")
    set(to "")
elseif(VARIANT STREQUAL "stops_on_status_2")
    # Goes on after 0 only: 2 (the record already gone) stops it.
    set(from "${going_on_after_2}")
    set(to "    \${ElseIf} $0 == 2\n        SetErrorLevel 2\n        Quit\n")
elseif(VARIANT STREQUAL "never_runs_tool")
    # Skips the tool and acts as if it had succeeded.
    set(from "${tool_run}")
    set(to "    Push 0\n")
elseif(VARIANT STREQUAL "deletes_game_key")
    # Deletes the game key with all under it, then lets the tool find it gone.
    set(from "${tool_run}")
    set(to "    SetRegView 32\n    DeleteRegKey HKLM \"\${GAME_KEY}\"\n${tool_run}")
elseif(VARIANT STREQUAL "waits_on_message_box")
    # Asks the user first, even when silent: no /SD answer.
    set(from "${uninstall_section}")
    set(to "${uninstall_section}    MessageBox MB_OKCANCEL \"Remove Kestry 2007 and its saved games?\" IDOK +2\n    Quit\n")
elseif(VARIANT STREQUAL "touches_others_keys")
    # Before the tool runs: cleans up the vendor's other game too, deletes
    # the same path under the user's hive (the user's own keys), and leaves a
    # mark in the 64-bit view, where no key of the game lives. The checker
    # must name each of the three.
    set(from "${uninstall_section}")
    set(to "${uninstall_section}    SetRegView 32\n    DeleteRegKey HKLM \"${sibling_game}\"\n")
    string(APPEND to "    DeleteRegKey HKCU \"\${GAME_KEY}\"\n")
    string(APPEND to "    SetRegView 64\n    WriteRegStr HKLM \"\${GAME_KEY}\" \"Uninstalled\" \"1\"\n    SetRegView 32\n")
elseif(VARIANT STREQUAL "leaves_a_file")
    # Forgets one of the files it installed.
    set(from "    Delete \"$INSTDIR\\kestry.txt\"\n")
    set(to "")
elseif(VARIANT STREQUAL "waits_at_install")
    # Asks the user at install, even when silent: no /SD answer.
    set(from "${install_section}")
    set(to "${install_section}    MessageBox MB_OKCANCEL \"Install Kestry 2007?\" IDOK +2\n    Quit\n")
elseif(VARIANT STREQUAL "inno_ignores_status")
    # Logs a failing status and goes on.
    set(from "${inno_stop_on_failure}")
    set(to "    Log('remove_install_keys exit status ' + IntToStr(ResultCode) +")
elseif(VARIANT STREQUAL "inno_stops_on_status_2")
    # Goes on after 0 only: 2 (the record already gone) stops it.
    set(from "${inno_going_on_after_2}")
    set(to "    StopUninstall('remove_install_keys exit status 2: ")
elseif(VARIANT STREQUAL "msi_ignores_status")
    # The custom action's failure does not fail the uninstall.
    set(from "${msi_checked_action}")
    set(to "Execute=\"deferred\" Impersonate=\"no\" Return=\"ignore\"/>")
elseif(VARIANT STREQUAL "msi_stops_on_status_2")
    # The custom action succeeds after 0 only: 2 (the record already gone) fails it.
    set(from "${msi_going_on_after_2}")
    set(to "")
else()
    message(FATAL_ERROR "unknown variant '${VARIANT}'")
endif()

file(READ "${IN}" script)
string(LENGTH "${script}" length)
string(REPLACE "${from}" "" without "${script}")
string(LENGTH "${without}" length_without)
string(LENGTH "${from}" length_from)
math(EXPR occurrences "(${length} - ${length_without}) / ${length_from}")
if(NOT occurrences EQUAL 1)
    message(FATAL_ERROR "variant ${VARIANT}: the text to replace occurs ${occurrences} times in ${IN}, not once:\n${from}")
endif()
string(REPLACE "${from}" "${to}" variant "${script}")
file(WRITE "${OUT}" "${variant}")
