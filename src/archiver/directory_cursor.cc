// The directory's cursor: reads that refill one buffer, and moves that keep it.
#include "archiver/directory_cursor.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>

#include "archiver/zip_format.h"

namespace pkzip {

// The three variable parts have 16-bit lengths, so they take at most 3 * 65,535 = 196,605 of the
// 262,144 bytes, leaving 65,539 for the fixed part.
static_assert(DirectoryCursor::kLargestBuffer >= zip::central::kSize + 3 * std::size_t{0xFFFF},
              "a record of the longest name, extra field and comment fits the buffer");

// Reads nothing yet: the buffer starts empty with nextRead_ at the position, so the first look
// fills it. An empty range still gets one byte of buffer.
DirectoryCursor::DirectoryCursor(ByteSource& source, const std::string& name, std::uint64_t lowest,
                                 std::uint64_t limit)
    : source_(source),
      name_(name),
      limit_(limit),
      position_(lowest),
      // A small archive's directory costs the heap, not a mapping of its own.
      bufferSize_(
          static_cast<std::size_t>(std::clamp<std::uint64_t>(limit - lowest, 1, kLargestBuffer))),
      buffer_(new char[bufferSize_]),
      nextRead_(lowest) {
  assert(lowest <= limit);
}

void DirectoryCursor::checkInvariants() const {
  assert(bufferStart_ <= bufferEnd_ && bufferEnd_ <= bufferSize_);
  assert(position_ <= limit_ && nextRead_ <= limit_);
  assert(nextRead_ - position_ == bufferEnd_ - bufferStart_);
}

void DirectoryCursor::seek(std::uint64_t to) {
  assert(to <= limit_);
  // The file offset of the buffer's first byte, so bytes already passed can be returned to without
  // a read. With nextRead_ 1000 and bufferEnd_ 300 it is 700, and a seek to 750 sets bufferStart_
  // to 50.
  std::uint64_t bufferedFrom = nextRead_ - bufferEnd_;
  if (to >= bufferedFrom && to <= nextRead_) {
    bufferStart_ = static_cast<std::size_t>(to - bufferedFrom);
  } else {
    bufferStart_ = bufferEnd_ = 0;
    nextRead_ = to;
  }
  position_ = to;
  checkInvariants();
}

const unsigned char* DirectoryCursor::look(std::size_t size) {
  assert(size <= bufferSize_ && size <= left());
  if (bufferEnd_ - bufferStart_ < size) {
    // The unread bytes move to the front, which may overlap their old place and invalidates
    // pointers from earlier looks.
    std::memmove(buffer_.get(), buffer_.get() + bufferStart_, bufferEnd_ - bufferStart_);
    bufferEnd_ -= bufferStart_;
    bufferStart_ = 0;
    auto more = static_cast<std::size_t>(
        std::min<std::uint64_t>(bufferSize_ - bufferEnd_, limit_ - nextRead_));
    readWithin(source_, name_, nextRead_, buffer_.get() + bufferEnd_, more);
    // Advanced only after the read returns, so a throw leaves the invariants intact.
    nextRead_ += more;
    bufferEnd_ += more;
    checkInvariants();
  }
  return reinterpret_cast<const unsigned char*>(buffer_.get() + bufferStart_);
}

void DirectoryCursor::skip(std::uint64_t size) {
  assert(size <= left());
  if (bufferEnd_ - bufferStart_ >= size) {
    bufferStart_ += static_cast<std::size_t>(size);
  } else {
    bufferStart_ = bufferEnd_ = 0;
    // Uses the old position, so it must precede the update below.
    nextRead_ = position_ + size;
  }
  position_ += size;
  checkInvariants();
}

}  // namespace pkzip
