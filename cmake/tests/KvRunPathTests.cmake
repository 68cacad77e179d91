# Nothing loads code from the folder a program is started in. Every run path entry of every program and
# shared object of the build is absolute or relative to the object's own folder, none empty
# (KvRunPaths.cmake); the check names each fault of objects linked here with faulty run paths; and, started
# in a folder that holds a library under every name they load, the demo host and the camera raw decoder
# run none of them (planted_libraries.py).
set(kv_run_path_expected demo-host make-sample module-demo kvwin rawmill KvtMail KvwDesign RGBRenderer
    quasel-raw-decoder)
list(TRANSFORM kv_run_path_expected REPLACE "(.+)" "$<TARGET_FILE:\\1>")
list(JOIN kv_run_path_expected "$<SEMICOLON>" kv_run_path_expected)
add_test(NAME build.run-paths
    COMMAND ${CMAKE_COMMAND} "-DKV_FOLDER=${CMAKE_BINARY_DIR}" "-DKV_READELF=${CMAKE_READELF}"
            "-DKV_EXPECTED=${kv_run_path_expected}" -P "${CMAKE_CURRENT_LIST_DIR}/KvRunPathCheck.cmake")
# It reads every file of the build, which other tests write into.
set_tests_properties(build.run-paths PROPERTIES LABELS build RUN_SERIAL ON)
add_test(NAME build.run-paths-catch
    COMMAND ${CMAKE_COMMAND} "-DKV_WORK_DIR=${CMAKE_BINARY_DIR}/run-path-check"
            "-DKV_READELF=${CMAKE_READELF}" "-DKV_CXX_COMPILER=${CMAKE_CXX_COMPILER}"
            -P "${CMAKE_CURRENT_LIST_DIR}/KvRunPathCheckCatches.cmake")
set_tests_properties(build.run-paths-catch PROPERTIES LABELS build)
# Debian's python, with the numpy and tifffile that tools/setup-deps installs for it.
add_test(NAME build.planted-libraries
    COMMAND /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/planted_libraries.py"
            --source "${PROJECT_SOURCE_DIR}" --work "${CMAKE_BINARY_DIR}/planted-libraries"
            --compiler "${CMAKE_CXX_COMPILER}" --decoder "$<TARGET_FILE:quasel-raw-decoder>"
            --tools "$<TARGET_FILE_DIR:demo-host>")
set_tests_properties(build.planted-libraries PROPERTIES LABELS build TIMEOUT 300)
