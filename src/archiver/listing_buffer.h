#pragma once
// The listing's output buffer and the writer that fills it: every write is
// checked against the buffer's end, and one that would pass it hands the
// buffer on to the output first, so none can overrun it.
#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace pkzip {

/// Where the listing's bytes go; tests keep them in memory.
class ListingOutput {
 public:
  virtual ~ListingOutput() = default;
  /// Writes all the bytes; throws ArchiveError when they cannot be written.
  virtual void write(std::string_view bytes) = 0;
};

class ListingBuffer {
 public:
  /// The largest buffer, for the largest listings, and the smallest one.
  static constexpr std::size_t kSize = std::size_t{1} << 20;
  static constexpr std::size_t kSmallestSize = std::size_t{1} << 16;

  ListingBuffer(ListingOutput& output, std::size_t size)
      : output_(output), size_(size), data_(new char[size]), at_(data_.get()) {}

  std::size_t size() const { return size_; }

  char* at() const { return at_; }
  char* end() const { return data_.get() + size_; }
  /// Marks the bytes before upTo as written.
  void advanceTo(char* upTo) { at_ = upTo; }
  /// Hands the bytes before upTo to the output; returns the buffer's start.
  char* handOn(char* upTo) {
    output_.write(std::string_view(data_.get(), static_cast<std::size_t>(upTo - data_.get())));
    at_ = data_.get();
    return at_;
  }
  /// Writes a text that does not fit behind upTo, handing the buffer on as
  /// it fills; returns where writing goes on.
  char* putAcross(char* upTo, std::string_view text) {
    for (;;) {
      std::size_t piece = std::min(text.size(), static_cast<std::size_t>(end() - upTo));
      if (piece != 0) std::memcpy(upTo, text.data(), piece);
      upTo += piece;
      text.remove_prefix(piece);
      if (text.empty()) return upTo;
      upTo = handOn(upTo);
    }
  }

 private:
  ListingOutput& output_;
  std::size_t size_;
  std::unique_ptr<char[]> data_;  // not cleared first: pages are touched only as used
  char* at_;
};

/// Writes a stretch of the listing into a buffer. Its position lives in the
/// writer, a local object, so that the compiler keeps it in a register; the
/// buffer learns of it when the writer ends.
class BlockWriter {
 public:
  explicit BlockWriter(ListingBuffer& buffer)
      : buffer_(buffer), at_(buffer.at()), end_(buffer.end()) {}
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;
  ~BlockWriter() { buffer_.advanceTo(at_); }

  void put(char c) {
    if (at_ == end_) at_ = buffer_.handOn(at_);
    *at_++ = c;
  }

  void put(std::string_view text) {
    if (text.size() > room()) {
      at_ = buffer_.putAcross(at_, text);
      return;
    }
    if (text.empty()) return;  // an empty view may hold no pointer, which memcpy must not get
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }

  /// Returns room for size bytes, at most the buffer's size, at the writing
  /// position, handing the buffer on first when they would not fit there;
  /// the caller writes every one of them.
  char* claim(std::size_t size) {
    assert(size <= buffer_.size());
    if (size > room()) at_ = buffer_.handOn(at_);
    char* claimed = at_;
    at_ += size;
    return claimed;
  }

  /// Writes a whole number in decimal.
  void putNumber(std::uint64_t value) {
    constexpr std::size_t kDigits = 20;  // of the largest 64-bit number
    if (room() < kDigits) at_ = buffer_.handOn(at_);
    at_ = std::to_chars(at_, end_, value).ptr;
  }

 private:
  std::size_t room() const { return static_cast<std::size_t>(end_ - at_); }

  ListingBuffer& buffer_;
  char* at_;
  char* end_;
};

}  // namespace pkzip
