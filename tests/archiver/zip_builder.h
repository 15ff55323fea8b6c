#pragma once
// Hand-made archives for the cases no ordinary writer makes: a central
// directory, its end records and whatever lies about them, byte by byte.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pkzip::test {

struct RawEntry {
  std::string name;
  std::uint16_t madeBy = 0x0014;  // MS-DOS, 2.0
  std::uint16_t needed = 20;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint64_t compressed = 0;
  std::uint64_t uncompressed = 0;
  std::uint32_t external = 0;
  std::string extra;
  std::string comment;
  bool zip64Sizes = false;  // sizes as 0xFFFFFFFF and the real ones in a ZIP64 extra field
};

struct RawArchive {
  std::vector<RawEntry> entries;
  std::string prefix;            // bytes in front
  bool prefixInOffsets = false;  // offsets count the prefix (a spanning marker, zip -A)
  std::string comment;           // the archive comment
  bool zip64End = false;         // ZIP64 end records, which the classic one asks for
  bool classicComplete = false;  // ... or not: the classic record holds the real values
  std::optional<std::uint64_t> claimedCount;  // the 16-bit count of the classic record wraps
  std::optional<std::uint64_t> claimedDirectorySize;
  std::optional<std::uint64_t> claimedOffset;  // the directory's offset, whatever lies in front
  std::string between;  // bytes between the directory and the end records, counted by neither
  std::uint16_t disk = 0;
  std::optional<std::uint16_t> directoryDisk;  // where the directory begins; disk if unset
};

inline void put16(std::string& out, std::uint64_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& out, std::uint64_t v) {
  put16(out, v & 0xFFFF);
  put16(out, (v >> 16) & 0xFFFF);
}
inline void put64(std::string& out, std::uint64_t v) {
  put32(out, v & 0xFFFFFFFF);
  put32(out, v >> 32);
}

inline std::string centralHeader(const RawEntry& e) {
  std::string extra = e.extra;
  if (e.zip64Sizes) {
    put16(extra, 0x0001);
    put16(extra, 16);
    put64(extra, e.uncompressed);
    put64(extra, e.compressed);
  }
  std::string h;
  put32(h, 0x02014b50);
  put16(h, e.madeBy);
  put16(h, e.needed);
  put16(h, e.flags);
  put16(h, e.method);
  put16(h, 0x6E2F);  // 13:49:30
  put16(h, 0x5B96);  // 2025-12-22
  put32(h, 0x12345678);
  put32(h, e.zip64Sizes ? 0xFFFFFFFF : e.compressed);
  put32(h, e.zip64Sizes ? 0xFFFFFFFF : e.uncompressed);
  put16(h, e.name.size());
  put16(h, extra.size());
  put16(h, e.comment.size());
  put16(h, 0);
  put16(h, 0);
  put32(h, e.external);
  put32(h, 0);
  return h + e.name + extra + e.comment;
}

/// Returns the archive's bytes: the prefix, the central directory, the end records.
inline std::string buildArchive(const RawArchive& a) {
  std::string directory;
  for (const RawEntry& e : a.entries) directory += centralHeader(e);
  std::uint64_t count = a.claimedCount.value_or(a.entries.size());
  std::uint64_t size = a.claimedDirectorySize.value_or(directory.size());
  std::uint16_t directoryDisk = a.directoryDisk.value_or(a.disk);
  std::uint64_t shift = a.claimedOffset.value_or(a.prefixInOffsets ? a.prefix.size() : 0);
  std::string out = a.prefix + directory + a.between;
  if (a.zip64End) {
    std::uint64_t recordAt = out.size();
    put32(out, 0x06064b50);
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, a.disk);
    put32(out, directoryDisk);
    put64(out, count);
    put64(out, count);
    put64(out, size);
    put64(out, shift);
    put32(out, 0x07064b50);
    put32(out, a.disk);
    put64(out, recordAt - a.prefix.size() + shift);
    put32(out, a.disk + 1);
  }
  bool saturated = a.zip64End && !a.classicComplete;
  put32(out, 0x06054b50);
  put16(out, a.disk);
  put16(out, directoryDisk);
  put16(out, saturated ? 0xFFFF : count);
  put16(out, saturated ? 0xFFFF : count);
  put32(out, saturated ? 0xFFFFFFFF : size);
  put32(out, saturated ? 0xFFFFFFFF : shift);
  put16(out, a.comment.size());
  return out + a.comment;
}

}  // namespace pkzip::test
