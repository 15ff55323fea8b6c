#pragma once
// Hand-made archives for the cases no ordinary writer makes: a central
// directory, its end records and whatever lies about them, byte by byte.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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
  std::optional<std::uint64_t> zip64Count;    // the ZIP64 record's count, where it differs
  std::optional<std::uint64_t> zip64Size;     // the ZIP64 record's size, where it differs
  std::optional<std::uint64_t> zip64Offset;   // the ZIP64 record's offset, where it differs
  std::string zip64Extensible;                // the ZIP64 record's extensible data
  std::string beforeLocator;                  // bytes between the ZIP64 record and its locator
  std::optional<std::uint64_t> locatorNames;  // the place the locator names, if not the record
  std::optional<std::uint32_t> locatorDisk;   // the segment the locator names, if not disk
  std::optional<std::uint32_t> locatorDisks;  // the locator's count of segments, if not disk + 1
  std::optional<std::uint64_t> classicCount;  // the classic record's fields, where they differ
  std::optional<std::uint64_t> classicSize;
  std::optional<std::uint64_t> classicOffset;
  std::string after;  // bytes after the end record, which its comment does not reach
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

/// Returns an entry of the name whose data takes size bytes, stored.
inline RawEntry entryNamed(std::string name, std::uint64_t size = 0) {
  RawEntry e;
  e.name = std::move(name);
  e.compressed = e.uncompressed = size;
  return e;
}

/// Returns an archive of the entries and nothing odd about it.
inline RawArchive archiveOf(std::vector<RawEntry> entries) {
  RawArchive archive;
  archive.entries = std::move(entries);
  return archive;
}

/// Returns a ZIP64 end record of a single-file archive with the values given.
inline std::string zip64EndRecord(std::uint64_t count, std::uint64_t size, std::uint64_t offset,
                                  std::uint32_t disk = 0, std::uint32_t directoryDisk = 0,
                                  const std::string& extensible = "") {
  std::string out;
  put32(out, 0x06064b50);
  put64(out, 44 + extensible.size());
  put16(out, 45);
  put16(out, 45);
  put32(out, disk);
  put32(out, directoryDisk);
  put64(out, count);
  put64(out, count);
  put64(out, size);
  put64(out, offset);
  return out + extensible;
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
    out += zip64EndRecord(a.zip64Count.value_or(count), a.zip64Size.value_or(size),
                          a.zip64Offset.value_or(shift), a.disk, directoryDisk, a.zip64Extensible);
    out += a.beforeLocator;
    put32(out, 0x07064b50);
    put32(out, a.locatorDisk.value_or(a.disk));
    put64(out, a.locatorNames.value_or(recordAt - a.prefix.size() + shift));
    put32(out, a.locatorDisks.value_or(a.disk + 1));
  }
  bool saturated = a.zip64End && !a.classicComplete;
  std::uint64_t classicCount = a.classicCount.value_or(saturated ? 0xFFFF : count);
  put32(out, 0x06054b50);
  put16(out, a.disk);
  put16(out, directoryDisk);
  put16(out, classicCount);
  put16(out, classicCount);
  put32(out, a.classicSize.value_or(saturated ? 0xFFFFFFFF : size));
  put32(out, a.classicOffset.value_or(saturated ? 0xFFFFFFFF : shift));
  put16(out, a.comment.size());
  return out + a.comment + a.after;
}

}  // namespace pkzip::test
