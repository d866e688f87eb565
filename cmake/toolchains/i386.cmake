# Debian i386: 32-bit x86 (i686, x87 floating point).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(FLAKEFALL_TRIPLET i686-linux-gnu)
set(FLAKEFALL_QEMU qemu-i386)
# An amd64 kernel normally runs 32-bit x86 programs itself: then they run on
# the host's own x87 unit, through the target's dynamic loader, and not under
# qemu-i386, which (7.2) never returns from fork() in the child, so no death
# test could run, and emulates x87 arithmetic about ten times slower.
set(loader /usr/${FLAKEFALL_TRIPLET}/lib/ld-linux.so.2)
execute_process(COMMAND ${loader} --version RESULT_VARIABLE runs_here OUTPUT_QUIET ERROR_QUIET)
if(runs_here EQUAL 0)
    set(FLAKEFALL_EMULATOR ${loader} --library-path /usr/${FLAKEFALL_TRIPLET}/lib)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
