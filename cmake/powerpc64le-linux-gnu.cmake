# Debian ppc64el (64-bit little-endian POWER), cross-built and run through qemu-user.
set(KELVO_TRIPLET powerpc64le-linux-gnu)
set(KELVO_PROCESSOR ppc64le)
set(KELVO_QEMU qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
