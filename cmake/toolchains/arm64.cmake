# Debian arm64: 64-bit ARM.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(FLAKEFALL_TRIPLET aarch64-linux-gnu)
set(FLAKEFALL_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
