# Debian armhf, cross-built and run through qemu-user.
set(KELVO_TRIPLET arm-linux-gnueabihf)
set(KELVO_PROCESSOR armv7)
set(KELVO_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
