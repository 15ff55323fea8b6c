#include "archiver/technical_listing.h"

#include <array>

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

ListingWriter::ListingWriter(std::FILE* output) : output_(output) {
  buffer_.reserve(kBufferSize + (1 << 18));
}

void ListingWriter::writeHeader(const std::string& archivePath, const ArchiveSummary& summary) {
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
  endLine();
  put("FileName: ");
  putEscaped(entry.name);
  endLine();

  put("Created by: ");
  put(hostName(entry.versionMadeBy));
  put(" ");
  putNumber((entry.versionMadeBy & 0xFF) / 10);
  put(".");
  putNumber((entry.versionMadeBy & 0xFF) % 10);
  endLine();

  put("Version needed: ");
  putNumber((entry.versionNeeded & 0xFF) / 10);
  put(".");
  putNumber((entry.versionNeeded & 0xFF) % 10);
  endLine();

  line("Compression Method: ", compressionMethodText(entry));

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
  endLine();

  put("CRC-32: ");
  putHex(entry.crc32, 8);
  endLine();
  put("Compressed Size: ");
  putNumber(entry.compressedSize);
  endLine();
  put("Uncompressed Size: ");
  putNumber(entry.uncompressedSize);
  endLine();

  // The last letter tells the kind: D directory, V volume label, F anything else.
  put("Attributes: ");
  putHex(entry.externalAttributes, 8);
  put("h ");
  put(hostOf(entry.versionMadeBy) == kHostUnix ? unixModeText(entry.externalAttributes >> 16)
                                               : dosAttributeText(entry.externalAttributes));
  put(isVolumeLabel(entry) ? " V" : isDirectory(entry) ? " D" : " F");
  endLine();

  bool encrypted = (entry.flags & kEncrypted) != 0 || entry.method == 99;
  line("Encryption: ", !encrypted                               ? "none"
                       : entry.method == 99                     ? "AES"
                       : (entry.flags & kStrongEncryption) != 0 ? "strong"
                                                                : "traditional PKWARE");
  if (!entry.comment.empty()) {
    put("File comment: ");
    putEscaped(entry.comment);
    endLine();
  }
  ++entries_;
  totalUncompressed_ += entry.uncompressedSize;
  totalCompressed_ += entry.compressedSize;
  flushWhenFull();
}

void ListingWriter::finish() {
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

void ListingWriter::line(std::string_view field, std::string_view value) {
  put(field);
  put(value);
  endLine();
}

void ListingWriter::put(std::string_view text) {
  buffer_.append(text);
}

void ListingWriter::putEscaped(std::string_view text) {
  // No byte of a name or comment may end a line or the listing: control
  // bytes are written as \xNN.
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      buffer_ += c;
    } else {
      char escape[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
      buffer_.append(escape, sizeof escape);
    }
  }
}

void ListingWriter::putNumber(std::uint64_t value) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) buffer_ += digits[--count];
}

void ListingWriter::putHex(std::uint64_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) buffer_ += kHex[(value >> shift) & 15];
}

void ListingWriter::putTwoDigits(unsigned value) {
  buffer_ += static_cast<char>('0' + value / 10 % 10);
  buffer_ += static_cast<char>('0' + value % 10);
}

void ListingWriter::endLine() {
  buffer_.append("\r\n");
}

void ListingWriter::flushWhenFull() {
  if (buffer_.size() >= kBufferSize) flush();
}

void ListingWriter::flush() {
  if (std::fwrite(buffer_.data(), 1, buffer_.size(), output_) != buffer_.size())
    throw ArchiveError("cannot write the listing");
  buffer_.clear();
}

}  // namespace pkzip
