#pragma once
// The two Windows rules Kelvo's console and command line follow, kept apart
// from the system calls so that every build can test them.
#include <cstdint>
#include <string_view>

namespace kelvo::platform {

/// Returns the text after the program's name in a raw Windows command line:
/// the name runs to the closing quote when it begins with one, else to the
/// first blank or tab.
std::string_view textAfterProgramName(std::string_view commandLine);

/// Returns the console attribute for a PC colour (0-15): the PC palette's bits
/// (blue, green, red, intensity) are the console's own, the background stays,
/// and colour 7 gives the attribute the run began with back.
std::uint16_t consoleAttributeFor(int colour, std::uint16_t original);

}  // namespace kelvo::platform
