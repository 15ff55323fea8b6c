# Debian arm64 (64-bit ARM), cross-built and run through qemu-user.
set(KELVO_TRIPLET aarch64-linux-gnu)
set(KELVO_PROCESSOR aarch64)
set(KELVO_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
