# The facts of the cross toolchains, read as the build reads them (each
# architecture's file included by CMake), for the scripts that need them
# before or beside a build: one line per architecture whose file sets a
# triplet, "ARCH TRIPLET QEMU" (the shared debian-cross.cmake sets none).
#
#   cmake -P scripts/lib/toolchains.cmake              # every architecture
#   cmake -DARCH=arm64 -P scripts/lib/toolchains.cmake # that one
cmake_minimum_required(VERSION 3.25)
set(folder ${CMAKE_CURRENT_LIST_DIR}/../../cmake/toolchains)

# In a function, so that one file's settings never reach the next.
function(report file)
    include(${file})
    if(DEFINED FLAKEFALL_TRIPLET)
        get_filename_component(arch ${file} NAME_WE)
        execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${arch} ${FLAKEFALL_TRIPLET} ${FLAKEFALL_QEMU}")
    endif()
endfunction()

if(DEFINED ARCH)
    if(NOT EXISTS ${folder}/${ARCH}.cmake)
        message(FATAL_ERROR "no toolchain file ${ARCH}.cmake")
    endif()
    report(${folder}/${ARCH}.cmake)
else()
    file(GLOB files ${folder}/*.cmake)
    list(SORT files)
    foreach(file IN LISTS files)
        report(${file})
    endforeach()
endif()
