# The run path check, over shared objects linked here with the run paths below, names each fault it is
# to name and nothing else; with ORIGIN_ONLY, also every entry not relative to the object's own folder.
#   cmake -DKV_WORK_DIR=<scratch folder> -DKV_CXX_COMPILER=<c++> -DKV_READELF=<readelf>
#         -P KvRunPathCheckCatches.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/KvRunPaths.cmake")
file(REMOVE_RECURSE "${KV_WORK_DIR}")
file(MAKE_DIRECTORY "${KV_WORK_DIR}")
file(WRITE "${KV_WORK_DIR}/probe.cpp" "int kv_probe() { return 1; }\n")
# object, its link options, whether the check names it, whether it does with ORIGIN_ONLY
set(cases
    "empty-inside.so" "-Wl,-rpath,/usr/lib::/opt" YES YES
    "empty-at-end.so" "-Wl,-rpath,/usr/lib:" YES YES
    "empty-old-tag.so" "-Wl,--disable-new-dtags,-rpath,:/usr/lib" YES YES
    "relative.so" "-Wl,-rpath,lib" YES YES
    "dot.so" "-Wl,-rpath,/usr/./lib" YES YES
    "origin-dot.so" "-Wl,-rpath,$ORIGIN/." YES YES
    "absolute.so" "-Wl,-rpath,/usr/lib:/opt/lib" NO YES
    "origin.so" "-Wl,-rpath,$ORIGIN/../lib:$ORIGIN" NO NO
    "none.so" "-Wl,--as-needed" NO NO)
list(LENGTH cases count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 4)
    math(EXPR j "${i} + 1")
    list(GET cases ${i} name)
    list(GET cases ${j} options)
    execute_process(COMMAND "${KV_CXX_COMPILER}" -shared -fPIC ${options} -o "${KV_WORK_DIR}/${name}"
                            "${KV_WORK_DIR}/probe.cpp"
                    RESULT_VARIABLE result ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${name} cannot be linked: ${error}")
    endif()
endforeach()
kv_run_path_faults(plain "${KV_WORK_DIR}")
kv_run_path_faults(origin_only "${KV_WORK_DIR}" ORIGIN_ONLY)
# The objects go at once: in the build folder, the check of the build would find them.
file(REMOVE_RECURSE "${KV_WORK_DIR}")
set(wrong "")
foreach(i RANGE 0 ${last} 4)
    math(EXPR k "${i} + 2")
    math(EXPR l "${i} + 3")
    list(GET cases ${i} name)
    list(GET cases ${k} named_plain)
    list(GET cases ${l} named_origin_only)
    foreach(mode plain origin_only)
        string(FIND ";${${mode}}" ";${name}:" at)
        if(named_${mode} AND at EQUAL -1)
            string(APPEND wrong "  not named (${mode}): ${name}\n")
        elseif(NOT named_${mode} AND NOT at EQUAL -1)
            string(APPEND wrong "  named though allowed (${mode}): ${name}\n")
        endif()
    endforeach()
endforeach()
if(wrong)
    message(FATAL_ERROR
            "The run path check judged these wrongly:\n${wrong}It said:\n${plain}\n${origin_only}")
endif()
message(STATUS "The run path check names every faulty run path of the linked objects and no other")
