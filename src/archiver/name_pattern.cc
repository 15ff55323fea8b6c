// Entry patterns (* and ?, letter case ignored), matched in time linear in the name.
#include "archiver/name_pattern.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace pkzip {
namespace {

using kelvo::upperCased;

constexpr std::size_t kWordBits = 64;

}  // namespace

NamePattern::NamePattern(std::string_view pattern) {
  for (std::size_t start = 0;;) {
    std::size_t star = pattern.find('*', start);
    segments_.push_back(prepare(pattern.substr(start, star - start)));
    if (star == std::string_view::npos) break;
    starred_ = true;
    start = star + 1;
  }
}

NamePattern::Segment NamePattern::prepare(std::string_view text) {
  Segment segment;
  segment.text = kelvo::upperCasedText(text);
  segment.wild = text.find('?') != std::string_view::npos;
  std::size_t size = segment.text.size();
  if (!segment.wild) {
    // failure[i]: the longest proper border of the first i + 1 characters.
    segment.failure.assign(size, 0);
    for (std::size_t i = 1, border = 0; i < size; ++i) {
      while (border > 0 && segment.text[i] != segment.text[border])
        border = segment.failure[border - 1];
      if (segment.text[i] == segment.text[border]) ++border;
      segment.failure[i] = border;
    }
    return segment;
  }
  // Shift-And: bit i of a byte's mask is set where the segment's character i takes that byte.
  std::size_t words = (size + kWordBits - 1) / kWordBits;
  segment.masks.assign(256 * words, 0);
  for (std::size_t i = 0; i < size; ++i) {
    std::uint64_t bit = std::uint64_t{1} << (i % kWordBits);
    for (unsigned byte = 0; byte < 256; ++byte) {
      char c = upperCased(static_cast<char>(byte));
      if (segment.text[i] == '?' || segment.text[i] == c)
        segment.masks[byte * words + i / kWordBits] |= bit;
    }
  }
  return segment;
}

bool NamePattern::matchesAt(const Segment& segment, std::string_view name, std::size_t at) {
  if (at > name.size() || segment.text.size() > name.size() - at) return false;
  for (std::size_t i = 0; i < segment.text.size(); ++i)
    if (segment.text[i] != '?' && segment.text[i] != upperCased(name[at + i])) return false;
  return true;
}

std::size_t NamePattern::find(const Segment& segment, std::string_view name, std::size_t from) {
  if (segment.text.empty()) return from;
  return segment.wild ? findWild(segment, name, from) : findLiteral(segment, name, from);
}

std::size_t NamePattern::findLiteral(const Segment& segment, std::string_view name,
                                     std::size_t from) {
  const std::string& text = segment.text;
  for (std::size_t at = from, matched = 0; at < name.size(); ++at) {
    char c = upperCased(name[at]);
    while (matched > 0 && c != text[matched]) matched = segment.failure[matched - 1];
    if (c == text[matched]) ++matched;
    if (matched == text.size()) return at + 1 - matched;
  }
  return std::string_view::npos;
}

std::size_t NamePattern::findWild(const Segment& segment, std::string_view name, std::size_t from) {
  // Bit i of the state: the segment's first i + 1 characters end at the byte just read.
  std::size_t size = segment.text.size();
  std::size_t words = (size + kWordBits - 1) / kWordBits;
  std::uint64_t last = std::uint64_t{1} << ((size - 1) % kWordBits);
  std::vector<std::uint64_t> state(words, 0);
  for (std::size_t at = from; at < name.size(); ++at) {
    const std::uint64_t* mask = &segment.masks[static_cast<unsigned char>(name[at]) * words];
    std::uint64_t carry = 1;
    for (std::size_t w = 0; w < words; ++w) {
      std::uint64_t shifted = state[w] << 1 | carry;
      carry = state[w] >> (kWordBits - 1);
      state[w] = shifted & mask[w];
    }
    if ((state[words - 1] & last) != 0) return at + 1 - size;
  }
  return std::string_view::npos;
}

bool NamePattern::matches(std::string_view name) const {
  const Segment& first = segments_.front();
  if (!starred_) return first.text.size() == name.size() && matchesAt(first, name, 0);
  // The first segment is held at the start and the last at the end; each one
  // between takes its leftmost place, which leaves the most room to the rest.
  const Segment& final = segments_.back();
  if (first.text.size() + final.text.size() > name.size() || !matchesAt(first, name, 0))
    return false;
  std::size_t end = name.size() - final.text.size();
  std::string_view middle = name.substr(0, end);
  std::size_t from = first.text.size();
  for (std::size_t i = 1; i + 1 < segments_.size(); ++i) {
    std::size_t at = find(segments_[i], middle, from);
    if (at == std::string_view::npos) return false;
    from = at + segments_[i].text.size();
  }
  return matchesAt(final, name, end);
}

}  // namespace pkzip
