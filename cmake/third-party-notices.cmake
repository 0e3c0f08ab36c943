# cmake -DOUTPUT=FILE -DTITLE=TEXT "-DBINARIES=NAME=MAP;..." -P third-party-notices.cmake
# THIRD-PARTY-NOTICES for the shipped binaries: from each binary's link map
# (ld -Map), the toolchain's files that went into it (start-up objects and
# the archives a member was taken from), the Debian package each belongs to,
# and that package's copyright file, as installed here.

# name_of(FILE OUT): what a toolchain file is, for the reader.
function(name_of file out)
    get_filename_component(base ${file} NAME)
    if(base MATCHES "^libstdc\\+\\+")
        set(what "libstdc++")
    elseif(base MATCHES "^(libgcc|crtbegin|crtend)")
        set(what "libgcc")
    elseif(base MATCHES "^libwinpthread")
        set(what "winpthreads")
    else()
        set(what "MinGW-w64 runtime and import libraries")
    endif()
    set(${out} ${what} PARENT_SCOPE)
endfunction()

set(summary "")
set(packages "")
set(pthreads_linked FALSE)
foreach(entry IN LISTS BINARIES)
    string(REGEX REPLACE "=.*" "" binary "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" map "${entry}")
    file(STRINGS ${map} loads REGEX "^LOAD /.*\\.o$")
    file(STRINGS ${map} members REGEX "^/[^ (]*\\.a\\(")
    set(files "")
    foreach(line IN LISTS loads members)
        string(REGEX REPLACE "^LOAD " "" line "${line}")
        string(REGEX REPLACE "\\(.*" "" line "${line}")
        file(REAL_PATH ${line} path)
        list(APPEND files ${path})
    endforeach()
    list(REMOVE_DUPLICATES files)
    if(NOT files)
        message(FATAL_ERROR "${map} names no toolchain file: not a link map of a MinGW-w64 link?")
    endif()
    # package -> its files, for this binary
    set(binary_packages "")
    foreach(path IN LISTS files)
        execute_process(COMMAND dpkg -S ${path} OUTPUT_VARIABLE owner RESULT_VARIABLE status
                        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "${path}, linked into ${binary}, belongs to no installed Debian package")
        endif()
        string(REGEX REPLACE "[,:].*" "" package "${owner}")
        string(MAKE_C_IDENTIFIER ${package} id)
        list(APPEND binary_packages ${package})
        list(APPEND packages ${package})
        get_filename_component(base ${path} NAME)
        name_of(${path} what)
        if(what STREQUAL "winpthreads")
            set(pthreads_linked TRUE)
        endif()
        list(APPEND files_${id} "${base}")
        list(APPEND names_${id} "${what}")
    endforeach()
    list(REMOVE_DUPLICATES binary_packages)
    list(SORT binary_packages)
    string(APPEND summary "${binary} links, statically:\n")
    foreach(package IN LISTS binary_packages)
        string(MAKE_C_IDENTIFIER ${package} id)
        list(REMOVE_DUPLICATES names_${id})
        list(SORT names_${id})
        list(REMOVE_DUPLICATES files_${id})
        list(SORT files_${id})
        list(JOIN names_${id} ", " names)
        list(JOIN files_${id} " " package_files)
        execute_process(COMMAND dpkg-query -W -f=\${Version} ${package} OUTPUT_VARIABLE version ERROR_QUIET)
        string(APPEND summary "  - ${names}: from Debian's ${package} ${version}\n    (${package_files})\n")
        unset(names_${id})
        unset(files_${id})
    endforeach()
    string(APPEND summary "\n")
endforeach()
if(NOT pthreads_linked)
    string(APPEND summary "winpthreads is linked into none of them (the compiler's win32 thread model).\n\n")
endif()

# Each package's copyright file once; packages whose files are the same share it.
list(REMOVE_DUPLICATES packages)
list(SORT packages)
set(texts "")
set(digests "")
foreach(package IN LISTS packages)
    set(copyright /usr/share/doc/${package}/copyright)
    if(NOT EXISTS ${copyright})
        message(FATAL_ERROR "${package} has no ${copyright}")
    endif()
    file(SHA256 ${copyright} digest)
    list(FIND digests ${digest} seen)
    if(seen EQUAL -1)
        list(APPEND digests ${digest})
        set(holders_${digest} ${package})
        set(file_${digest} ${copyright})
    else()
        list(APPEND holders_${digest} ${package})
    endif()
endforeach()
foreach(digest IN LISTS digests)
    list(JOIN holders_${digest} ", " holders)
    file(READ ${file_${digest}} text)
    string(APPEND texts "==============================================================================\n"
                        "${holders}: ${file_${digest}}\n"
                        "==============================================================================\n\n"
                        "${text}\n")
endforeach()

file(WRITE ${OUTPUT} "Third-party notices for ${TITLE}

The programs in this package are under the MIT licence (LICENSE). They are
built with Debian's MinGW-w64 cross compiler and link the compiler's runtime
statically, so each carries parts of the libraries below. This list is taken
from the link maps of the shipped binaries; the licence texts that follow
are the copyright files of the Debian packages the linked files come from,
each saying which licence covers which of its files (libgcc and libstdc++:
the GPL version 3 with the GCC Runtime Library Exception, both below).

${summary}${texts}")
