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

}  // namespace

std::string_view hostName(std::uint16_t versionMadeBy) {
  static constexpr std::array<std::string_view, 20> kHosts = {
      "MS-DOS", "Amiga ", "VMS   ", "Unix  ", "VM/CMS", "Atari ", "OS/2  ",
      "Mac   ", "Z-Sys ", "CP/M  ", "TOPS20", "NTFS  ", "QDOS  ", "Acorn ",
      "VFAT  ", "MVS   ", "BeOS  ", "Tandem", "OS/400", "OS X  "};
  std::uint8_t host = hostOf(versionMadeBy);
  return host < kHosts.size() ? kHosts[host] : "Other ";
}

std::string_view compressionMethodName(std::uint16_t method) {
  switch (method) {
    case 0:
      return "Stored";
    case 1:
      return "Shrunk";
    case 2:
      return "Reduced (factor 1)";
    case 3:
      return "Reduced (factor 2)";
    case 4:
      return "Reduced (factor 3)";
    case 5:
      return "Reduced (factor 4)";
    case 6:
      return "Imploded";
    case 7:
      return "Tokenized";
    case 8:
      return "Deflated";
    case 9:
      return "Deflate64";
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
      return {};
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

namespace {

// The text is formatted through a local pointer handed down by reference, so
// the compiler keeps it in a register rather than storing it after each byte.

void put(char*& out, std::string_view text) {
  if (text.empty()) return;  // an empty view may hold no pointer, which memcpy must not get
  std::memcpy(out, text.data(), text.size());
  out += text.size();
}

void endLine(char*& out) {
  put(out, "\r\n");
}

/// Returns how many bytes at the start of the text fit, escaped, in room
/// characters; a character is never split from its escape.
std::size_t bytesThatFit(std::string_view text, std::size_t room, kelvo::C1Controls c1) {
  std::size_t at = 0;
  for (std::size_t width = 0; at < text.size();) {
    kelvo::TerminalCharacter character = kelvo::nextCharacter(text.substr(at), c1);
    std::size_t size = character.control ? 4 * character.length : character.length;
    if (size > room - width) break;
    width += size;
    at += character.length;
  }
  return at;
}

/// Writes the text with each byte of every control as \xNN.
void putEscapedWhole(char*& out, std::string_view text, kelvo::C1Controls c1) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  while (!text.empty()) {
    kelvo::TerminalCharacter character = kelvo::nextCharacter(text, c1);
    for (char c : text.substr(0, character.length)) {
      if (!character.control) {
        *out++ = c;
        continue;
      }
      auto byte = static_cast<unsigned char>(c);
      *out++ = '\\';
      *out++ = 'x';
      *out++ = kHex[byte >> 4];
      *out++ = kHex[byte & 15];
    }
    text.remove_prefix(character.length);
  }
}

/// Writes a name or comment behind a label of labelSize characters, each
/// control (which could end a line or the listing) as \xNN; one that would
/// make the line longer than a listing line may be is cut and marked so.
void putEscaped(char*& out, std::string_view text, std::size_t labelSize, kelvo::C1Controls c1) {
  std::size_t room = kMaxListingLine - labelSize;
  bool plain = c1 == kelvo::C1Controls::none && text.size() <= room &&
               std::none_of(text.begin(), text.end(), [](char c) {
                 return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
               });
  if (plain) return put(out, text);
  std::size_t fit = bytesThatFit(text, room, c1);
  if (fit == text.size()) return putEscapedWhole(out, text, c1);
  putEscapedWhole(out, text.substr(0, bytesThatFit(text, room - kCutMarker.size(), c1)), c1);
  put(out, kCutMarker);
}

void putNumber(char*& out, std::uint64_t value) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *out++ = digits[--count];
}

void putTwoDigits(char*& out, unsigned value) {
  *out++ = static_cast<char>('0' + value / 10 % 10);
  *out++ = static_cast<char>('0' + value % 10);
}

/// Writes the low byte of a version field as major.minor.
void putVersion(char*& out, std::uint16_t version) {
  putNumber(out, (version & 0xFF) / 10);
  *out++ = '.';
  *out++ = static_cast<char>('0' + (version & 0xFF) % 10);
}

/// Writes the method's name, and for deflation its option: it ends in "X" only for maximum.
void putMethod(char*& out, const Entry& entry) {
  std::string_view name = compressionMethodName(entry.method);
  if (name.empty()) {
    put(out, "Unknown (");
    putNumber(out, entry.method);
    put(out, ")");
    return;
  }
  put(out, name);
  if (entry.method == 8 || entry.method == 9) {
    // Bits 1 and 2 of the flags tell the option: normal, maximum, fast, super fast.
    static constexpr char kOptions[] = {'N', 'X', 'F', 'S'};
    *out++ = ' ';
    *out++ = kOptions[(entry.flags >> 1) & 3];
  }
}

void putUnixMode(char*& out, std::uint32_t mode) {
  std::uint32_t type = mode & 0xF000;
  *out++ = type == 0x4000 ? 'd' : type == 0xA000 ? 'l' : '-';
  static constexpr char kLetters[] = "rwxrwxrwx";
  for (int bit = 0; bit < 9; ++bit) *out++ = (mode >> (8 - bit) & 1) != 0 ? kLetters[bit] : '-';
}

void putDosAttributes(char*& out, std::uint32_t attributes) {
  *out++ = (attributes & 0x01) != 0 ? 'r' : '-';
  *out++ = (attributes & 0x02) != 0 ? 'h' : '-';
  *out++ = (attributes & 0x04) != 0 ? 's' : '-';
  *out++ = (attributes & 0x20) != 0 ? 'a' : '-';
}

void putModified(char*& out, const Entry& entry) {
  putNumber(out, 1980u + (entry.dosDate >> 9));
  *out++ = '-';
  putTwoDigits(out, (entry.dosDate >> 5) & 15u);
  *out++ = '-';
  putTwoDigits(out, entry.dosDate & 31u);
  *out++ = ' ';
  putTwoDigits(out, entry.dosTime >> 11);
  *out++ = ':';
  putTwoDigits(out, (entry.dosTime >> 5) & 63u);
  *out++ = ':';
  putTwoDigits(out, (entry.dosTime & 31u) * 2);
}

void putNumber(char*& out, const WideTotal& total) {
  put(out, total.digits());
}

void putHex32(char*& out, std::uint32_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = 28; shift >= 0; shift -= 4) *out++ = kHex[(value >> shift) & 15];
}

}  // namespace

std::string WideTotal::digits() const {
  // Long division by 10^9 on 32-bit limbs, most significant first.
  std::uint32_t limbs[4] = {
      static_cast<std::uint32_t>(high_ >> 32), static_cast<std::uint32_t>(high_),
      static_cast<std::uint32_t>(low_ >> 32), static_cast<std::uint32_t>(low_)};
  std::string digits;
  for (;;) {
    std::uint64_t remainder = 0;
    bool zero = true;
    for (std::uint32_t& limb : limbs) {
      std::uint64_t value = remainder << 32 | limb;
      limb = static_cast<std::uint32_t>(value / 1'000'000'000);
      remainder = value % 1'000'000'000;
      zero = zero && limb == 0;
    }
    std::string chunk = std::to_string(remainder);
    if (!zero) chunk.insert(0, 9 - chunk.size(), '0');
    digits.insert(0, chunk);
    if (zero) return digits;
  }
}

ListingWriter::ListingWriter(std::FILE* output, kelvo::C1Controls c1)
    : output_(output), c1_(c1), buffer_(new char[kBufferSize]), at_(buffer_.get()) {}

void ListingWriter::makeRoom(std::size_t size) {
  // Nothing needs more than the whole buffer: a block of the longest name and
  // comment, every byte escaped, stays near half a megabyte.
  if (static_cast<std::size_t>(buffer_.get() + kBufferSize - at_) < size) flush();
}

void ListingWriter::writeHeader(const std::string& archivePath, const ArchiveSummary& summary) {
  // Two lines of names at their longest, and the fixed text around them.
  makeRoom(2 * kMaxListingLine + 512);
  char* out = at_;
  constexpr std::string_view kArchive = "Archive: ";
  put(out, kArchive);
  putEscaped(out, archivePath, kArchive.size(), c1_);
  endLine(out);
  put(out, "Archive entries: ");
  putNumber(out, summary.entryCount);
  put(out, ", central directory of ");
  putNumber(out, summary.directorySize);
  put(out, " bytes");
  if (summary.zip64) put(out, ", ZIP64");
  endLine(out);
  if (summary.prefixBytes != 0) {
    put(out, "Archive offset: ");
    putNumber(out, summary.prefixBytes);
    put(out, " bytes in front of the archive (self-extractor)");
    endLine(out);
  }
  if (!summary.comment.empty()) {
    constexpr std::string_view kComment = "Archive comment: ";
    put(out, kComment);
    putEscaped(out, summary.comment, kComment.size(), c1_);
    endLine(out);
  }
  endLine(out);
  at_ = out;
}

void ListingWriter::writeEntry(const Entry& entry) {
  // An escaped byte takes four; the fixed text of a block stays well below 512.
  makeRoom(4 * (entry.name.size() + entry.comment.size()) + 512);
  char* out = at_;
  constexpr std::string_view kName = "FileName: ";
  put(out, kName);
  putEscaped(out, entry.name, kName.size(), c1_);
  put(out, "\r\nCreated by: ");
  put(out, hostName(entry.versionMadeBy));
  *out++ = ' ';
  putVersion(out, entry.versionMadeBy);
  put(out, "\r\nCompression Method: ");
  putMethod(out, entry);
  put(out, "\r\nUncompressed Size: ");
  putNumber(out, entry.uncompressedSize);
  // The last letter tells the kind: D directory, V volume label, F anything else.
  put(out, "\r\nAttributes: ");
  if (hostOf(entry.versionMadeBy) == kHostUnix) {
    putUnixMode(out, entry.externalAttributes >> 16);
  } else {
    putDosAttributes(out, entry.externalAttributes);
  }
  put(out, isVolumeLabel(entry) ? " V" : isDirectory(entry) ? " D" : " F");
  put(out, "\r\nModified: ");
  putModified(out, entry);
  put(out, "  CRC-32: ");
  putHex32(out, entry.crc32);
  put(out, "  Compressed: ");
  putNumber(out, entry.compressedSize);
  put(out, "  Needs: ");
  putVersion(out, entry.versionNeeded);
  if ((entry.flags & kEncrypted) != 0 || entry.method == 99) {
    put(out, "  Encryption: ");
    put(out, entry.method == 99                       ? "AES"
             : (entry.flags & kStrongEncryption) != 0 ? "strong"
                                                      : "traditional PKWARE");
  }
  endLine(out);
  if (!entry.comment.empty()) {
    constexpr std::string_view kComment = "File comment: ";
    put(out, kComment);
    putEscaped(out, entry.comment, kComment.size(), c1_);
    endLine(out);
  }
  at_ = out;
  ++entries_;
  totalUncompressed_.add(entry.uncompressedSize);
  totalCompressed_.add(entry.compressedSize);
}

void ListingWriter::finish() {
  makeRoom(512);
  char* out = at_;
  endLine(out);
  put(out, "Total: ");
  putNumber(out, entries_);
  put(out, entries_ == 1 ? " entry, " : " entries, ");
  putNumber(out, totalUncompressed_);
  put(out, " bytes uncompressed, ");
  putNumber(out, totalCompressed_);
  put(out, " bytes compressed");
  endLine(out);
  at_ = out;
  flush();
  if (std::fflush(output_) != 0) throw ArchiveError("cannot write the listing");
}

void ListingWriter::flush() {
  std::size_t size = static_cast<std::size_t>(at_ - buffer_.get());
  if (std::fwrite(buffer_.get(), 1, size, output_) != size)
    throw ArchiveError("cannot write the listing");
  at_ = buffer_.get();
}

}  // namespace pkzip
