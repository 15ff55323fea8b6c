// Kelvo's entry: the console on standard output, then the driver's run.
#include <string_view>

#include "base/run_failure.h"
#include "console/console.h"
#include "driver/driver.h"
#include "platform/locale.h"
#include "platform/platform.h"

namespace {

/// Hands the console's bytes to standard output, or fails for good once stdout was found closed.
class StandardOutputSink : public kelvo::ConsoleSink {
 public:
  explicit StandardOutputSink(bool open) : open_(open) {}
  void put(std::string_view bytes) override {
    if (bytes.empty()) return;
    if (!open_) throw kelvo::RunFailure("cannot write standard output: it is closed");
    kelvo::platform::writeStandardOutput(bytes);
  }
  void setColour(kelvo::TextColour colour) override {
    kelvo::platform::setConsoleColour(static_cast<int>(colour));
  }
  void putError(std::string_view bytes) override { kelvo::platform::writeStandardError(bytes); }

 private:
  bool open_;
};

}  // namespace

int main(int argc, char** argv) {
  bool outputOpen = kelvo::platform::guardStandardStreams();
  StandardOutputSink sink(outputOpen);
  bool terminal = outputOpen && kelvo::platform::standardOutputIsTerminal();
  kelvo::Console console(
      kelvo::chooseConsoleMode(terminal, kelvo::platform::standardOutputTakesAttributes(),
                               kelvo::platform::environmentValue("NO_COLOR"),
                               kelvo::platform::environmentValue("TERM")),
      sink, kelvo::platform::terminalC1Controls());
  return kelvo::runKelvo(kelvo::platform::commandWords(argc, argv), console);
}
