// The fuzzed operations and the properties each must keep on any input.
#include "fuzz/fuzz_targets.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "archiver/central_directory.h"
#include "archiver/end_records.h"
#include "archiver/technical_listing.h"
#include "base/run_failure.h"
#include "numtext/numtext.h"
#include "scan/scan.h"
#include "tests/doubles/memory.h"

namespace kelvo::fuzz {
namespace {

/// Stops the run loudly: libFuzzer keeps the input that did it.
void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  // Aborting rather than throwing keeps a failed check out of reach of the catch clauses below,
  // which treat an exception as an allowed outcome.
  std::abort();
}

/// What a scan ends with: the findings, or a failure.
struct Outcome {
  bool failed = false;
  ArchiveFindings findings;
  bool operator==(const Outcome& other) const {
    // Two failed scans are equal whatever their findings hold, so fields set before the throw are
    // not compared. A failure never equals a success.
    if (failed || other.failed) return failed == other.failed;
    const ArchiveFindings& a = findings;
    const ArchiveFindings& b = other.findings;
    return a.createdBy == b.createdBy && a.uncompressedSize == b.uncompressedSize &&
           a.labelStored == b.labelStored && a.subdirsStored == b.subdirsStored &&
           a.maxCompression == b.maxCompression && a.fileIdInArchive == b.fileIdInArchive;
  }
};

Outcome scanWithBuffer(std::string_view bytes, std::size_t bufferSize) {
  Outcome outcome;
  test::MemoryListing source{std::string(bytes)};
  ListingReader reader(source, bufferSize);
  try {
    scanListing(reader, outcome.findings);
  } catch (const RunFailure&) {
    outcome.failed = true;
  }
  return outcome;
}

bool isFlag(float value) {
  // NaN equals neither value, so it fails here too.
  return value == 0.0f || value == 1.0f;
}

}  // namespace

void readNumberOnce(const std::uint8_t* data, std::size_t size) {
  try {
    double value = readNumber(std::string_view(reinterpret_cast<const char*>(data), size));
    check(std::isfinite(value), "readNumber gave a value that is not finite");
  } catch (const RunFailure&) {
  }
}

void scanListingOnce(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Outcome whole = scanWithBuffer(bytes, ListingReader::kDefaultBufferSize);
  if (!whole.failed) {
    const ArchiveFindings& f = whole.findings;
    check(f.createdBy.size() <= 4, "createdBy holds more than four characters");
    check(std::isfinite(f.uncompressedSize), "the total is not finite");
    check(isFlag(f.labelStored) && isFlag(f.subdirsStored) && isFlag(f.maxCompression) &&
              isFlag(f.fileIdInArchive),
          "a flag is neither 0 nor 1");
  }
  // Small buffers split words and line ends: the eight letters of FileName cannot fit in 7 bytes,
  // nor a CR and its LF in 1. Failed scans are compared as well, so input refused with the default
  // buffer must be refused with each of these.
  for (std::size_t bufferSize : {1, 2, 3, 7, 64})
    check(scanWithBuffer(bytes, bufferSize) == whole, "the buffer size changed the findings");
}

void listArchiveOnce(const std::uint8_t* data, std::size_t size) {
  test::MemoryBytes archive(std::string_view(reinterpret_cast<const char*>(data), size));
  test::MemoryOutput listed;
  std::uint64_t entries = 0;
  pkzip::WideTotal total;
  // Stays false when an ArchiveError cuts the listing short, since finish() then never completed.
  // The line checks at the end still run on whatever was written.
  bool finished = false;
  try {
    pkzip::CentralDirectory directory(archive, "fuzzed.zip");
    // Without a warning, the directory is exactly the one the end records describe.
    if (directory.warnings().empty()) {
      // The end records are read afresh here, as a second account to hold the directory's bounds
      // against. Both start and size must agree; with a warning present neither is required.
      pkzip::DirectoryClaim end = pkzip::readEndRecords(archive, "fuzzed.zip").claim;
      check(directory.directoryEnd() == end.start,
            "a directory listed without a warning does not end at the end records");
      check(directory.directoryEnd() - directory.directoryStart() == end.directorySize,
            "a directory listed without a warning does not fill its recorded size");
    }
    pkzip::ListingWriter listing(listed);
    listing.writeHeader("fuzzed.zip", directory.summary());
    pkzip::Entry entry;
    while (directory.next(entry)) {
      // The range is half open: a record starting at directoryEnd() is already outside.
      check(
          entry.recordAt >= directory.directoryStart() && entry.recordAt < directory.directoryEnd(),
          "a listed record lies outside the directory chosen");
      listing.writeEntry(entry);
      ++entries;
      total.add(entry.uncompressedSize);
    }
    listing.finish();
    finished = true;
  } catch (const pkzip::ArchiveError&) {
  }
  // The Total line tells of exactly the entries listed.
  if (finished) {
    // The leading line end ties the match to the start of a line, so the same words further along
    // an entry's line do not count. One entry gives "Total: 1 entry, "; none gives "Total: 0
    // entries, ".
    std::string expected = "\r\nTotal: " + std::to_string(entries) +
                           (entries == 1 ? " entry, " : " entries, ") + total.digits() +
                           " bytes uncompressed, ";
    check(listed.bytes.find(expected) != std::string::npos,
          "the Total line disagrees with the entries listed");
  }
  // Every line stays within what Kelvo's scan holds.
  std::string_view text = listed.bytes;
  // The limit applies to the characters before the CR LF, not to those two. From "ab\r\ncd" the
  // loop takes four bytes and leaves "cd", which the last check refuses; output with nothing
  // written passes.
  for (std::size_t end; (end = text.find("\r\n")) != std::string_view::npos;) {
    check(end <= listing::kMaxLineLength, "a listing line is longer than the scan holds");
    text.remove_prefix(end + 2);
  }
  check(text.empty(), "the listing does not end with a line end");
}

}  // namespace kelvo::fuzz
