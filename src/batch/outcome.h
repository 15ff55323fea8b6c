#pragma once
// What became of one archive of a batch: its outcome and, when it was
// reported, the report's facts; sent from a worker to the batch whole, in a
// frame: its length in decimal, ':', its bytes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"

namespace kelvo::batch {

/// The longest payload a frame may carry: a length past it is taken for
/// stray bytes on the pipe (an archiver writing there), not an outcome.
inline constexpr std::size_t kMostFrameBytes = std::size_t{64} << 20;  // 64 MiB

/// Appends the frame of the payload: its length in decimal, ':', the payload.
/// A payload longer than kMostFrameBytes makes a frame that takeFrame calls bad.
void putFrame(std::string& out, std::string_view payload);

/// What takeFrame found at the front of the bytes received.
enum class FrameRead {
  whole,    ///< a frame, now taken off
  partial,  ///< the start of a frame; more bytes may make it whole
  bad,      ///< no frame starts here, however many bytes follow
};

/// Takes the frame at the front of the bytes received, its payload into
/// payload, when it is whole; else leaves both as they are. The front is bad
/// unless it is 1 to 10 decimal digits, at most kMostFrameBytes, then ':';
/// it is bad as soon as no bytes that follow could make it a frame.
FrameRead takeFrame(std::string& received, std::string& payload);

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
  std::string file;   ///< the report, or the reason's lines, where a file of it is written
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

/// Returns the line of an archive's outcome for standard output, without a
/// line end: tab-separated, the path, the outcome, then the report's facts
/// (created by, size, label, subdirs, max compression, file id as yes or
/// no, the exact bytes or "-"), or the reason; every control written as \xNN.
std::string plainLine(std::string_view archive, const ArchiveOutcome& outcome, C1Controls c1);

/// Returns the outcome's name in JSON and in the tally: reported, refused or failed.
std::string_view nameOf(ArchiveOutcome::Kind kind);

}  // namespace kelvo::batch
