# A cross build for one Debian architecture with Debian's cross compiler
# (g++-KELVO_TRIPLET), its programs run through qemu-user with the target's
# sysroot. The programs are linked statically, so that each one a test starts
# runs under the emulator (through binfmt_misc) without the target's libraries.
#   set(KELVO_TRIPLET ...) set(KELVO_PROCESSOR ...) set(KELVO_QEMU ...), then include this.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${KELVO_PROCESSOR})
set(CMAKE_C_COMPILER ${KELVO_TRIPLET}-gcc)  # GoogleTest builds C as well
set(CMAKE_CXX_COMPILER ${KELVO_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${KELVO_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR ${KELVO_QEMU} -L /usr/${KELVO_TRIPLET})
