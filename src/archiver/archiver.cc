// pkzip -vt ARCHIVE [PATTERN...]: a technical listing of a ZIP archive's
// entries, the archiver Kelvo falls back to when none is on PATH.
#include "archiver/archiver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "archiver/archive_file.h"
#include "archiver/central_directory.h"
#include "archiver/name_pattern.h"
#include "archiver/standard_output.h"
#include "archiver/technical_listing.h"
#include "base/version.h"
#include "listing/listing_contract.h"
#include "platform/locale.h"
#include "platform/platform.h"
#include "platform/sandbox.h"

namespace {

constexpr int kUsageStatus = 2;
constexpr int kFailureStatus = 1;

/// How the user's terminal writes C1 controls, for every message; read
/// before the sandbox, which leaves no locale file to read.
kelvo::C1Controls messageControls = kelvo::C1Controls::singleBytes;

/// Returns the name the program was started by, without its folder or a
/// Windows extension, its controls written as \xNN.
std::string programName(const std::string& argv0) {
  std::string name = argv0.empty() ? "pkzip" : argv0;
  name = name.substr(name.find_last_of("/\\") + 1);
  // Windows names the program with its extension; its messages do not.
  if (name.size() > 4 && kelvo::upperCasedText(name.substr(name.size() - 4)) == ".EXE")
    name.resize(name.size() - 4);
  return kelvo::escapedText(name, messageControls);
}

std::string usageLine(const std::string& program) {
  return "usage: " + program + " -vt ARCHIVE [ENTRY PATTERN...]\n";
}

int usage(const std::string& program) {
  std::fputs(usageLine(program).c_str(), stderr);
  return kUsageStatus;
}

/// Writes the help text on standard output; returns exit status 0.
int help(const std::string& program) {
  std::fputs((usageLine(program) +
              "Writes a technical listing of a ZIP archive's entries to standard output.\n"
              "  -vt        list the archive, or the entries that match the patterns\n"
              "  --help     this text, when it is the whole command line\n"
              "  --version  the version, when it is the whole command line\n")
                 .c_str(),
             stdout);
  return 0;
}

/// The name the archiver calls itself by in every message: the one it was started by.
std::string messageName = "pkzip";

/// Writes the program's name and the message on standard error, every control
/// in it written as \xNN.
void tell(const std::string& message) {
  std::fputs((messageName + ": " + kelvo::escapedText(message, messageControls) + "\n").c_str(),
             stderr);
}

/// Tells whether the last part of a path has an extension: a dot after its first character.
bool hasExtension(std::string_view path) {
  std::string_view last = path.substr(path.find_last_of("/\\") + 1);
  std::size_t dot = last.rfind('.');
  return dot != std::string_view::npos && dot != 0 && last != "..";
}

/// Returns the archive's path: the name given, or the name with ".zip" when
/// that is missing and the name has no extension.
std::string archivePath(const std::string& name) {
  bool missing =
      kelvo::platform::inspectPath(name).kind == kelvo::platform::PathFacts::Kind::missing;
  return missing && !hasExtension(name) ? name + ".zip" : name;
}

/// A pattern from the command line, and whether any entry matched it.
struct Wanted {
  std::string text;
  pkzip::NamePattern pattern;
  bool matched = false;
};

/// Tells whether an entry is one the patterns ask for, noting the patterns it
/// matches; no pattern asks for all.
bool wanted(std::string_view name, std::vector<Wanted>& patterns) {
  bool any = patterns.empty();
  for (Wanted& wanted : patterns) {
    if (!wanted.pattern.matches(name)) continue;
    wanted.matched = true;
    any = true;
  }
  return any;
}

/// The listing's output as a C stream, written through as each buffer fills.
class FileOutput : public pkzip::ListingOutput {
 public:
  explicit FileOutput(std::FILE* file) : file_(file) {}
  void write(std::string_view bytes) override {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
        std::fflush(file_) != 0)
      throw pkzip::ArchiveError(std::string("cannot write the listing: ") + std::strerror(errno));
  }

 private:
  std::FILE* file_;
};

/// Throws ArchiveError when standard output writes to the archive itself: the
/// listing would overwrite what it lists.
void refuseArchiveAsOutput(const std::string& path) {
  std::optional<kelvo::platform::FileIdentity> output = kelvo::platform::standardOutputIdentity();
  if (output && kelvo::platform::identityOfPath(path) == output)
    throw pkzip::ArchiveError(path +
                              ": is the file standard output writes to; it is left as it is");
}

/// Lists the archive's wanted entries; returns the exit status.
int listArchive(const std::string& path, std::vector<Wanted>& patterns) {
  // Closed, its descriptor would go to the archive, which would then be written.
  if (!kelvo::platform::standardOutputIsOpen())
    throw pkzip::ArchiveError("cannot write standard output: it is closed");
  pkzip::ArchiveFile file(path);
  refuseArchiveAsOutput(path);
  kelvo::C1Controls c1 =
      kelvo::platform::standardOutputIsTerminal() ? messageControls : kelvo::C1Controls::none;
  FileOutput output(pkzip::binaryStandardOutput());
  // From here on the archive's bytes are read: nothing but the open archive,
  // the output and standard error is within reach.
  kelvo::platform::keepOnlyTheFilesOf(file.handle());
  kelvo::platform::enterSandbox(file.handle());
  pkzip::CentralDirectory directory(file, path);
  pkzip::ListingWriter listing(output, c1, directory.summary().directorySize);
  listing.writeHeader(path, directory.summary());
  pkzip::Entry entry;
  while (directory.next(entry))
    if (wanted(entry.name, patterns)) listing.writeEntry(entry);
  listing.finish();
  for (const std::string& warning : directory.warnings()) tell(path + ": warning: " + warning);
  int status = 0;
  for (const Wanted& wanted : patterns) {
    if (wanted.matched) continue;
    tell(path + ": no entry matches " + wanted.text);
    status = kelvo::listing::kNoMatchStatus;
  }
  return status;
}

}  // namespace

namespace pkzip {

int runArchiver(const std::vector<std::string>& command) {
  messageControls = kelvo::platform::terminalC1Controls();
  std::vector<std::string> arguments(command.begin() + std::min<std::size_t>(command.size(), 1),
                                     command.end());
  std::string program = programName(command.empty() ? "" : command.front());
  messageName = program;
  if (arguments == std::vector<std::string>{"--help"}) return help(program);
  if (arguments == std::vector<std::string>{"--version"}) {
    std::printf("%s %s\n", program.c_str(), std::string(kelvo::kVersion).c_str());
    return 0;
  }
  if (arguments.size() < 2 || arguments[0] != kelvo::listing::kListOption) return usage(program);
  for (std::size_t i = 1; i < arguments.size(); ++i)
    if (arguments[i].starts_with('-')) return usage(program);
  std::vector<Wanted> patterns;
  for (std::size_t i = 2; i < arguments.size(); ++i)
    patterns.push_back({arguments[i], pkzip::NamePattern(arguments[i])});
  std::string path = archivePath(arguments[1]);
  try {
    return listArchive(path, patterns);
  } catch (const pkzip::ArchiveError& error) {
    tell(error.what());
    return kFailureStatus;
  }
}

}  // namespace pkzip
