# Debian mips64el (64-bit little-endian MIPS), cross-built and run through qemu-user.
set(KELVO_TRIPLET mips64el-linux-gnuabi64)
set(KELVO_PROCESSOR mips64)
set(KELVO_QEMU qemu-mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
