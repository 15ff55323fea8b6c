// An archive's outcome: its bytes between worker and batch, and its JSON line.
#include "batch/outcome.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::batch {
namespace {

/// Returns the length of the well-formed UTF-8 character at the start of the
/// text, and its code point; 0 when the first byte does not begin one.
std::size_t utf8Character(std::string_view text, std::uint32_t& codePoint) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  // A continuation byte (0x80 to 0xBF) can't lead a character, so it gets length 0, as ASCII does;
  // jsonString handles ASCII before it calls here.
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || text.size() < length) return 0;
  // Keeps the lead byte's payload bits: 0x1F for length 2, 0x0F for 3, 0x07 for 4. For C3 A9 that
  // leaves 3, and the loop makes 3 << 6 | 0x29 = 0xE9.
  codePoint = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    codePoint = codePoint << 6 | (byte(i) & 0x3Fu);
  }
  // Indexed by length: a smaller code point is an overlong form, such as C0 80, which decodes to 0
  // where two bytes must give at least 0x80.
  static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  if (codePoint < kSmallest[length] || codePoint > 0x10FFFF || surrogate) return 0;
  return length;
}

void putUnicodeEscape(std::string& out, unsigned value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

void putFrame(std::string& out, std::string_view payload) {
  out += std::to_string(payload.size());
  out += ':';
  out += payload;
}

FrameRead takeFrame(std::string& received, std::string& payload) {
  constexpr std::size_t kMostDigits = 10;
  std::size_t size = 0;  // checked against the bound at each digit, so it never wraps
  for (std::size_t i = 0; i < received.size(); ++i) {
    char c = received[i];
    // A ':' with no digit before it falls through to the digit test and is bad.
    if (c == ':' && i > 0) {
      // Compares what follows the ':' with the size before anything is changed, so a partial frame
      // stays in place and the next call parses it again from its first digit.
      if (received.size() - i - 1 < size) return FrameRead::partial;
      payload.assign(received, i + 1, size);
      received.erase(0, i + 1 + size);
      return FrameRead::whole;
    }
    // Index 10 may hold only the ':', so an eleventh digit is bad even when leading zeros keep the
    // size small.
    if (c < '0' || c > '9' || i == kMostDigits) return FrameRead::bad;
    size = size * 10 + static_cast<std::size_t>(c - '0');
    if (size > kMostFrameBytes) return FrameRead::bad;
  }
  return FrameRead::partial;
}

std::string encodeOutcome(const ArchiveOutcome& outcome) {
  // The layout is one digit for the kind, four flag digits, then five frames. A refusal with
  // reason "x" and nothing else set becomes 100001:x0:0:0:0: and decodeOutcome depends on this
  // same order.
  std::string out(1, static_cast<char>('0' + static_cast<int>(outcome.kind)));
  for (bool flag : {outcome.label, outcome.subdirs, outcome.maxCompression, outcome.fileId})
    out += flag ? '1' : '0';
  for (const std::string* field :
       {&outcome.reason, &outcome.createdBy, &outcome.size, &outcome.bytes, &outcome.file})
    putFrame(out, *field);
  return out;
}

std::optional<ArchiveOutcome> decodeOutcome(std::string_view bytes) {
  // Five bytes are the kind and the four flags. The range '0' to '2' matches the three enumerators
  // of Kind in their declared order, so a change there must be made here too.
  if (bytes.size() < 5 || bytes[0] < '0' || bytes[0] > '2') return std::nullopt;
  ArchiveOutcome outcome;
  outcome.kind = static_cast<ArchiveOutcome::Kind>(bytes[0] - '0');
  bool* flags[] = {&outcome.label, &outcome.subdirs, &outcome.maxCompression, &outcome.fileId};
  for (std::size_t i = 0; i < 4; ++i) *flags[i] = bytes[1 + i] == '1';
  std::string fields(bytes.substr(5));
  for (std::string* field :
       {&outcome.reason, &outcome.createdBy, &outcome.size, &outcome.bytes, &outcome.file})
    if (takeFrame(fields, *field) != FrameRead::whole) return std::nullopt;
  if (!fields.empty()) return std::nullopt;
  return outcome;
}

std::string jsonString(std::string_view bytes) {
  std::string out = "\"";
  while (!bytes.empty()) {
    auto c = static_cast<unsigned char>(bytes[0]);
    std::uint32_t codePoint = 0;
    // For a byte past ASCII, 0 means that no well-formed character starts here.
    std::size_t length = c < 0x80 ? 1 : utf8Character(bytes, codePoint);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      putUnicodeEscape(out, c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (length == 0) {
      putUnicodeEscape(out, 0xDC00 + c);
      length = 1;
    } else if (codePoint <= 0x9F) {
      putUnicodeEscape(out, codePoint);  // a C1 control
    } else {
      out.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
  }
  return out + '"';
}

std::string plainLine(std::string_view archive, const ArchiveOutcome& outcome, C1Controls c1) {
  std::string line = escapedText(archive, c1) + "\t" + std::string(nameOf(outcome.kind)) + "\t";
  // A refused or failed archive's line ends after three fields; a reported one has nine.
  if (outcome.kind != ArchiveOutcome::Kind::reported) return line + escapedText(outcome.reason, c1);
  auto flag = [](bool value) { return value ? "\tyes" : "\tno"; };
  return line + escapedText(outcome.createdBy, c1) + "\t" + outcome.size + flag(outcome.label) +
         flag(outcome.subdirs) + flag(outcome.maxCompression) + flag(outcome.fileId) + "\t" +
         (outcome.bytes.empty() ? "-" : outcome.bytes);
}

std::string_view nameOf(ArchiveOutcome::Kind kind) {
  switch (kind) {
    case ArchiveOutcome::Kind::reported:
      return "reported";
    case ArchiveOutcome::Kind::refused:
      return "refused";
    case ArchiveOutcome::Kind::failed:
      // Leaves the switch for the return below, so a value outside the enumerators is named failed
      // too.
      break;
  }
  return "failed";
}

std::string jsonLine(std::string_view archive, const ArchiveOutcome& outcome) {
  std::string line = "{\"archive\":" + jsonString(archive) + ",\"outcome\":\"" +
                     std::string(nameOf(outcome.kind)) + "\",\"reason\":";
  // Here the object closes after the reason; the facts appear only for a reported archive, whose
  // reason is null.
  if (outcome.kind != ArchiveOutcome::Kind::reported)
    return line + jsonString(outcome.reason) + "}";
  auto flag = [](bool value) { return value ? "true" : "false"; };
  line += "null,\"created_by\":" + jsonString(outcome.createdBy) +
          ",\"size\":" + jsonString(outcome.size) + ",\"label\":" + flag(outcome.label) +
          ",\"subdirs\":" + flag(outcome.subdirs) +
          ",\"max_compression\":" + flag(outcome.maxCompression) +
          ",\"file_id\":" + flag(outcome.fileId) + ",\"bytes\":";
  // Quoted, so that a reader which keeps numbers as doubles doesn't round a total past 2^53.
  line += outcome.bytes.empty() ? "null" : "\"" + outcome.bytes + "\"";
  return line + "}";
}

}  // namespace kelvo::batch
