# Whether a cross build for ARCH can run here: its toolchain file, read as
# the build reads it, names the cross compiler, the target's C library and
# what runs the target's programs (an emulator, or i386's loader). Prints
# one line, "ready RUNNER" or "missing REASON"; scripts/test-all reports the
# architecture skipped with that reason, never as checked.
#
#   cmake -DARCH=arm64 -P scripts/lib/cross-tools.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/toolchains/${ARCH}.cmake)

function(report line)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${line}")
endfunction()

list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 runner)
find_program(compiler ${CMAKE_CXX_COMPILER} NO_CACHE)
find_program(runner_path ${runner} NO_CACHE)
if(NOT compiler)
    report("missing no cross compiler ${CMAKE_CXX_COMPILER} (package g++-${FLAKEFALL_TRIPLET})")
elseif(NOT IS_DIRECTORY /usr/${FLAKEFALL_TRIPLET}/lib)
    report("missing no C library for ${FLAKEFALL_TRIPLET} in /usr/${FLAKEFALL_TRIPLET}")
elseif(NOT runner_path)
    report("missing no emulator ${runner} (package qemu-user)")
else()
    report("ready ${runner}")
endif()
