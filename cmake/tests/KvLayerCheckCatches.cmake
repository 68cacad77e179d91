# The floors check, run over a small tree written here, names every include that climbs a floor and only
# those: a file in a folder with a rule of its own answers to that rule, not to its parent's.
#   cmake -DKV_SOURCE_DIR=<tree> -DKV_WORK_DIR=<scratch folder> -P KvLayerCheckCatches.cmake
file(REMOVE_RECURSE "${KV_WORK_DIR}")
# file, the include it makes, whether the check must name it
set(cases
    "platform/win/Up.h" "rawlib/foundation/CKvString.h" YES
    "filters/engine/Up.h" "plugin_framework/TWindow.h" YES
    "rawlib/foundation/Up.h" "rawlib/settings/IKvState.h" YES
    "rawlib/settings/Up.h" "rawlib/filters/CPluginRef.h" YES
    "rawlib/settings/UpTwo.cpp" "rawlib/settings/picture/CKvImageAttributes.h" YES
    "rawlib/filters/Up.h" "rawlib/settings/picture/CKvDustRemoval.h" YES
    "rawlib/filters/dust/Up.cpp" "rawlib/settings/picture/ImageProperties.h" YES
    "rawlib/settings/picture/Up.h" "rawlib/pipeline/CKvnFilterChain.h" YES
    "rawlib/settings/picture/UpTwo.cpp" "tools/KvOutputSize.h" YES
    "rawlib/filters/Down.h" "rawlib/settings/CKvFnRedEye.h" NO
    "rawlib/settings/picture/Down.h" "rawlib/filters/dust/CDustMap.h" NO
    "rawlib/settings/picture/DownTwo.cpp" "rawlib/settings/IKvState.h" NO
    "rawlib/settings/tests/Test.cpp" "rawlib/pipeline/CKvnFilterChain.h" NO
    "rawlib/pipeline/Down.cpp" "rawlib/settings/picture/CKvImageAttributes.h" NO)
list(LENGTH cases count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 3)
    math(EXPR j "${i} + 1")
    list(GET cases ${i} where)
    list(GET cases ${j} included)
    file(WRITE "${KV_WORK_DIR}/${where}" "#pragma once\n\n#include \"${included}\"\n")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -DKV_SOURCE_DIR=${KV_WORK_DIR}
                        -P ${KV_SOURCE_DIR}/cmake/tests/KvLayerCheck.cmake
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "The floors check passed a tree that climbs floors:\n${output}")
endif()
set(wrong "")
foreach(i RANGE 0 ${last} 3)
    math(EXPR j "${i} + 1")
    math(EXPR k "${i} + 2")
    list(GET cases ${i} where)
    list(GET cases ${j} included)
    list(GET cases ${k} named)
    string(FIND "${output}" "${where}: #include \"${included}\"" at)
    if(named AND at EQUAL -1)
        string(APPEND wrong "  not named: ${where} including ${included}\n")
    elseif(NOT named AND NOT at EQUAL -1)
        string(APPEND wrong "  named though allowed: ${where} including ${included}\n")
    endif()
endforeach()
if(wrong)
    message(FATAL_ERROR "The floors check judged these wrongly:\n${wrong}Its output:\n${output}")
endif()
message(STATUS "The floors check names every climbing include of the written tree and no other")
