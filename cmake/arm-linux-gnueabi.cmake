# Debian armel (32-bit ARM, soft-float ABI), cross-built and run through qemu-user.
set(KELVO_TRIPLET arm-linux-gnueabi)
set(KELVO_PROCESSOR armv5te)
set(KELVO_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
