#pragma once
// The archiver's standard output, written as bytes on every system.
#include <cstdio>

namespace pkzip {

/// Returns standard output set to write bytes as they are: the listing's CR LF
/// line ends must not become CR CR LF where a text mode would add its own.
std::FILE* binaryStandardOutput();

}  // namespace pkzip
