# Debian riscv64 (64-bit RISC-V), cross-built and run through qemu-user.
set(KELVO_TRIPLET riscv64-linux-gnu)
set(KELVO_PROCESSOR riscv64)
set(KELVO_QEMU qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
