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

void endLine(BlockWriter& out) {
  out.put("\r\n");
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

/// Writes a name or comment behind a label of labelSize characters, each
/// control (which could end a line or the listing) as \xNN; one that would
/// make the line longer than a listing line may be is cut and marked so.
void putEscaped(BlockWriter& out, std::string_view text, std::size_t labelSize,
                kelvo::C1Controls c1) {
  std::size_t room = kMaxListingLine - labelSize;
  bool plain = c1 == kelvo::C1Controls::none && text.size() <= room &&
               std::none_of(text.begin(), text.end(), [](char c) {
                 return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
               });
  if (plain) return out.put(text);
  std::size_t fit = bytesThatFit(text, room, c1);
  if (fit == text.size()) return out.put(kelvo::escapedText(text, c1));
  out.put(kelvo::escapedText(text.substr(0, bytesThatFit(text, room - kCutMarker.size(), c1)), c1));
  out.put(kCutMarker);
}

/// A field of fixed width, formatted on the stack and written in one piece.
template <std::size_t N>
struct Field {
  std::array<char, N> text;
  std::string_view view() const { return {text.data(), N}; }
};

char digit(unsigned value) {
  return static_cast<char>('0' + value % 10);
}

/// Writes the low byte of a version field as major.minor.
void putVersion(BlockWriter& out, std::uint16_t version) {
  unsigned major = (version & 0xFFu) / 10;
  if (major >= 10) out.put(digit(major / 10));
  out.put(Field<3>{{digit(major), '.', digit(version & 0xFFu)}}.view());
}

/// Writes the method's name, and for deflation its option: it ends in "X" only for maximum.
void putMethod(BlockWriter& out, const Entry& entry) {
  std::string_view name = compressionMethodName(entry.method);
  if (name.empty()) {
    out.put("Unknown (");
    out.putNumber(entry.method);
    out.put(")");
    return;
  }
  out.put(name);
  if (entry.method == 8 || entry.method == 9) {
    // Bits 1 and 2 of the flags tell the option: normal, maximum, fast, super fast.
    static constexpr std::string_view kOptions[] = {" N", " X", " F", " S"};
    out.put(kOptions[(entry.flags >> 1) & 3]);
  }
}

Field<10> unixMode(std::uint32_t mode) {
  std::uint32_t type = mode & 0xF000;
  Field<10> field;
  field.text[0] = type == 0x4000 ? 'd' : type == 0xA000 ? 'l' : '-';
  static constexpr char kLetters[] = "rwxrwxrwx";
  for (int bit = 0; bit < 9; ++bit)
    field.text[static_cast<std::size_t>(bit) + 1] =
        (mode >> (8 - bit) & 1) != 0 ? kLetters[bit] : '-';
  return field;
}

Field<4> dosAttributes(std::uint32_t attributes) {
  return {{(attributes & 0x01) != 0 ? 'r' : '-', (attributes & 0x02) != 0 ? 'h' : '-',
           (attributes & 0x04) != 0 ? 's' : '-', (attributes & 0x20) != 0 ? 'a' : '-'}};
}

/// Returns the MS-DOS date and time as YYYY-MM-DD HH:MM:SS; the year is 1980 to 2107.
Field<19> modified(const Entry& entry) {
  unsigned year = 1980u + (entry.dosDate >> 9);
  unsigned month = (entry.dosDate >> 5) & 15u;
  unsigned day = entry.dosDate & 31u;
  unsigned hour = entry.dosTime >> 11;
  unsigned minute = (entry.dosTime >> 5) & 63u;
  unsigned second = (entry.dosTime & 31u) * 2;
  return {{digit(year / 1000), digit(year / 100), digit(year / 10), digit(year), '-',
           digit(month / 10), digit(month), '-', digit(day / 10), digit(day), ' ', digit(hour / 10),
           digit(hour), ':', digit(minute / 10), digit(minute), ':', digit(second / 10),
           digit(second)}};
}

Field<8> hex32(std::uint32_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  Field<8> field;
  for (std::size_t i = 0; i < 8; ++i) field.text[i] = kHex[(value >> (28 - 4 * i)) & 15];
  return field;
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

void FileOutput::write(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() || std::fflush(file_) != 0)
    throw ArchiveError("cannot write the listing");
}

ListingWriter::ListingWriter(ListingOutput& output, kelvo::C1Controls c1)
    : c1_(c1), buffer_(output) {}

void ListingWriter::writeHeader(const std::string& archivePath, const ArchiveSummary& summary) {
  BlockWriter out(buffer_);
  constexpr std::string_view kArchive = "Archive: ";
  out.put(kArchive);
  putEscaped(out, archivePath, kArchive.size(), c1_);
  endLine(out);
  out.put("Archive entries: ");
  out.putNumber(summary.entryCount);
  out.put(", central directory of ");
  out.putNumber(summary.directorySize);
  out.put(" bytes");
  if (summary.zip64) out.put(", ZIP64");
  endLine(out);
  if (summary.prefixBytes != 0) {
    out.put("Archive offset: ");
    out.putNumber(summary.prefixBytes);
    out.put(" bytes in front of the archive (self-extractor)");
    endLine(out);
  }
  if (!summary.comment.empty()) {
    constexpr std::string_view kComment = "Archive comment: ";
    out.put(kComment);
    putEscaped(out, summary.comment, kComment.size(), c1_);
    endLine(out);
  }
  endLine(out);
}

void ListingWriter::writeEntry(const Entry& entry) {
  BlockWriter out(buffer_);
  constexpr std::string_view kName = "FileName: ";
  out.put(kName);
  putEscaped(out, entry.name, kName.size(), c1_);
  out.put("\r\nCreated by: ");
  out.put(hostName(entry.versionMadeBy));
  out.put(' ');
  putVersion(out, entry.versionMadeBy);
  out.put("\r\nCompression Method: ");
  putMethod(out, entry);
  out.put("\r\nUncompressed Size: ");
  out.putNumber(entry.uncompressedSize);
  // The last letter tells the kind: D directory, V volume label, F anything else.
  out.put("\r\nAttributes: ");
  if (hostOf(entry.versionMadeBy) == kHostUnix) {
    out.put(unixMode(entry.externalAttributes >> 16).view());
  } else {
    out.put(dosAttributes(entry.externalAttributes).view());
  }
  out.put(isVolumeLabel(entry) ? " V" : isDirectory(entry) ? " D" : " F");
  out.put("\r\nModified: ");
  out.put(modified(entry).view());
  out.put("  CRC-32: ");
  out.put(hex32(entry.crc32).view());
  out.put("  Compressed: ");
  out.putNumber(entry.compressedSize);
  out.put("  Needs: ");
  putVersion(out, entry.versionNeeded);
  if ((entry.flags & kEncrypted) != 0 || entry.method == 99) {
    out.put("  Encryption: ");
    out.put(entry.method == 99                       ? "AES"
            : (entry.flags & kStrongEncryption) != 0 ? "strong"
                                                     : "traditional PKWARE");
  }
  endLine(out);
  if (!entry.comment.empty()) {
    constexpr std::string_view kComment = "File comment: ";
    out.put(kComment);
    putEscaped(out, entry.comment, kComment.size(), c1_);
    endLine(out);
  }
  ++entries_;
  totalUncompressed_.add(entry.uncompressedSize);
  totalCompressed_.add(entry.compressedSize);
}

void ListingWriter::finish() {
  {
    BlockWriter out(buffer_);
    writeTotals(out);
  }
  buffer_.handOn(buffer_.at());
}

void ListingWriter::writeTotals(BlockWriter& out) const {
  endLine(out);
  out.put("Total: ");
  out.putNumber(entries_);
  out.put(entries_ == 1 ? " entry, " : " entries, ");
  out.put(totalUncompressed_.digits());
  out.put(" bytes uncompressed, ");
  out.put(totalCompressed_.digits());
  out.put(" bytes compressed");
  endLine(out);
}

}  // namespace pkzip
