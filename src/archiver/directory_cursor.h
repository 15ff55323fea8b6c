#pragma once
// A cursor over the central directory's part of an archive: one buffer, read
// front to back, that holds whole records for those who look at them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archiver/archive_file.h"

namespace pkzip {

class DirectoryCursor {
 public:
  /// The largest buffer: it holds the largest record, and small enough to
  /// stay in a processor's cache while the records read into it are looked at.
  static constexpr std::size_t kLargestBuffer = std::size_t{1} << 18;

  /// Reads the bytes of source from lowest up to limit, never past it,
  /// through a buffer that holds them all where they fit in the largest;
  /// name is the archive's in messages.
  DirectoryCursor(ByteSource& source, const std::string& name, std::uint64_t lowest,
                  std::uint64_t limit);

  /// Returns where the next byte lies in the file.
  std::uint64_t position() const { return position_; }
  /// Returns how many bytes lie between the position and the limit.
  std::uint64_t left() const { return limit_ - position_; }

  /// Goes to a place between lowest and the limit, keeping what the buffer holds of it.
  void seek(std::uint64_t to);
  /// Returns the next size bytes without passing them, at most left() and
  /// kLargestBuffer of them; valid until the cursor moves on; throws ArchiveError.
  const unsigned char* look(std::size_t size);
  /// Returns how many bytes from the position on the buffer holds: what the
  /// last look returned reaches that far.
  std::size_t held() const { return bufferEnd_ - bufferStart_; }
  /// Passes over the next size bytes, at most left() of them.
  void skip(std::uint64_t size);

 private:
  /// Asserts in debug builds what holds between any two calls.
  void checkInvariants() const;

  ByteSource& source_;
  std::string name_;
  std::uint64_t limit_;
  std::uint64_t position_;
  std::size_t bufferSize_;
  std::unique_ptr<char[]> buffer_;  // not cleared first: pages are touched only as read
  std::size_t bufferStart_ = 0;     // the position's byte in the buffer
  std::size_t bufferEnd_ = 0;       // the end of what the buffer holds
  std::uint64_t nextRead_;          // where the byte after bufferEnd_ lies in the file
};

}  // namespace pkzip
