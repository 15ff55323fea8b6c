/*
 * Builds a synthetic ZIP64 archive on disk byte by byte, without a ZIP library. The put helpers
 * append little-endian integers to a string, the wider ones made from two narrower ones, and
 * writeMillionArchive uses them to lay down the local headers, then the central directory, then
 * the end records. A running offset ties these parts together: it tells each directory record
 * where its local header starts, and after the last entry it is the start of the directory itself.
 */
#pragma once
// The benchmarks' large archive: a million entries, as a ZIP64 archive, the
// size of the largest archives Kelvo's users list.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace kelvo::bench {

constexpr int kEntries = 1'000'000;

inline void put16(std::string& out, std::uint64_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& out, std::uint64_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
inline void put64(std::string& out, std::uint64_t v) {
  put32(out, v & 0xFFFFFFFF);
  put32(out, v >> 32);
}

/// Writes a ZIP64 archive of a million empty-bodied entries with local headers, unless the
/// file is there already.
inline void writeMillionArchive(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::string locals, directory;
  std::uint64_t offset = 0;
  for (int i = 0; i < kEntries; ++i) {
    std::string name =
        "src/module" + std::to_string(i / 1000) + "/file" + std::to_string(i) + ".txt";
    std::uint16_t flags = i % 7 == 0 ? 2 : 0;
    std::uint32_t size = 1000 + static_cast<std::uint32_t>(i % 5000);
    std::string local;
    put32(local, 0x04034b50);
    put16(local, 20);
    put16(local, flags);
    put16(local, 8);
    put32(local, 0x5B966E2F);
    put32(local, 0);
    put32(local, 0);
    put32(local, size);
    put16(local, name.size());
    put16(local, 0);
    locals += local + name;
    put32(directory, 0x02014b50);
    put16(directory, 0x031E);
    put16(directory, 20);
    put16(directory, flags);
    put16(directory, 8);
    put32(directory, 0x5B966E2F);
    put32(directory, 0);
    put32(directory, 0);
    put32(directory, size);
    put16(directory, name.size());
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0x81A40000);
    // A 32-bit offset is enough: a header and its name take at most 58 bytes, so a million of them
    // stay under 58 MB.
    put32(directory, offset);
    directory += name;
    // Counted apart from locals, which is emptied at each flush. Entry 0 has a 30-byte header and
    // a 21-byte name, so entry 1 starts at 51.
    offset += local.size() + name.size();
    if (locals.size() > (1 << 20)) {
      std::fwrite(locals.data(), 1, locals.size(), file);
      locals.clear();
    }
  }
  std::fwrite(locals.data(), 1, locals.size(), file);
  std::string end;
  std::uint64_t recordAt = offset + directory.size();
  put32(end, 0x06064b50);
  // The bytes of this record that follow this field: 2 + 2 + 4 + 4 and four 8-byte values.
  put64(end, 44);
  put16(end, 45);
  put16(end, 45);
  put32(end, 0);
  put32(end, 0);
  put64(end, kEntries);
  put64(end, kEntries);
  put64(end, directory.size());
  put64(end, offset);
  put32(end, 0x07064b50);
  put32(end, 0);
  put64(end, recordAt);
  put32(end, 1);
  put32(end, 0x06054b50);
  put32(end, 0);
  // All ones here send a reader to the ZIP64 record, since a 16-bit count cannot hold a million.
  put32(end, 0xFFFFFFFF);
  put32(end, 0xFFFFFFFF);
  put32(end, 0xFFFFFFFF);
  put16(end, 0);
  std::fwrite(directory.data(), 1, directory.size(), file);
  std::fwrite(end.data(), 1, end.size(), file);
  std::fclose(file);
}

}  // namespace kelvo::bench
