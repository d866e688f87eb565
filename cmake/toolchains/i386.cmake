# Debian i386: 32-bit x86 (i686, x87 floating point).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(FLAKEFALL_TRIPLET i686-linux-gnu)
set(FLAKEFALL_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
