# The release package: the files cmake/package-files.txt lists, installed by
# the install() rules made here from it, as a ZIP made by CPack, with a
# SHA256SUMS over its files. `cmake --install` on a build tree installs the
# same files.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    # The cross toolchain's default is a Windows path; a folder in the build tree instead.
    set(CMAKE_INSTALL_PREFIX ${CMAKE_BINARY_DIR}/install CACHE PATH "Where cmake --install puts the package's files" FORCE)
endif()
set(package_dir ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${package_dir} ${CMAKE_BINARY_DIR}/link-maps)

# THIRD-PARTY-NOTICES: from the link maps of the binaries the package ships
# (path in the package = target). A new shipped program joins this list.
set(linked_binaries
    remove_install_keys.exe=remove_install_keys
    uninstaller_check/uninstaller_check.exe=uninstaller_check
    integration/msi/run_remove_install_keys.dll=run_remove_install_keys)
set(third_party_notices ${package_dir}/THIRD-PARTY-NOTICES)
set(maps "")
set(linked_targets "")
foreach(entry IN LISTS linked_binaries)
    string(REGEX REPLACE "^[^=]*=" "" target ${entry})
    string(REGEX REPLACE "=.*" "" path ${entry})
    set(map ${CMAKE_BINARY_DIR}/link-maps/${target}.map)
    # A link map leaves the linked file as it is.
    target_link_options(${target} PRIVATE -Wl,-Map,${map})
    list(APPEND maps "${path}=${map}")
    list(APPEND linked_targets ${target})
endforeach()
add_custom_command(
    OUTPUT ${third_party_notices}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${third_party_notices} "-DTITLE=${PROJECT_NAME} ${PROJECT_VERSION}"
            "-DBINARIES=${maps}" -P ${PROJECT_SOURCE_DIR}/cmake/third-party-notices.cmake
    DEPENDS ${linked_targets} ${PROJECT_SOURCE_DIR}/cmake/third-party-notices.cmake
    COMMENT "Writing THIRD-PARTY-NOTICES from the shipped binaries' link maps"
    VERBATIM)
add_custom_target(third_party_notices ALL DEPENDS ${third_party_notices})

# BUILDINFO: what the package is built from, as of configuring.
function(first_line variable)
    execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
    string(REGEX REPLACE "\n.*" "" output "${output}")
    if(NOT status EQUAL 0 OR output STREQUAL "")
        set(output "unknown")
    endif()
    set(${variable} "${output}" PARENT_SCOPE)
endfunction()
function(debian_version variable package)
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${package} OUTPUT_VARIABLE version
                    RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0 AND version)
        set(${variable} "${${variable}} (Debian ${package} ${version})" PARENT_SCOPE)
    endif()
endfunction()
set(git git -C ${PROJECT_SOURCE_DIR})
first_line(build_commit ${git} rev-parse HEAD)
first_line(build_commit_date ${git} log -1 --format=%cI HEAD)
first_line(build_epoch ${git} log -1 --format=%ct HEAD)
execute_process(COMMAND ${git} status --porcelain OUTPUT_VARIABLE changes RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0)
    set(source_state "dirty (not a git work tree)")
elseif(changes)
    set(source_state "dirty (uncommitted changes or untracked files)")
else()
    set(source_state "clean")
endif()
first_line(compiler_version ${CMAKE_CXX_COMPILER} --version)
debian_version(compiler_version g++-mingw-w64-i686-win32)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-prog-name=ld OUTPUT_VARIABLE linker OUTPUT_STRIP_TRAILING_WHITESPACE)
first_line(binutils_version ${linker} --version)
debian_version(binutils_version binutils-mingw-w64-i686)
set(makensis_version "not used")
if(nsis_example_installer)
    first_line(makensis_version ${MAKENSIS_PROGRAM} -VERSION)
    debian_version(makensis_version nsis)
endif()
set(wixl_version "not used")
if(msi_example_package)
    first_line(wixl_version ${WIXL_PROGRAM} --version)
    debian_version(wixl_version wixl)
endif()
set(iscc_version "not used")
set(wine_version "not used")
set(innosetup_manifest ${PROJECT_SOURCE_DIR}/integration/inno/node_modules/innosetup/package.json)
if(inno_example_installer AND EXISTS ${innosetup_manifest})
    file(READ ${innosetup_manifest} manifest)
    string(JSON iscc_version GET "${manifest}" version)
    set(iscc_version "Inno Setup ${iscc_version} (npm innosetup ${iscc_version}, integration/inno/package-lock.json)")
    first_line(wine_version ${WINE_PROGRAM} --version)
    debian_version(wine_version wine)
endif()
set(osslsigncode_version "not used")
if(NOT shipping_signature STREQUAL none)
    first_line(osslsigncode_version ${OSSLSIGNCODE_PROGRAM} --version)
    string(REGEX REPLACE ", using:$" "" osslsigncode_version "${osslsigncode_version}")
    debian_version(osslsigncode_version osslsigncode)
endif()
set(build_info ${package_dir}/BUILDINFO)
file(CONFIGURE OUTPUT ${build_info} @ONLY CONTENT [[
name: @PROJECT_NAME@
version: @PROJECT_VERSION@
commit: @build_commit@
commit date: @build_commit_date@
SOURCE_DATE_EPOCH: @build_epoch@
source tree: @source_state@
signature: @shipping_signature@
cross compiler: @compiler_version@
binutils: @binutils_version@
makensis: @makensis_version@
wixl: @wixl_version@
ISCC: @iscc_version@
wine: @wine_version@
osslsigncode: @osslsigncode_version@
]])

# The install() rules, from the list. A file this build does not make (its
# tool is not installed, or its option is off) is left out, said so, and
# listed in package/LEFT-OUT (not packaged) for release.sh.
set(left_out "")
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/package-files.txt package_lines REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/package-files.txt)
foreach(line IN LISTS package_lines)
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(GET fields 0 path)
    list(GET fields 2 source)
    if(source STREQUAL "checksums")
        continue()
    endif()
    string(CONFIGURE "${source}" file)
    get_filename_component(destination ${path} DIRECTORY)
    if(destination STREQUAL "")
        set(destination .)
    endif()
    get_filename_component(name ${path} NAME)
    if(file STREQUAL "")
        message(STATUS "The package leaves out ${path}: this build does not make it (${source} is not set)")
        string(APPEND left_out "${path}\n")
    elseif(path MATCHES "\\.(exe|dll|sh)$")
        install(PROGRAMS ${file} DESTINATION ${destination} RENAME ${name})
    else()
        install(FILES ${file} DESTINATION ${destination} RENAME ${name})
    endif()
endforeach()

file(CONFIGURE OUTPUT ${package_dir}/LEFT-OUT CONTENT "${left_out}")

# Last of all the install rules (this file is included after every
# add_subdirectory): the SHA-256 of every file installed before it, by path
# relative to the install folder, as sha256sum writes and checks them.
install(CODE [[
    set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    set(names "")
    foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
        file(RELATIVE_PATH name "${root}" "$ENV{DESTDIR}${file}")
        list(APPEND names "${name}")
    endforeach()
    list(SORT names)
    set(sums "")
    foreach(name IN LISTS names)
        file(SHA256 "${root}/${name}" digest)
        string(APPEND sums "${digest}  ${name}\n")
    endforeach()
    file(WRITE "${root}/SHA256SUMS" "${sums}")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/SHA256SUMS")
]])

# The package's name says whether its source tree was dirty, whether it
# leaves out a listed file, and how what it ships is signed (a release key,
# the tests' throwaway key, or not at all).
set(package_suffix "")
if(NOT source_state STREQUAL clean)
    set(package_suffix -dirty)
endif()
if(left_out)
    string(APPEND package_suffix -partial)
endif()
if(shipping_signature STREQUAL throwaway)
    string(APPEND package_suffix -test-signed)
elseif(shipping_signature STREQUAL none)
    string(APPEND package_suffix -unsigned)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32${package_suffix})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
