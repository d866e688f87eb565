# Shared part of the cross toolchains: Debian's cross compiler for
# FLAKEFALL_TRIPLET, and qemu-user to run what it builds. Each
# <architecture>.cmake beside this file sets the triplet, the processor and
# the emulator, then includes this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${FLAKEFALL_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${FLAKEFALL_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${FLAKEFALL_TRIPLET})

# Debian's cross compilers keep the target's C library in /usr/<triplet>;
# in a multiarch root the target's other libraries are in
# /usr/lib/<triplet>, which the compiler searches by itself.
set(CMAKE_FIND_ROOT_PATH /usr/${FLAKEFALL_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# CTest and try_run run the target's programs through the emulator, with the
# target's C library as its root for the dynamic loader, unless the
# architecture's file has set FLAKEFALL_EMULATOR to another way
# (scripts/lib/cross-tools.cmake reads it to see whether it is installed).
if(NOT FLAKEFALL_EMULATOR)
    set(FLAKEFALL_EMULATOR ${FLAKEFALL_QEMU} -L /usr/${FLAKEFALL_TRIPLET})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${FLAKEFALL_EMULATOR})
