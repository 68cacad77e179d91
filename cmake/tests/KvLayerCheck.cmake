# Checks that no lower floor of the tree includes an upper one: the stand-ins under platform/ know nothing
# of the system above them, the filter library and the plug-in framework nothing of the raw library or the
# modules. In the raw library the foundation lies lowest, then the settings records the raw filters read,
# then the filters, then the picture's settings (the records that drive the filters' engines and the
# aggregates of every record), then the pipeline that builds the development from them. A file belongs to
# the deepest folder that has a rule. Tests are not floors.
#   cmake -DKV_SOURCE_DIR=<tree> -P KvLayerCheck.cmake
set(upper_of_platform "filters/|rawlib/|plugin_framework/|print_plugin/|mail_plugin/|design_module/|album_uploader/|startup_launcher/|tools/")
set(upper_of_libraries "rawlib/|print_plugin/|mail_plugin/|design_module/|album_uploader/|startup_launcher/|tools/")
set(modules "print_plugin/|mail_plugin/|design_module/|album_uploader/|startup_launcher/|tools/")
# folder, then the include paths it may not name
set(rules
    "platform" "${upper_of_platform}"
    "filters" "${upper_of_libraries}|plugin_framework/"
    "plugin_framework" "${upper_of_libraries}|filters/"
    "rawlib/foundation" "rawlib/filters/|rawlib/settings/|rawlib/pipeline/|plugin_framework/|tools/"
    "rawlib/settings" "rawlib/filters/|rawlib/settings/picture/|rawlib/pipeline/|plugin_framework/|${modules}"
    "rawlib/filters" "rawlib/settings/picture/|rawlib/pipeline/|plugin_framework/|tools/"
    "rawlib/settings/picture" "rawlib/pipeline/|plugin_framework/|${modules}")
set(found "")
list(LENGTH rules count)
math(EXPR last "${count} - 1")
set(folders "")
foreach(i RANGE 0 ${last} 2)
    list(GET rules ${i} folder)
    list(APPEND folders "${folder}")
endforeach()
foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET rules ${i} folder)
    list(GET rules ${j} forbidden)
    file(GLOB_RECURSE files "${KV_SOURCE_DIR}/${folder}/*.h" "${KV_SOURCE_DIR}/${folder}/*.cpp")
    foreach(file ${files})
        if(file MATCHES "/tests/")
            continue()
        endif()
        # A deeper folder with a rule of its own is a floor of its own.
        set(owned_deeper FALSE)
        foreach(other ${folders})
            string(LENGTH "${other}" other_length)
            string(LENGTH "${folder}" folder_length)
            if(other_length GREATER folder_length AND file MATCHES "^${KV_SOURCE_DIR}/${other}/")
                set(owned_deeper TRUE)
            endif()
        endforeach()
        if(owned_deeper)
            continue()
        endif()
        file(STRINGS "${file}" includes REGEX "^#include \"(${forbidden})")
        foreach(line ${includes})
            file(RELATIVE_PATH where "${KV_SOURCE_DIR}" "${file}")
            string(APPEND found "  ${where}: ${line}\n")
        endforeach()
    endforeach()
endforeach()
if(found)
    message(FATAL_ERROR "A lower floor includes an upper one:\n${found}")
endif()
message(STATUS "No lower floor includes an upper one")
