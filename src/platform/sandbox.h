#pragma once
// The bundled archiver's confinement: once its archive and its output are
// open, the process can do little more than read and write them.

#include <cstdint>

namespace kelvo::platform {

/// Closes every descriptor but the readable file's (a handle of File, never
/// a standard stream's), standard output and standard error, and gives
/// standard input nothing to read: no file the process was handed stays
/// within its reach.
void keepOnlyTheFilesOf(std::intptr_t readable);

/// Confines this process for good: reading and seeking only the readable
/// file, writing only standard output and standard error, memory that is
/// never made executable, and ending; every other system call fails.
/// Returns whether it is confined; where the system or an emulator refuses
/// (or has no such means), the process goes on as it was.
bool enterSandbox(std::intptr_t readable);

}  // namespace kelvo::platform
