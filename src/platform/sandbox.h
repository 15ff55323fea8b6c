#pragma once
// The bundled archiver's confinement: once its archive and its output are
// open, the process can do little more than read and write them.

namespace kelvo::platform {

/// Confines this process for good to the files it has open: reading, writing,
/// memory and ending stay allowed, every other system call fails. Returns
/// whether it is confined; where the system or an emulator refuses (or has no
/// such means), the process goes on as it was.
bool enterSandbox();

}  // namespace kelvo::platform
