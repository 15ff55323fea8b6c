#include "archiver/technical_listing.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pkzip {
namespace {

constexpr std::uint32_t kDosVolumeLabel = 0x08;
constexpr std::uint32_t kDosDirectory = 0x10;
constexpr std::uint8_t kHostUnix = 3;
constexpr std::uint16_t kEncrypted = 0x0001;
constexpr std::uint16_t kStrongEncryption = 0x0040;

std::uint8_t hostOf(std::uint16_t versionMadeBy) {
  return static_cast<std::uint8_t>(versionMadeBy >> 8);
}

/// Returns the nine rwx letters and the type letter of a Unix mode.
std::string unixModeText(std::uint32_t mode) {
  std::string text(1, (mode & 0xF000) == 0x4000 ? 'd' : (mode & 0xF000) == 0xA000 ? 'l' : '-');
  const char letters[] = "rwxrwxrwx";
  for (int bit = 0; bit < 9; ++bit) text += (mode >> (8 - bit) & 1) != 0 ? letters[bit] : '-';
  return text;
}

/// Returns the MS-DOS read-only, hidden, system and archive attributes as letters.
std::string dosAttributeText(std::uint32_t attributes) {
  std::string text = "----";
  const char letters[] = "rhs";
  for (int bit = 0; bit < 3; ++bit)
    if ((attributes >> bit & 1) != 0) text[static_cast<std::size_t>(bit)] = letters[bit];
  if ((attributes & 0x20) != 0) text[3] = 'a';
  return text;
}

}  // namespace

std::string_view hostName(std::uint16_t versionMadeBy) {
  static constexpr std::array<std::string_view, 20> kHosts = {
      "MS-DOS", "Amiga ", "VMS   ", "Unix  ", "VM/CMS", "Atari ", "OS/2  ",
      "Mac   ", "Z-Sys ", "CP/M  ", "TOPS20", "NTFS  ", "QDOS  ", "Acorn ",
      "VFAT  ", "MVS   ", "BeOS  ", "Tandem", "OS/400", "OS X  "};
  std::uint8_t host = hostOf(versionMadeBy);
  return host < kHosts.size() ? kHosts[host] : "Other ";
}

std::string compressionMethodText(const Entry& entry) {
  switch (entry.method) {
    case 0:
      return "Stored";
    case 1:
      return "Shrunk";
    case 2:
    case 3:
    case 4:
    case 5:
      return "Reduced (factor " + std::to_string(entry.method - 1) + ")";
    case 6:
      return "Imploded";
    case 7:
      return "Tokenized";
    case 8:
    case 9: {
      // Bits 1 and 2 of the flags tell the deflation option.
      static constexpr char kOptions[] = {'N', 'X', 'F', 'S'};
      return std::string(entry.method == 8 ? "Deflated " : "Deflate64 ") +
             kOptions[(entry.flags >> 1) & 3];
    }
    case 10:
      return "PKWARE DCL Imploded";
    case 12:
      return "BZIP2";
    case 14:
      return "LZMA";
    case 16:
      return "IBM z/OS CMPSC";
    case 18:
      return "IBM TERSE";
    case 19:
      return "IBM LZ77";
    case 93:
      return "Zstandard";
    case 94:
      return "MP3";
    case 95:
      return "XZ";
    case 96:
      return "JPEG";
    case 97:
      return "WavPack";
    case 98:
      return "PPMd";
    case 99:
      return "AES encrypted";
    default:
      return "Unknown (" + std::to_string(entry.method) + ")";
  }
}

bool isDirectory(const Entry& entry) {
  bool unixDirectory = hostOf(entry.versionMadeBy) == kHostUnix &&
                       ((entry.externalAttributes >> 16) & 0xF000) == 0x4000;
  return (entry.externalAttributes & kDosDirectory) != 0 || unixDirectory ||
         entry.name.ends_with('/');
}

bool isVolumeLabel(const Entry& entry) {
  return (entry.externalAttributes & kDosVolumeLabel) != 0;
}

ListingWriter::ListingWriter(std::FILE* output)
    : output_(output), buffer_(kBufferSize), at_(buffer_.data()) {}

void ListingWriter::makeRoom(std::size_t size) {
  if (static_cast<std::size_t>(buffer_.data() + buffer_.size() - at_) >= size) return;
  flush();
  if (buffer_.size() < size) {
    buffer_.resize(size);
    at_ = buffer_.data();
  }
}

void ListingWriter::writeHeader(const std::string& archivePath, const ArchiveSummary& summary) {
  makeRoom(4 * (archivePath.size() + summary.comment.size()) + 512);
  put("Archive: ");
  putEscaped(archivePath);
  endLine();
  put("Archive entries: ");
  putNumber(summary.entryCount);
  put(", central directory of ");
  putNumber(summary.directorySize);
  put(" bytes");
  if (summary.zip64) put(", ZIP64");
  endLine();
  if (summary.prefixBytes != 0) {
    put("Archive offset: ");
    putNumber(summary.prefixBytes);
    put(" bytes in front of the archive (self-extractor)");
    endLine();
  }
  if (!summary.comment.empty()) {
    put("Archive comment: ");
    putEscaped(summary.comment);
    endLine();
  }
}

void ListingWriter::writeEntry(const Entry& entry) {
  // An escaped byte takes four; the fixed text of a block stays well below 512.
  makeRoom(4 * (entry.name.size() + entry.comment.size()) + 512);
  put("\r\nFileName: ");
  putEscaped(entry.name);
  endLine();

  put("Created by: ");
  put(hostName(entry.versionMadeBy));
  put(" ");
  putVersion(entry.versionMadeBy);
  endLine();

  put("Compression Method: ");
  put(compressionMethodText(entry));
  endLine();

  put("Uncompressed Size: ");
  putNumber(entry.uncompressedSize);
  endLine();

  // The last letter tells the kind: D directory, V volume label, F anything else.
  put("Attributes: ");
  put(hostOf(entry.versionMadeBy) == kHostUnix ? unixModeText(entry.externalAttributes >> 16)
                                               : dosAttributeText(entry.externalAttributes));
  put(isVolumeLabel(entry) ? " V" : isDirectory(entry) ? " D" : " F");
  endLine();

  put("Modified: ");
  putNumber(1980u + (entry.dosDate >> 9));
  put("-");
  putTwoDigits((entry.dosDate >> 5) & 15u);
  put("-");
  putTwoDigits(entry.dosDate & 31u);
  put(" ");
  putTwoDigits(entry.dosTime >> 11);
  put(":");
  putTwoDigits((entry.dosTime >> 5) & 63u);
  put(":");
  putTwoDigits((entry.dosTime & 31u) * 2);
  put("  CRC-32: ");
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = 28; shift >= 0; shift -= 4) *at_++ = kHex[(entry.crc32 >> shift) & 15];
  put("  Compressed: ");
  putNumber(entry.compressedSize);
  put("  Needs: ");
  putVersion(entry.versionNeeded);
  bool encrypted = (entry.flags & kEncrypted) != 0 || entry.method == 99;
  if (encrypted) {
    put("  Encryption: ");
    put(entry.method == 99                       ? "AES"
        : (entry.flags & kStrongEncryption) != 0 ? "strong"
                                                 : "traditional PKWARE");
  }
  endLine();

  if (!entry.comment.empty()) {
    put("File comment: ");
    putEscaped(entry.comment);
    endLine();
  }
  ++entries_;
  totalUncompressed_ += entry.uncompressedSize;
  totalCompressed_ += entry.compressedSize;
}

void ListingWriter::finish() {
  makeRoom(512);
  endLine();
  put("Total: ");
  putNumber(entries_);
  put(entries_ == 1 ? " entry, " : " entries, ");
  putNumber(totalUncompressed_);
  put(" bytes uncompressed, ");
  putNumber(totalCompressed_);
  put(" bytes compressed");
  endLine();
  flush();
  if (std::fflush(output_) != 0) throw ArchiveError("cannot write the listing");
}

void ListingWriter::put(std::string_view text) {
  std::memcpy(at_, text.data(), text.size());
  at_ += text.size();
}

void ListingWriter::putEscaped(std::string_view text) {
  // No byte of a name or comment may end a line or the listing: control
  // bytes are written as \xNN. Names seldom hold one, so plain ones are copied whole.
  auto isControl = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
  if (std::none_of(text.begin(), text.end(), isControl)) return put(text);
  static constexpr char kHex[] = "0123456789ABCDEF";
  char* out = at_;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (!isControl(c)) {
      *out++ = c;
    } else {
      *out++ = '\\';
      *out++ = 'x';
      *out++ = kHex[byte >> 4];
      *out++ = kHex[byte & 15];
    }
  }
  at_ = out;
}

void ListingWriter::putNumber(std::uint64_t value) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *at_++ = digits[--count];
}

void ListingWriter::putVersion(std::uint16_t version) {
  putNumber((version & 0xFF) / 10);
  *at_++ = '.';
  *at_++ = static_cast<char>('0' + (version & 0xFF) % 10);
}

void ListingWriter::putTwoDigits(unsigned value) {
  *at_++ = static_cast<char>('0' + value / 10 % 10);
  *at_++ = static_cast<char>('0' + value % 10);
}

void ListingWriter::endLine() {
  put("\r\n");
}

void ListingWriter::flush() {
  std::size_t size = static_cast<std::size_t>(at_ - buffer_.data());
  if (std::fwrite(buffer_.data(), 1, size, output_) != size)
    throw ArchiveError("cannot write the listing");
  at_ = buffer_.data();
}

}  // namespace pkzip
