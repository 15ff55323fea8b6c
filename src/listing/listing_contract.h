#pragma once
// The technical listing, the contract between Kelvo and the archiver it runs:
// how the archiver is asked for it, the lines Kelvo reads back, and its limits.
//
// Any archiver on PATH must, run as "pkzip -vt ARCHIVE [PATTERN...]", write
// to its standard output one block of lines for each entry listed. The lines
// Kelvo reads begin with the labels below (blanks around a line and the
// labels' letter case do not matter), a blank and the value after the label.
// Every line ends with CR LF (a lone CR ends one too; a lone LF does not),
// none is longer than kMaxLineLength characters, and nothing after a 1Ah byte
// is read. Lines of any other kind are read and passed over. The archiver
// exits with 0 after a whole listing, with kNoMatchStatus when a pattern
// matched no entry, and with any other status when it could not list.
#include <cstddef>
#include <string>
#include <string_view>

namespace kelvo::listing {

/// The archiver's name: the program Kelvo looks for, and the bundled one's.
inline constexpr std::string_view kArchiverName = "pkzip";
/// The archiver's option that asks for the technical listing: the first of
/// its words after its name.
inline constexpr std::string_view kListOption = "-vt";
/// Where the archive stands among those words; every later one is an entry pattern.
inline constexpr std::size_t kArchiveWord = 1;
/// What the archiver adds to an archive name that is missing and has no
/// extension, and then opens instead.
inline constexpr std::string_view kTriedExtension = ".zip";

/// Tells whether the last part of a path has an extension: a dot after its first character.
inline bool hasExtension(std::string_view path) {
  std::string_view last = path.substr(path.find_last_of("/\\") + 1);
  std::size_t dot = last.rfind('.');
  return dot != std::string_view::npos && dot != 0 && last != "..";
}

/// Returns an archive name with the tried extension added.
inline std::string withTriedExtension(std::string_view name) {
  return std::string(name) + std::string(kTriedExtension);
}
/// Ends every line of the listing.
inline constexpr std::string_view kLineEnd = "\r\n";
/// The longest line that Kelvo holds, its line end not counted; a longer one
/// ends a run, so the archiver cuts what would not fit.
inline constexpr std::size_t kMaxLineLength = 32767;
/// Ends the listing's data wherever it stands.
inline constexpr char kEndOfData = 0x1A;
/// The archiver's exit status when a pattern matched no entry, as listers have it.
inline constexpr int kNoMatchStatus = 11;

/// The entry's name; an entry named FILE_ID.DIZ is reported.
inline constexpr std::string_view kFileName = "FileName:";
/// The creator: its host in six characters, a blank, then its version ("3.0").
inline constexpr std::string_view kCreatedBy = "Created by:";
/// The compression method's name; one that ends in "X" is maximum compression.
inline constexpr std::string_view kCompressionMethod = "Compression Method:";
/// The uncompressed size in decimal digits; the sizes are summed.
inline constexpr std::string_view kUncompressedSize = "Uncompressed Size:";
/// The attributes; the line ends in "V" for a volume label, "D" for a directory.
inline constexpr std::string_view kAttributes = "Attributes:";
/// Begins the listing's last line: the entries and the exact uncompressed and
/// compressed totals ("Total: 2 entries, 9540 bytes uncompressed, ...").
inline constexpr std::string_view kTotalLine = "Total: ";
/// Follows the exact uncompressed total on that line.
inline constexpr std::string_view kUncompressedTotal = " bytes uncompressed";

}  // namespace kelvo::listing
