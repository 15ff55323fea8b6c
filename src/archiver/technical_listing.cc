// The technical listing's writer: each entry's block of lines, formatted in place.
#include "archiver/technical_listing.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "archiver/zip_format.h"

namespace pkzip {
namespace {

using zip::Method;

/// Ends a name or comment cut short to keep its line within the listing's limit.
constexpr std::string_view kCutMarker = "...[cut]";

std::uint8_t hostOf(std::uint16_t versionMadeBy) {
  return static_cast<std::uint8_t>(versionMadeBy >> 8);
}

/// Tells whether an entry's method is one that deflates, whose flags tell its option.
bool deflates(const Entry& entry) {
  return entry.method == static_cast<std::uint16_t>(Method::deflated) ||
         entry.method == static_cast<std::uint16_t>(Method::deflate64);
}

/// Tells whether an entry's method is AES encryption.
bool aesEncrypted(const Entry& entry) {
  return entry.method == static_cast<std::uint16_t>(Method::aesEncrypted);
}

/// Returns the name of a compression method, or empty text for an unknown one.
std::string_view compressionMethodName(std::uint16_t method) {
  switch (static_cast<Method>(method)) {
    case Method::stored:
      return "Stored";
    case Method::shrunk:
      return "Shrunk";
    case Method::reducedFactor1:
      return "Reduced (factor 1)";
    case Method::reducedFactor2:
      return "Reduced (factor 2)";
    case Method::reducedFactor3:
      return "Reduced (factor 3)";
    case Method::reducedFactor4:
      return "Reduced (factor 4)";
    case Method::imploded:
      return "Imploded";
    case Method::tokenized:
      return "Tokenized";
    case Method::deflated:
      return "Deflated";
    case Method::deflate64:
      return "Deflate64";
    case Method::dclImploded:
      return "PKWARE DCL Imploded";
    case Method::bzip2:
      return "BZIP2";
    case Method::lzma:
      return "LZMA";
    case Method::cmpsc:
      return "IBM z/OS CMPSC";
    case Method::terse:
      return "IBM TERSE";
    case Method::lz77:
      return "IBM LZ77";
    case Method::zstandard:
      return "Zstandard";
    case Method::mp3:
      return "MP3";
    case Method::xz:
      return "XZ";
    case Method::jpeg:
      return "JPEG";
    case Method::wavPack:
      return "WavPack";
    case Method::ppmd:
      return "PPMd";
    case Method::aesEncrypted:
      return "AES encrypted";
    default:
      return {};
  }
}

/// Returns the entry's host system in a field of exactly six characters.
std::string_view hostName(std::uint16_t versionMadeBy) {
  static constexpr std::array<std::string_view, 20> kHosts = {
      "MS-DOS", "Amiga ", "VMS   ", "Unix  ", "VM/CMS", "Atari ", "OS/2  ",
      "Mac   ", "Z-Sys ", "CP/M  ", "TOPS20", "NTFS  ", "QDOS  ", "Acorn ",
      "VFAT  ", "MVS   ", "BeOS  ", "Tandem", "OS/400", "OS X  "};
  std::uint8_t host = hostOf(versionMadeBy);
  return host < kHosts.size() ? kHosts[host] : "Other ";
}

/// Tells whether an entry is a directory: MS-DOS attribute, Unix mode or a name ending in "/".
bool isDirectory(const Entry& entry) {
  bool unixDirectory = hostOf(entry.versionMadeBy) == zip::kHostUnix &&
                       ((entry.externalAttributes >> zip::kUnixModeShift) &
                        zip::kUnixFileTypeMask) == zip::kUnixDirectory;
  return (entry.externalAttributes & zip::kDosDirectory) != 0 || unixDirectory ||
         entry.name.ends_with('/');
}

/// Tells whether an entry is a volume label (MS-DOS attribute 08h).
bool isVolumeLabel(const Entry& entry) {
  return (entry.externalAttributes & zip::kDosVolumeLabel) != 0;
}

namespace listing = kelvo::listing;

/// A fixed text made of others at compile time: the lead of a listing line.
template <std::size_t N>
struct JoinedText {
  std::array<char, N> bytes{};
  constexpr operator std::string_view() const { return {bytes.data(), N}; }
};

/// Returns the texts joined; N is the sum of their sizes.
template <std::size_t N>
constexpr JoinedText<N> joined(std::initializer_list<std::string_view> texts) {
  JoinedText<N> result;
  std::size_t at = 0;
  for (std::string_view text : texts)
    for (char c : text) result.bytes[at++] = c;
  return result;
}

/// The labels of the contract's lines, each behind the line end before it, with their blank.
constexpr auto kNameLead = joined<listing::kFileName.size() + 1>({listing::kFileName, " "});
constexpr auto kCreatedLead =
    joined<2 + listing::kCreatedBy.size() + 1>({listing::kLineEnd, listing::kCreatedBy, " "});
constexpr auto kMethodLead = joined<2 + listing::kCompressionMethod.size() + 1>(
    {listing::kLineEnd, listing::kCompressionMethod, " "});
constexpr auto kSizeLead = joined<2 + listing::kUncompressedSize.size() + 1>(
    {listing::kLineEnd, listing::kUncompressedSize, " "});
constexpr auto kAttributesLead =
    joined<2 + listing::kAttributes.size() + 1>({listing::kLineEnd, listing::kAttributes, " "});

void endLine(BlockWriter& out) {
  out.put(listing::kLineEnd);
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
  std::size_t room = listing::kMaxLineLength - labelSize;
  if (c1 == kelvo::C1Controls::none && text.size() <= room && !kelvo::holdsC0OrDelete(text))
    return out.put(text);
  std::size_t fit = bytesThatFit(text, room, c1);
  if (fit == text.size()) return out.put(kelvo::escapedText(text, c1));
  out.put(kelvo::escapedText(text.substr(0, bytesThatFit(text, room - kCutMarker.size(), c1)), c1));
  out.put(kCutMarker);
}

/// The decimal digits of 0 to 99, two characters each.
constexpr std::array<char, 200> kTwoDigits = [] {
  std::array<char, 200> digits{};
  for (std::size_t i = 0; i < 100; ++i) {
    digits[2 * i] = static_cast<char>('0' + i / 10);
    digits[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return digits;
}();

/// Writes a number below 100 as two digits at `at`.
void putTwoDigits(char* at, unsigned value) {
  std::memcpy(at, &kTwoDigits[2 * value], 2);
}

/// Copies a text whose size is known when compiling to `at`; returns the position behind it.
template <std::size_t N>
char* copyFixed(char* at, std::string_view text) {
  assert(text.size() == N);
  std::memcpy(at, text.data(), N);
  return at + N;
}

/// A version byte written as major.minor: the tens, then the units.
struct VersionText {
  std::array<char, 4> text;
  std::size_t size;
};

/// Every version byte's text, made once: it is written twice an entry.
constexpr std::array<VersionText, 256> kVersionTexts = [] {
  std::array<VersionText, 256> texts{};
  for (unsigned value = 0; value < 256; ++value) {
    VersionText& version = texts[value];
    unsigned major = value / 10;
    version.size = 0;
    if (major >= 10) version.text[version.size++] = static_cast<char>('0' + major / 10);
    version.text[version.size++] = static_cast<char>('0' + major % 10);
    version.text[version.size++] = '.';
    version.text[version.size++] = static_cast<char>('0' + value % 10);
  }
  return texts;
}();

/// Writes the low byte of a version field as major.minor.
void putVersion(BlockWriter& out, std::uint16_t version) {
  // Two sizes, each copied as a size known when compiling.
  const VersionText& text = kVersionTexts[version & 0xFFu];
  if (text.size == 4)
    copyFixed<4>(out.claim(4), {text.text.data(), 4});
  else
    copyFixed<3>(out.claim(3), {text.text.data(), 3});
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
  if (deflates(entry)) {
    // The option: normal, maximum, fast, super fast.
    static constexpr std::string_view kOptions[] = {" N", " X", " F", " S"};
    copyFixed<2>(out.claim(2),
                 kOptions[(entry.flags >> zip::kDeflateOptionShift) & zip::kDeflateOptionMask]);
  }
}

/// Writes a Unix mode as ten characters: the kind, then rwx for owner, group and others.
void putUnixMode(BlockWriter& out, std::uint32_t mode) {
  static constexpr std::string_view kPermissions[] = {"---", "--x", "-w-", "-wx",
                                                      "r--", "r-x", "rw-", "rwx"};
  std::uint32_t type = mode & zip::kUnixFileTypeMask;
  char* at = out.claim(10);
  *at++ = type == zip::kUnixDirectory ? 'd' : type == zip::kUnixSymbolicLink ? 'l' : '-';
  for (unsigned shift : {6u, 3u, 0u}) at = copyFixed<3>(at, kPermissions[(mode >> shift) & 7]);
}

/// Writes the MS-DOS attributes read-only, hidden, system and archive as four characters.
void putDosAttributes(BlockWriter& out, std::uint32_t attributes) {
  char* at = out.claim(4);
  at[0] = (attributes & zip::kDosReadOnly) != 0 ? 'r' : '-';
  at[1] = (attributes & zip::kDosHidden) != 0 ? 'h' : '-';
  at[2] = (attributes & zip::kDosSystem) != 0 ? 's' : '-';
  at[3] = (attributes & zip::kDosArchive) != 0 ? 'a' : '-';
}

/// Writes the MS-DOS date and time as YYYY-MM-DD HH:MM:SS at `at`; the year is
/// 1980 to 2107. Returns the position behind it.
char* writeModified(char* at, const Entry& entry) {
  unsigned year = 1980u + (entry.dosDate >> 9);
  copyFixed<19>(at, "0000-00-00 00:00:00");
  putTwoDigits(at, year / 100);
  putTwoDigits(at + 2, year % 100);
  putTwoDigits(at + 5, (entry.dosDate >> 5) & 15u);
  putTwoDigits(at + 8, entry.dosDate & 31u);
  putTwoDigits(at + 11, entry.dosTime >> 11);
  putTwoDigits(at + 14, (entry.dosTime >> 5) & 63u);
  putTwoDigits(at + 17, (entry.dosTime & 31u) * 2);
  return at + 19;
}

/// The two lower-case hex digits of every byte.
constexpr std::array<char, 512> kHexPairs = [] {
  constexpr char kHex[] = "0123456789abcdef";
  std::array<char, 512> pairs{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    pairs[2 * byte] = kHex[byte >> 4];
    pairs[2 * byte + 1] = kHex[byte & 15];
  }
  return pairs;
}();

/// Writes a 32-bit value as eight hex digits at `at`; returns the position behind them.
char* writeHex32(char* at, std::uint32_t value) {
  for (unsigned shift : {24u, 16u, 8u, 0u}) {
    std::memcpy(at, &kHexPairs[2 * ((value >> shift) & 0xFFu)], 2);
    at += 2;
  }
  return at;
}

constexpr std::string_view kModifiedLabel = "\r\nModified: ";
constexpr std::string_view kCrcLabel = "  CRC-32: ";
constexpr std::string_view kCompressedLabel = "  Compressed: ";

/// Writes the date, the CRC and the label of the compressed size, which
/// follow each other in one piece of fixed width.
void putModifiedAndCrc(BlockWriter& out, const Entry& entry) {
  char* at = out.claim(kModifiedLabel.size() + 19 + kCrcLabel.size() + 8 + kCompressedLabel.size());
  at = writeModified(copyFixed<kModifiedLabel.size()>(at, kModifiedLabel), entry);
  at = writeHex32(copyFixed<kCrcLabel.size()>(at, kCrcLabel), entry.crc32);
  copyFixed<kCompressedLabel.size()>(at, kCompressedLabel);
}

constexpr std::string_view kCreatedLabel = kCreatedLead;
constexpr std::size_t kHostSize = 6;

/// Writes the label of the creator and its host, of fixed width: every host
/// name has six characters.
void putCreatorHost(BlockWriter& out, const Entry& entry) {
  char* at = out.claim(kCreatedLabel.size() + kHostSize + 1);
  at = copyFixed<kCreatedLabel.size()>(at, kCreatedLabel);
  at = copyFixed<kHostSize>(at, hostName(entry.versionMadeBy));
  *at = ' ';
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

ListingWriter::ListingWriter(ListingOutput& output, kelvo::C1Controls c1,
                             std::uint64_t directorySize)
    : c1_(c1),
      // A listing takes about three bytes for each byte of its directory.
      buffer_(output,
              static_cast<std::size_t>(std::clamp<std::uint64_t>(
                  directorySize / 4 * 16, ListingBuffer::kSmallestSize, ListingBuffer::kSize))) {}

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
  if (summary.missingInFront != 0) {
    out.put("Archive offset: ");
    out.putNumber(summary.missingInFront);
    out.put(" bytes missing in front of the archive (its offsets count them)");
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
  constexpr std::string_view kName = kNameLead;
  out.put(kName);
  putEscaped(out, entry.name, kName.size(), c1_);
  putCreatorHost(out, entry);
  putVersion(out, entry.versionMadeBy);
  out.put(kMethodLead);
  putMethod(out, entry);
  out.put(kSizeLead);
  out.putNumber(entry.uncompressedSize);
  // The last letter tells the kind: D directory, V volume label, F anything else.
  out.put(kAttributesLead);
  if (hostOf(entry.versionMadeBy) == zip::kHostUnix) {
    putUnixMode(out, entry.externalAttributes >> zip::kUnixModeShift);
  } else {
    putDosAttributes(out, entry.externalAttributes);
  }
  out.put(isVolumeLabel(entry) ? " V" : isDirectory(entry) ? " D" : " F");
  putModifiedAndCrc(out, entry);
  out.putNumber(entry.compressedSize);
  out.put("  Needs: ");
  putVersion(out, entry.versionNeeded);
  if ((entry.flags & zip::kFlagEncrypted) != 0 || aesEncrypted(entry)) {
    out.put("  Encryption: ");
    out.put(aesEncrypted(entry)                               ? "AES"
            : (entry.flags & zip::kFlagStrongEncryption) != 0 ? "strong"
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
  out.put(listing::kTotalLine);
  out.putNumber(entries_);
  out.put(entries_ == 1 ? " entry, " : " entries, ");
  out.put(totalUncompressed_.digits());
  out.put(listing::kUncompressedTotal);
  out.put(", ");
  out.put(totalCompressed_.digits());
  out.put(" bytes compressed");
  endLine(out);
}

}  // namespace pkzip
