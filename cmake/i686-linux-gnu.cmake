# Debian i386 (x87 arithmetic, no SSE2: Debian's baseline), cross-built and run through qemu-user.
set(KELVO_TRIPLET i686-linux-gnu)
set(KELVO_PROCESSOR i686)
set(KELVO_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
