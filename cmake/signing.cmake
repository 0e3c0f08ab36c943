# How the build signs what it ships (the exe, the example installer and its
# uninstaller, the example package and its custom action), by SIGNING_KEY:
#   release    scripts/sign.sh with SIGN_OPTIONS, its key and time-stamp
#              options; scripts/release.sh sets them;
#   throwaway  a throwaway key made here, without a time stamp and at a fixed
#              time, so that signatures are deterministic and the tests run
#              on signed files;
#   none       unsigned.
#
# Sets shipping_signature (SIGNING_KEY), sign_command (the command line that
# signs a file in place, its path appended), nsis_sign_define and
# sign_depends (what signing needs built first), and, with the throwaway key,
# throwaway_pki (its folder) and throwaway_signing_time; defines signed_copy().
set(sign_script ${PROJECT_SOURCE_DIR}/scripts/sign.sh)
set(sign_depends ${sign_script})
set(shipping_signature ${SIGNING_KEY})

if(NOT SIGNING_KEY MATCHES "^(none|throwaway|release)$")
    message(FATAL_ERROR "SIGNING_KEY is '${SIGNING_KEY}': it must be none, throwaway or release")
endif()
if(SIGN_OPTIONS AND NOT SIGNING_KEY STREQUAL release)
    message(FATAL_ERROR "SIGN_OPTIONS is set, but SIGNING_KEY is ${SIGNING_KEY}: configure with -DSIGNING_KEY=release, "
                        "or without SIGN_OPTIONS")
endif()
set(no_signing "-DSIGNING_KEY=none (an unsigned build)")

if(SIGNING_KEY STREQUAL release)
    if(NOT SIGN_OPTIONS)
        message(FATAL_ERROR "SIGNING_KEY is release, but SIGN_OPTIONS (the key and time-stamp options of "
                            "scripts/sign.sh) is empty: scripts/release.sh sets them")
    endif()
    require_program(OSSLSIGNCODE_PROGRAM osslsigncode osslsigncode "SIGNING_KEY is release" "${no_signing}")
    set(sign_options ${SIGN_OPTIONS})
elseif(SIGNING_KEY STREQUAL throwaway)
    require_program(OSSLSIGNCODE_PROGRAM osslsigncode osslsigncode "SIGNING_KEY is throwaway" "${no_signing}")
    require_program(OPENSSL_PROGRAM openssl openssl "SIGNING_KEY is throwaway" "${no_signing}")
    set(throwaway_pki ${CMAKE_BINARY_DIR}/throwaway-pki)
    add_custom_command(
        OUTPUT ${throwaway_pki}/codesign.p12 ${throwaway_pki}/codesign.pass
        COMMAND bash ${PROJECT_SOURCE_DIR}/tests/signing/make-pki.sh ${throwaway_pki}
        DEPENDS ${PROJECT_SOURCE_DIR}/tests/signing/make-pki.sh
        COMMENT "Making a throwaway PKI for test signatures")
    add_custom_target(throwaway_pki DEPENDS ${throwaway_pki}/codesign.p12)
    # 2026-01-01 00:00 UTC: a fixed signing time, for the same signature
    # every time. The tests that sign again take it from here.
    set(throwaway_signing_time 1767225600)
    set(sign_options --pkcs12 ${throwaway_pki}/codesign.p12 --password-file ${throwaway_pki}/codesign.pass
                     --time ${throwaway_signing_time})
    list(APPEND sign_depends throwaway_pki ${throwaway_pki}/codesign.p12)
endif()

if(NOT shipping_signature STREQUAL none)
    set(sign_command bash ${sign_script} ${sign_options})
    # makensis's define for the example installer's !finalize and
    # !uninstfinalize: one string, every word quoted; the script appends
    # the file. An installer whose signing fails is removed.
    list(JOIN sign_command "\" \"" quoted)
    set(nsis_sign_define "-DSIGN_COMMAND=\"${quoted}\" --remove-on-failure")
endif()

# signed_copy(TARGET OUTPUT_VARIABLE): what ships of the executable or DLL TARGET.
# Where the build signs, a signed copy made by target signed_TARGET in
# signed/ under the build tree; otherwise the target's own file. Sets
# OUTPUT_VARIABLE to the file and OUTPUT_VARIABLE_target to the target that
# makes it.
function(signed_copy target variable)
    if(shipping_signature STREQUAL none)
        set(file $<TARGET_FILE:${target}>)
        set(maker ${target})
    else()
        get_target_property(type ${target} TYPE)
        if(type STREQUAL SHARED_LIBRARY)
            set(file ${CMAKE_BINARY_DIR}/signed/${target}${CMAKE_SHARED_LIBRARY_SUFFIX})
        else()
            set(file ${CMAKE_BINARY_DIR}/signed/${target}${CMAKE_EXECUTABLE_SUFFIX})
        endif()
        set(maker signed_${target})
        add_custom_command(
            OUTPUT ${file}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/signed
            COMMAND ${sign_command} --out ${file} $<TARGET_FILE:${target}>
            DEPENDS ${target} ${sign_depends}
            COMMENT "Signing ${target} (${shipping_signature} key)"
            VERBATIM)
        add_custom_target(${maker} ALL DEPENDS ${file})
    endif()
    set(${variable} ${file} PARENT_SCOPE)
    set(${variable}_target ${maker} PARENT_SCOPE)
endfunction()
