#pragma once
// What became of one archive of a batch: its outcome and, when it was
// reported, the report's facts; sent from a worker to the batch whole.
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::batch {

/// One archive's outcome.
struct ArchiveOutcome {
  enum class Kind { reported, refused, failed };
  Kind kind = Kind::failed;
  std::string reason;     ///< why it was refused or failed; empty when reported
  std::string createdBy;  ///< the report's facts, as it states them
  std::string size;
  bool label = false;
  bool subdirs = false;
  bool maxCompression = false;
  bool fileId = false;
  std::string bytes;  ///< the digits of the listing's exact total; empty when it has none
};

/// Returns the outcome as bytes that decodeOutcome reads back.
std::string encodeOutcome(const ArchiveOutcome& outcome);

/// Returns the outcome that encodeOutcome wrote, or nothing for other bytes.
std::optional<ArchiveOutcome> decodeOutcome(std::string_view bytes);

/// Returns a JSON string of the bytes: UTF-8 as it stands, every control
/// (C0, DEL and C1) as \u00XX, and a byte that is not part of well-formed
/// UTF-8 as \udcXX, XX its value (Python's surrogateescape: os.fsencode gives
/// the bytes back).
std::string jsonString(std::string_view bytes);

/// Returns the JSON object of an archive's outcome, on one line, without a line end.
std::string jsonLine(std::string_view archive, const ArchiveOutcome& outcome);

/// Returns the outcome's name in JSON and in the tally: reported, refused or failed.
std::string_view nameOf(ArchiveOutcome::Kind kind);

}  // namespace kelvo::batch
