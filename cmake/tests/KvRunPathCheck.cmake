# No program or shared object under the folder has a run path entry that leaves the search for its
# libraries to the folder it is started in (KvRunPaths.cmake says which entries do). The files of
# KV_EXPECTED must be among those read, so that a check that finds nothing to read cannot pass.
#   cmake -DKV_FOLDER=<folder> -DKV_READELF=<readelf> "-DKV_EXPECTED=<file>;..." -P KvRunPathCheck.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/KvRunPaths.cmake")
kv_run_path_faults(faults "${KV_FOLDER}")
foreach(file IN LISTS KV_EXPECTED)
    if(NOT file IN_LIST faults_READ)
        list(APPEND faults "${file}: not read as a program or shared object")
    endif()
endforeach()
if(faults)
    list(JOIN faults "\n  " lines)
    message(FATAL_ERROR "Run paths that let a program load libraries from the folder it is started in:\n"
                        "  ${lines}")
endif()
list(LENGTH faults_READ count)
message(STATUS "${count} programs and shared objects, none with a run path entry to the current folder")
