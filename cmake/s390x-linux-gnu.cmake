# Debian s390x (big-endian), cross-built and run through qemu-user.
set(KELVO_TRIPLET s390x-linux-gnu)
set(KELVO_PROCESSOR s390x)
set(KELVO_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
