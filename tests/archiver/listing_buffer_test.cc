// The listing buffer: nothing written past its end, everything handed on in order.
#include "archiver/listing_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "doubles/memory.h"

namespace pkzip {
namespace {

using kelvo::test::MemoryOutput;

TEST(ListingBufferTest, WritesPastTheBuffersEndArriveWholeAndInOrder) {
  // Texts and numbers that straddle the end of the buffer, one text larger
  // than the whole buffer, and single bytes: every byte arrives once, in order.
  MemoryOutput output;
  ListingBuffer buffer(output, ListingBuffer::kSize);
  std::string expected;
  {
    BlockWriter out(buffer);
    std::string filler(ListingBuffer::kSize - 7, 'f');
    out.put(filler);
    out.putNumber(18446744073709551615u);
    out.put('!');
    // Sized through a volatile: g++ takes a size it can bound for one that a
    // memcpy, which only a text that fits reaches, could not fit, and warns.
    volatile std::size_t hugeSize = 3 * ListingBuffer::kSize + 5;
    std::string huge(hugeSize, 'h');
    out.put(huge);
    out.put(std::string_view());
    expected = filler + "18446744073709551615!" + huge;
  }
  {
    BlockWriter out(buffer);  // a later writer goes on where the last one ended
    for (int i = 0; i < 100; ++i) out.putNumber(static_cast<std::uint64_t>(i));
    for (int i = 0; i < 100; ++i) expected += std::to_string(i);
  }
  buffer.handOn(buffer.at());
  EXPECT_EQ(output.bytes.size(), expected.size());
  EXPECT_TRUE(output.bytes == expected);
}

TEST(ListingBufferTest, ClaimedPiecesNeverStraddleTheBuffersEnd) {
  // 20 bytes of room: two pieces of 7 fit, the third hands the buffer on first.
  MemoryOutput output;
  ListingBuffer buffer(output, ListingBuffer::kSize);
  std::string pad(ListingBuffer::kSize - 20, 'p');
  {
    BlockWriter out(buffer);
    out.put(pad);
    for (char c : {'a', 'b', 'c', 'd'}) std::memset(out.claim(7), c, 7);
  }
  EXPECT_TRUE(output.bytes == pad + "aaaaaaabbbbbbb");
  buffer.handOn(buffer.at());
  EXPECT_TRUE(output.bytes == pad + "aaaaaaabbbbbbbcccccccddddddd");
}

}  // namespace
}  // namespace pkzip
