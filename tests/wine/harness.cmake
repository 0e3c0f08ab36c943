# The harness, one library per job (C++20 for std::source_location), over
# winmachine's libraries (winmachine/CMakeLists.txt):
#   harness_text       the record's paths in wide text, the key-name comparison
#   harness_process    the tool run with its arguments quoted, its echo; temporary files
#   harness_suite      the case runner: failures with their source location, the checks that fail a case
#   harness_registry   the shared registry cases written to the real registry, the whole-tree check
# and registry_harness, all of them, for the suites.
function(harness_library name)
    add_library(${name} STATIC ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${name}.cpp)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
    target_compile_features(${name} PUBLIC cxx_std_20)
    target_link_libraries(${name} PUBLIC ${ARGN} PRIVATE strict_warnings)
endfunction()
harness_library(harness_text registry_cases winmachine_text winmachine_windows_text)
harness_library(harness_process winmachine_process)
harness_library(harness_suite winmachine_tree_diff winmachine_process winmachine_text)
harness_library(harness_registry harness_suite harness_text registry_cases winmachine_registry)
add_library(registry_harness INTERFACE)
target_link_libraries(registry_harness INTERFACE
    harness_text harness_process harness_suite harness_registry)
