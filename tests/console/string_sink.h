#pragma once
// A console sink that keeps what it is handed, for tests.
#include <string>
#include <string_view>

#include "console/console.h"

namespace kelvo::test {

/// Keeps what a console hands on; a colour set through the sink shows as "<c>".
class StringSink : public ConsoleSink {
 public:
  void put(std::string_view bytes) override { bytes_ += bytes; }
  void setColour(TextColour colour) override {
    bytes_ += "<" + std::to_string(static_cast<int>(colour)) + ">";
  }
  void putError(std::string_view bytes) override { errors_ += bytes; }
  std::string bytes_;
  std::string errors_;
};

}  // namespace kelvo::test
