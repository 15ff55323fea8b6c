#pragma once
// The fuzzed operations, shared by the libFuzzer programs and by the test that
// replays every finding kept as a regression fixture.
#include <cstddef>
#include <cstdint>

namespace kelvo::fuzz {

/// Reads the bytes as a number; a failure is allowed, a non-finite result is not.
void readNumberOnce(const std::uint8_t* data, std::size_t size);

/// Scans the bytes as a listing through buffers of several sizes, which must agree.
void scanListingOnce(const std::uint8_t* data, std::size_t size);

/// Lists the bytes as an archive with the bundled archiver's reader and writer.
void listArchiveOnce(const std::uint8_t* data, std::size_t size);

}  // namespace kelvo::fuzz
