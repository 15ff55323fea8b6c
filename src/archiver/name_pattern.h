#pragma once
// Entry patterns: "*" for any run of bytes, "?" for any one byte, letters
// compared without regard to case; matched in time linear in the name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pkzip {

class NamePattern {
 public:
  /// Prepares the pattern for matching many names.
  explicit NamePattern(std::string_view pattern);

  /// Tells whether the whole name matches the pattern.
  bool matches(std::string_view name) const;

 private:
  /// A run of the pattern between stars, ready to be searched for.
  struct Segment {
    std::string text;                  ///< upper-cased
    bool wild = false;                 ///< holds a "?"
    std::vector<std::size_t> failure;  ///< for a literal: the KMP table
    std::vector<std::uint64_t> masks;  ///< for a wild one: 256 bit masks of its positions
  };

  static Segment prepare(std::string_view text);
  /// Tells whether the segment matches the name at that position.
  static bool matchesAt(const Segment& segment, std::string_view name, std::size_t at);
  /// Returns where the segment first matches at or after from, or npos.
  static std::size_t find(const Segment& segment, std::string_view name, std::size_t from);
  static std::size_t findLiteral(const Segment& segment, std::string_view name, std::size_t from);
  static std::size_t findWild(const Segment& segment, std::string_view name, std::size_t from);

  std::vector<Segment> segments_;  // the runs between stars; one segment when there is no star
  bool starred_ = false;
};

}  // namespace pkzip
