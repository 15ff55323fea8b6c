// The rules of Windows that need no Windows to test: the raw tail, the colour attributes.
#include "platform/windows_rules.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvo::platform {

std::string_view textAfterProgramName(std::string_view commandLine) {
  std::size_t end;
  if (commandLine.starts_with('"')) {
    end = commandLine.find('"', 1);
    end = end == std::string_view::npos ? commandLine.size() : end + 1;
  } else {
    end = commandLine.find_first_of(" \t");
    if (end == std::string_view::npos) end = commandLine.size();
  }
  return commandLine.substr(end);
}

std::uint16_t consoleAttributeFor(int colour, std::uint16_t original) {
  if (colour == 7) return original;
  return static_cast<std::uint16_t>((original & 0xFFF0) | (colour & 0x0F));
}

}  // namespace kelvo::platform
