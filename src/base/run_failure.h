#pragma once
// The one failure type, which carries every run-time failure to the one trap.
#include <stdexcept>
#include <string>

namespace kelvo {

/// The one failure type: anything that stops a run. Its text is a reason for
/// standard error only; the error screen is the same whatever failed.
class RunFailure : public std::runtime_error {
 public:
  explicit RunFailure(const std::string& reason) : std::runtime_error(reason) {}
  /// A failure the system reported: what was being done, and the system's words for why.
  RunFailure(const std::string& doing, const std::string& systemReason)
      : std::runtime_error(doing + ": " + systemReason), systemReason_(systemReason) {}

  /// Returns the failure of an archiver that ended with a status other than 0.
  static RunFailure archiverRefusal(const std::string& reason) {
    RunFailure failure(reason);
    failure.archiverRefused_ = true;
    return failure;
  }

  /// Returns the failure of a write whose reader has gone (a closed pipe):
  /// the run ends at once and says nothing, as cat does.
  static RunFailure readerGone(const std::string& reason) {
    RunFailure failure(reason);
    failure.readerGone_ = true;
    return failure;
  }

  /// Returns the system's words for why, where the system reported the failure.
  const std::string& systemReason() const { return systemReason_; }
  /// Tells whether the archiver refused the archive, rather than the run failing.
  bool archiverRefused() const { return archiverRefused_; }
  /// Tells whether the reader of what the run wrote has gone.
  bool readerGone() const { return readerGone_; }

 private:
  std::string systemReason_;
  bool archiverRefused_ = false;
  bool readerGone_ = false;
};

}  // namespace kelvo
