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

/// Confines this process for good as an archiver host: what the archiver may
/// do, with `readable` the number its children read their archive at, and
/// besides forking a child, placing a descriptor at a number, waiting for a
/// child, and taking or sending messages on the socket. Its children keep
/// the confinement. Returns whether it is confined, as enterSandbox does.
bool enterHostSandbox(std::intptr_t readable, std::intptr_t socket);

}  // namespace kelvo::platform
