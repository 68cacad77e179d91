# Checks that the tree's C++ sources stand as its .clang-format lays them out, so that a change is never
# mixed with reformatting. Names the files that differ and the command that formats them.
#   cmake -DKV_SOURCE_DIR=<tree> -DKV_CLANG_FORMAT=<clang-format> -P KvFormatCheck.cmake
set(folders album_uploader bench design_module examples filters fuzz mail_plugin platform plugin_framework
    print_plugin rawlib startup_launcher testing tools cmake)
set(files "")
foreach(folder ${folders})
    file(GLOB_RECURSE found "${KV_SOURCE_DIR}/${folder}/*.cpp" "${KV_SOURCE_DIR}/${folder}/*.h"
         "${KV_SOURCE_DIR}/${folder}/*.inl")
    list(APPEND files ${found})
endforeach()
list(LENGTH files count)
if(count EQUAL 0)
    message(FATAL_ERROR "no C++ sources found under ${KV_SOURCE_DIR}")
endif()
execute_process(COMMAND "${KV_CLANG_FORMAT}" --dry-run ${files}
                WORKING_DIRECTORY "${KV_SOURCE_DIR}"
                ERROR_VARIABLE report RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "clang-format could not check the sources (${result}): ${report}")
endif()
string(REGEX MATCHALL "[^\n]*: warning: code should be clang-formatted" lines "${report}")
set(differing "")
foreach(line ${lines})
    string(REGEX REPLACE ":[0-9]+:[0-9]+: warning: code should be clang-formatted$" "" file "${line}")
    file(RELATIVE_PATH where "${KV_SOURCE_DIR}" "${file}")
    list(APPEND differing "${where}")
endforeach()
list(REMOVE_DUPLICATES differing)
if(differing)
    list(JOIN differing "\n  " shown)
    message(FATAL_ERROR "these files are not laid out as .clang-format says:\n  ${shown}\n"
                        "format them with: clang-format -i <file>...")
endif()
message(STATUS "${count} sources laid out as .clang-format says")
