#include "archiver/name_pattern.h"

#include "base/text.h"

namespace pkzip {
namespace {

using kelvo::upperCased;

constexpr std::size_t kWordBits = 64;

}  // namespace

NamePattern::NamePattern(std::string_view pattern) {
  for (std::size_t start = 0;;) {
    std::size_t star = pattern.find('*', start);
    parts_.push_back(prepare(pattern.substr(start, star - start)));
    if (star == std::string_view::npos) break;
    starred_ = true;
    start = star + 1;
  }
}

NamePattern::Part NamePattern::prepare(std::string_view text) {
  Part part;
  part.text = kelvo::upperCasedText(text);
  part.wild = text.find('?') != std::string_view::npos;
  std::size_t size = part.text.size();
  if (!part.wild) {
    // failure[i]: the longest proper border of the first i + 1 characters.
    part.failure.assign(size, 0);
    for (std::size_t i = 1, border = 0; i < size; ++i) {
      while (border > 0 && part.text[i] != part.text[border]) border = part.failure[border - 1];
      if (part.text[i] == part.text[border]) ++border;
      part.failure[i] = border;
    }
    return part;
  }
  // Shift-And: bit i of a byte's mask is set where the part's character i takes that byte.
  std::size_t words = (size + kWordBits - 1) / kWordBits;
  part.masks.assign(256 * words, 0);
  for (std::size_t i = 0; i < size; ++i) {
    std::uint64_t bit = std::uint64_t{1} << (i % kWordBits);
    for (unsigned byte = 0; byte < 256; ++byte) {
      char c = upperCased(static_cast<char>(byte));
      if (part.text[i] == '?' || part.text[i] == c) part.masks[byte * words + i / kWordBits] |= bit;
    }
  }
  return part;
}

bool NamePattern::matchesAt(const Part& part, std::string_view name, std::size_t at) {
  if (at > name.size() || part.text.size() > name.size() - at) return false;
  for (std::size_t i = 0; i < part.text.size(); ++i)
    if (part.text[i] != '?' && part.text[i] != upperCased(name[at + i])) return false;
  return true;
}

std::size_t NamePattern::find(const Part& part, std::string_view name, std::size_t from) {
  if (part.text.empty()) return from;
  return part.wild ? findWild(part, name, from) : findLiteral(part, name, from);
}

std::size_t NamePattern::findLiteral(const Part& part, std::string_view name, std::size_t from) {
  const std::string& text = part.text;
  for (std::size_t at = from, matched = 0; at < name.size(); ++at) {
    char c = upperCased(name[at]);
    while (matched > 0 && c != text[matched]) matched = part.failure[matched - 1];
    if (c == text[matched]) ++matched;
    if (matched == text.size()) return at + 1 - matched;
  }
  return std::string_view::npos;
}

std::size_t NamePattern::findWild(const Part& part, std::string_view name, std::size_t from) {
  // Bit i of the state: the part's first i + 1 characters end at the byte just read.
  std::size_t size = part.text.size();
  std::size_t words = (size + kWordBits - 1) / kWordBits;
  std::uint64_t last = std::uint64_t{1} << ((size - 1) % kWordBits);
  std::vector<std::uint64_t> state(words, 0);
  for (std::size_t at = from; at < name.size(); ++at) {
    const std::uint64_t* mask = &part.masks[static_cast<unsigned char>(name[at]) * words];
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
  const Part& first = parts_.front();
  if (!starred_) return first.text.size() == name.size() && matchesAt(first, name, 0);
  // The first part is held at the start and the last at the end; each one
  // between takes its leftmost place, which leaves the most room to the rest.
  const Part& final = parts_.back();
  if (first.text.size() + final.text.size() > name.size() || !matchesAt(first, name, 0))
    return false;
  std::size_t end = name.size() - final.text.size();
  std::string_view middle = name.substr(0, end);
  std::size_t from = first.text.size();
  for (std::size_t i = 1; i + 1 < parts_.size(); ++i) {
    std::size_t at = find(parts_[i], middle, from);
    if (at == std::string_view::npos) return false;
    from = at + parts_[i].text.size();
  }
  return matchesAt(final, name, end);
}

}  // namespace pkzip
