# The release package: what the install() rules beside each target and file
# install, as a ZIP made by CPack, with a SHA256SUMS over its files.
# `cmake --install` on a build tree installs the same files.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    # The cross toolchain's default is a Windows path; a folder in the build tree instead.
    set(CMAKE_INSTALL_PREFIX ${CMAKE_BINARY_DIR}/install CACHE PATH "Where cmake --install puts the package's files" FORCE)
endif()

# For installer authors: the README's section on calling the tool from an uninstaller.
set(installer_authors_doc ${CMAKE_BINARY_DIR}/package/using-it-from-your-uninstaller.md)
add_custom_command(
    OUTPUT ${installer_authors_doc}
    COMMAND ${CMAKE_COMMAND} -DREADME=${PROJECT_SOURCE_DIR}/README.md "-DHEADING=Using it from your uninstaller"
            -DOUTPUT=${installer_authors_doc} -P ${PROJECT_SOURCE_DIR}/cmake/readme-section.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/readme-section.cmake
    COMMENT "Taking the installer authors' section out of the README"
    VERBATIM)
add_custom_target(installer_authors_doc ALL DEPENDS ${installer_authors_doc})
install(FILES ${installer_authors_doc} DESTINATION .)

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

# The package's name says how what it ships is signed: a release key, the
# tests' throwaway key, or not at all.
set(package_suffix "")
if(shipping_signature STREQUAL throwaway)
    set(package_suffix -test-signed)
elseif(shipping_signature STREQUAL none)
    set(package_suffix -unsigned)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32${package_suffix})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
