// Where a buffer's CRs are: against a search a byte at a time.
#include "scan/carriage_returns.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvo {
namespace {

/// Returns where the first CR at or after from is, or the end, a byte at a time.
std::size_t plainNext(const std::string& data, std::size_t end, std::size_t from) {
  while (from < end && data[from] != '\r') ++from;
  return from;
}

// CRs on both sides of every block border, at the first and last byte, in
// runs and far apart, with data ends of every remainder; each position asked
// once in order and then again after a jump back.
TEST(CarriageReturnsTest, FindEveryCrInOrderAndAfterAJumpBack) {
  std::uint32_t seed = 2024;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int round = 0; round < 400; ++round) {
    std::size_t end = next() % 300;
    std::string data(end + CarriageReturns::kSlack, '\0');
    unsigned density = 1 + next() % 40;  // one byte in density is a CR
    for (std::size_t i = 0; i < end; ++i)
      data[i] = next() % density == 0 ? '\r' : static_cast<char>('a' + next() % 26);
    if (end > 0 && round % 3 == 0) data[end - 1] = '\r';
    CarriageReturns returns;
    returns.reset(data.data(), end);
    for (std::size_t from = 0; from <= end; ++from)
      ASSERT_EQ(returns.next(from), plainNext(data, end, from))
          << "round " << round << ", " << from;
    for (std::size_t from = end; from-- > 0;)
      ASSERT_EQ(returns.next(from), plainNext(data, end, from))
          << "round " << round << ", " << from;
  }
}

TEST(CarriageReturnsTest, NewDataForgetsTheOld) {
  std::string first(64 + CarriageReturns::kSlack, '\0');
  first[10] = '\r';
  std::string second(64 + CarriageReturns::kSlack, '\0');
  second[40] = '\r';
  CarriageReturns returns;
  returns.reset(first.data(), 64);
  EXPECT_EQ(returns.next(0), 10u);
  EXPECT_EQ(returns.next(11), 64u);
  returns.reset(second.data(), 64);
  EXPECT_EQ(returns.next(0), 40u);
  EXPECT_EQ(returns.next(41), 64u);
}

}  // namespace
}  // namespace kelvo
