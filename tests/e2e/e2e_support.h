#pragma once
// Runs the built kelvo as a user would: in a temporary directory, with real
// files, a stand-in archiver on PATH when a test wants one, and its output
// captured byte for byte.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kelvo::test {

/// How a run's standard output is connected.
/// How a run's standard output is connected; terminalBoth puts standard error
/// on the same terminal, where RunResult::out gets both.
enum class Output { pipe, terminal, terminalBoth, deviceFull, closed, closedPipe };

struct RunResult {
  std::string out;  ///< standard output's bytes
  std::string err;  ///< standard error's bytes
  int status = -1;  ///< exit status, or 128 + signal
};

/// A temporary directory with a work folder (the current directory of the
/// runs) and a bin folder that comes first on PATH.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& root() const { return root_; }
  std::string work() const { return root_ + "/work"; }
  std::string bin() const { return root_ + "/bin"; }

  /// Writes a file (a path relative to the work folder, or absolute), making
  /// the folders it lies in.
  void writeFile(const std::string& path, const std::string& bytes) const;
  /// Returns a file's bytes, relative to the work folder or absolute.
  std::string readFile(const std::string& path) const;
  bool exists(const std::string& path) const;
  /// Puts an executable "pkzip" shell script with this body on PATH.
  void standInArchiver(const std::string& body) const;
  /// Puts a stand-in that records its arguments (NUL-separated) in root/args
  /// and prints the listing file root/listing, if there is one.
  void recordingArchiver() const;
  /// Returns the arguments the recording stand-in was given, or nothing if it never ran.
  std::vector<std::string> recordedArguments() const;

  /// Makes later runs take this user's identity (a root test run can only
  /// meet a folder it may not write as someone else). A program that user
  /// cannot reach is run from a copy in the sandbox.
  void runAs(int uid) { uid_ = uid; }

  /// Makes later runs start with these of the standard streams (0, 1, 2)
  /// closed, as a caller's `<&-` leaves them.
  void closeAtStart(std::vector<int> descriptors) { closed_ = std::move(descriptors); }

  /// Runs kelvo (or another program) with the arguments in the work folder;
  /// an extra environment entry takes the place of the default one (PATH,
  /// TERM) of its name.
  RunResult run(const std::vector<std::string>& arguments, Output output = Output::pipe,
                const std::vector<std::string>& extraEnvironment = {},
                const std::string& program = "") const;

 private:
  std::string path(const std::string& relative) const;
  /// Returns the program's path, or that of a copy the user can run.
  std::string runnableBy(int uid, const std::string& program) const;
  std::string root_;
  int uid_ = -1;
  std::vector<int> closed_;
};

/// Tells whether the archiver's confinement is refused here: by the
/// emulator (qemu-user), or by a build that leaves it out (the sanitizers').
bool sandboxRefused();

/// Sends this process's standard error to a file while it lives.
class StandardErrorInFile {
 public:
  explicit StandardErrorInFile(const std::string& path);
  ~StandardErrorInFile();
  StandardErrorInFile(const StandardErrorInFile&) = delete;
  StandardErrorInFile& operator=(const StandardErrorInFile&) = delete;

 private:
  int saved_;
  int file_;
};

/// The four yes-or-no lines of a report, each No unless named.
struct Stored {
  bool label = false;
  bool subdirs = false;
  bool maximum = false;
  bool fileId = false;
};

/// Returns the report kelvo writes to redirected output for these values.
std::string expectedReport(const std::string& tail, const std::string& creator,
                           const std::string& size, Stored stored = {});

/// A locale that localedef makes at test time: its name, the source it is
/// made of and the charmap of its character set.
struct MadeLocale {
  const char* name;
  const char* source;
  const char* charmap;
};

/// Makes the locale in the folder, for runs given LOCPATH=folder; tells
/// whether the C library here reads the sample's first character in it as
/// that many bytes (a cross-built one may lack the set's converter).
bool makeLocale(const std::string& folder, const MadeLocale& locale, const std::string& sample,
                std::size_t characterBytes);

/// Tells whether the C library here reads the sample's first character as
/// that many bytes in the locale (an emulated system may lack it).
bool localeWorks(const char* name, const std::string& sample, std::size_t characterBytes);

/// The usage screen's exact bytes when redirected.
std::string expectedUsage();

/// The error screen's exact bytes when redirected.
inline const std::string kErrorScreen = "\r\nError: File Not Found or Disk Error\r\n";

}  // namespace kelvo::test
