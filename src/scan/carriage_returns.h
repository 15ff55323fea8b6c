#pragma once
// Where the CRs of a listing buffer are, the bytes that end its lines. With
// SSE2 sixteen bytes are compared at once and a block's CRs are kept as bits
// for the lines that follow; elsewhere (or built with KELVO_NO_VECTOR_CODE)
// memchr finds each one. Both give the same positions.
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(KELVO_NO_VECTOR_CODE)
#define KELVO_SSE2_RETURNS 1
#include <emmintrin.h>

#include <bit>
#endif

namespace kelvo {

/// Finds the CRs of a buffer in increasing order.
class CarriageReturns {
 public:
  /// Bytes past the data's end that must be readable and hold no CR.
  static constexpr std::size_t kSlack = 64;

  /// Starts on new data: its first end bytes, followed by kSlack bytes without a CR.
  void reset(const char* data, std::size_t end) {
    data_ = data;
    end_ = end;
#if KELVO_SSE2_RETURNS
    block_ = kNoBlock;
#endif
  }

  /// Returns where the first CR at or after from is, or the data's end.
  std::size_t next(std::size_t from) {
#if KELVO_SSE2_RETURNS
    std::size_t block = from & ~(kBlock - 1);
    if (block != block_) {
      block_ = block;
      returns_ = returnsInBlock(block);
    }
    std::uint64_t ahead = returns_ & (~std::uint64_t{0} << (from & (kBlock - 1)));
    while (ahead == 0) {
      if (block_ + kBlock >= end_) return end_;
      block_ += kBlock;
      ahead = returns_ = returnsInBlock(block_);
    }
    return block_ + static_cast<std::size_t>(std::countr_zero(ahead));  // the slack holds no CR
#else
    const void* found = std::memchr(data_ + from, '\r', end_ - from);
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - data_) : end_;
#endif
  }

 private:
#if KELVO_SSE2_RETURNS
  static constexpr std::size_t kBlock = 64;
  static constexpr std::size_t kNoBlock = ~std::size_t{0};

  /// Returns a bit for each byte of the block at `at`, bit i for byte i, set for a CR.
  std::uint64_t returnsInBlock(std::size_t at) const {
    const __m128i cr = _mm_set1_epi8('\r');
    std::uint64_t bits = 0;
    for (std::size_t part = 0; part < kBlock; part += 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data_ + at + part));
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)));
      bits |= static_cast<std::uint64_t>(mask) << part;
    }
    return bits;
  }

  std::size_t block_ = kNoBlock;
  std::uint64_t returns_ = 0;  // the CRs of the block at block_
#endif
  const char* data_ = nullptr;
  std::size_t end_ = 0;
};

}  // namespace kelvo
