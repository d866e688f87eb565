# Debian riscv64: 64-bit RISC-V.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(FLAKEFALL_TRIPLET riscv64-linux-gnu)
set(FLAKEFALL_QEMU qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
