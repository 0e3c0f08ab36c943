# The harness, one library per job (C++20 for std::source_location):
#   harness_text       the record's paths in wide text, narrow/widen, the key-name comparison
#   harness_process    starting a program: quoting, job, pipe thread, time-out; temporary files
#   harness_tree_diff  snapshots as lines, Wine's save files, the differences between states
#   harness_suite      the case runner: failures with their source location, the checks that fail a case
#   harness_registry   registry set-up and the whole-tree state, through the platform's API
#   harness_msi        a Windows Installer package's product code, and msiexec
# and registry_harness, all of them, for the suites.
function(harness_library name)
    add_library(${name} STATIC ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${name}.cpp)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
    target_compile_features(${name} PUBLIC cxx_std_20)
    target_link_libraries(${name} PUBLIC ${ARGN} PRIVATE strict_warnings)
endfunction()
harness_library(harness_text registry_cases)
harness_library(harness_process)
harness_library(harness_tree_diff harness_text)
harness_library(harness_suite harness_tree_diff harness_process)
harness_library(harness_registry harness_suite harness_tree_diff harness_process harness_text registry_cases advapi32)
harness_library(harness_msi msi)
add_library(registry_harness INTERFACE)
target_link_libraries(registry_harness INTERFACE
    harness_text harness_process harness_tree_diff harness_suite harness_registry)
