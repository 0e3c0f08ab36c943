# clang-tidy on each file the build compiles under FOLDERS, as the build
# compiles it (its compile_commands.json), each file once:
#   cmake -DCLANG_TIDY=PROGRAM -DBUILD_DIR=DIR -DSOURCE_DIR=DIR "-DFOLDERS=tool;..."
#         -DHEADER_FILTER=REGEX -P clang_tidy.cmake
# Fails on any finding (.clang-tidy makes warnings errors), and where the
# build compiles none of those files, since then nothing would be checked.
foreach(variable CLANG_TIDY BUILD_DIR SOURCE_DIR FOLDERS HEADER_FILTER)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "clang_tidy.cmake: -D${variable}= is missing")
    endif()
endforeach()

set(database ${BUILD_DIR}/compile_commands.json)
if(NOT EXISTS ${database})
    message(FATAL_ERROR "${database} is missing: configure with CMAKE_EXPORT_COMPILE_COMMANDS=ON (the presets do)")
endif()
file(READ ${database} commands)
string(JSON command_count LENGTH ${commands})

set(sources)
if(command_count GREATER 0)
    math(EXPR last_command "${command_count} - 1")
    foreach(index RANGE ${last_command})
        string(JSON source GET ${commands} ${index} file)
        cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE relative_source)
        foreach(folder IN LISTS FOLDERS)
            cmake_path(IS_PREFIX folder ${relative_source} NORMALIZE in_folder)
            if(in_folder)
                list(APPEND sources ${source})
            endif()
        endforeach()
    endforeach()
endif()
list(REMOVE_DUPLICATES sources)
if(NOT sources)
    message(FATAL_ERROR "${database} compiles no file under ${FOLDERS}")
endif()

list(JOIN sources "\n  " source_lines)
message(STATUS "clang-tidy on:\n  ${source_lines}")
execute_process(
    COMMAND ${CLANG_TIDY} --quiet -p ${BUILD_DIR} --header-filter=${HEADER_FILTER} ${sources}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "clang-tidy found problems (status ${status})")
endif()
