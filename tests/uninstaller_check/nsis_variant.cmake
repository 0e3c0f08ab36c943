# Writes a broken variant of the example NSIS script: the example with one
# text replaced. The text must occur exactly once, so that a variant cannot
# silently equal the example when the example changes.
#   cmake -DVARIANT=name -DIN=kestry_setup.nsi -DOUT=variant.nsi -P nsis_variant.cmake

# The uninstaller's tool block, as the example has it.
set(tool_run "    nsExec::ExecToLog '\"$INSTDIR\\remove_install_keys.exe\" /uninstall \"$INSTDIR\"'\n")
set(stop_on_failure "        SetErrorLevel 2\n        Quit\n")
set(going_on_after_2 "    \${ElseIf} $0 == 2\n        ; The game key cannot be missing while keys under it remain.\n")
set(uninstall_section "Section \"Uninstall\"\n")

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
