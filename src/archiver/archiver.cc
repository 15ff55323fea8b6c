// pkzip -vt ARCHIVE [PATTERN...]: a technical listing of a ZIP archive's
// entries, the archiver Kelvo falls back to when none is on PATH.
#include "archiver/archiver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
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

/// How the archiver speaks on standard error: by the name it was started by,
/// every control written as \xNN as the user's terminal needs (read before
/// the sandbox, which leaves no locale file to read).
struct Messages {
  std::string name;
  kelvo::C1Controls controls;

  /// Writes the name and the message on standard error.
  void tell(const std::string& message) const {
    std::fputs((name + ": " + kelvo::escapedText(message, controls) + "\n").c_str(), stderr);
  }
};

/// Returns the name the program was started by, without its folder or a
/// Windows extension, its controls written as \xNN.
std::string programName(const std::string& argv0, kelvo::C1Controls controls) {
  std::string name = argv0.empty() ? std::string(kelvo::listing::kArchiverName) : argv0;
  name = name.substr(name.find_last_of("/\\") + 1);
  // Windows names the program with its extension; its messages do not.
  if (name.size() > 4 && kelvo::upperCasedText(name.substr(name.size() - 4)) == ".EXE")
    name.resize(name.size() - 4);
  return kelvo::escapedText(name, controls);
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

/// Returns the archive's path, relative to the folder held (the current one
/// when none is given): the name given, or the name with the tried extension
/// when that is missing and the name has none.
std::string archivePath(const std::string& name, const kelvo::platform::File* folder) {
  namespace listing = kelvo::listing;
  bool missing =
      kelvo::platform::inspectPath(name, folder).kind == kelvo::platform::PathFacts::Kind::missing;
  return missing && !listing::hasExtension(name) ? listing::withTriedExtension(name) : name;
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

/// Throws ArchiveError when the listing's output is the archive itself: the
/// listing would overwrite what it lists.
void refuseArchiveAsOutput(const std::string& path,
                           std::optional<kelvo::platform::FileIdentity> output,
                           std::optional<kelvo::platform::FileIdentity> archive) {
  if (output && archive == output)
    throw pkzip::ArchiveError(path +
                              ": is the file standard output writes to; it is left as it is");
}

/// Lists the wanted entries of the archive, in a process confined already;
/// returns the exit status.
int listEntries(pkzip::ArchiveFile& file, const std::string& path, std::vector<Wanted>& patterns,
                const Messages& messages, kelvo::C1Controls c1) {
  FileOutput output(pkzip::binaryStandardOutput());
  pkzip::CentralDirectory directory(file, path);
  pkzip::ListingWriter listing(output, c1, directory.summary().directorySize);
  listing.writeHeader(path, directory.summary());
  pkzip::Entry entry;
  while (directory.next(entry))
    if (wanted(entry.name, patterns)) listing.writeEntry(entry);
  listing.finish();
  for (const std::string& warning : directory.warnings())
    messages.tell(path + ": warning: " + warning);
  int status = 0;
  for (const Wanted& wanted : patterns) {
    if (wanted.matched) continue;
    messages.tell(path + ": no entry matches " + wanted.text);
    status = kelvo::listing::kNoMatchStatus;
  }
  return status;
}

/// Lists the archive's wanted entries; returns the exit status.
int listArchive(const std::string& path, std::vector<Wanted>& patterns, const Messages& messages) {
  // Closed, its descriptor would go to the archive, which would then be written.
  if (!kelvo::platform::standardOutputIsOpen())
    throw pkzip::ArchiveError("cannot write standard output: it is closed");
  pkzip::ArchiveFile file(path);
  refuseArchiveAsOutput(path, kelvo::platform::standardOutputIdentity(),
                        kelvo::platform::identityOfPath(path));
  kelvo::C1Controls c1 =
      kelvo::platform::standardOutputIsTerminal() ? messages.controls : kelvo::C1Controls::none;
  // From here on the archive's bytes are read: nothing but the open archive,
  // the output and standard error is within reach.
  kelvo::platform::keepOnlyTheFilesOf(file.handle());
  kelvo::platform::enterSandbox(file.handle());
  return listEntries(file, path, patterns, messages, c1);
}

/// Returns the words after the program's name.
std::vector<std::string> argumentsOf(const std::vector<std::string>& command) {
  return {command.begin() + std::min<std::size_t>(command.size(), 1), command.end()};
}

/// Returns how a run of the command speaks on standard error.
Messages messagesOf(const std::vector<std::string>& command) {
  kelvo::C1Controls controls = kelvo::platform::terminalC1Controls();
  return {programName(command.empty() ? "" : command.front(), controls), controls};
}

/// Tells whether the words ask for a listing: -vt, the archive and patterns, none an option.
bool asksForListing(const std::vector<std::string>& arguments) {
  namespace listing = kelvo::listing;
  if (arguments.size() <= listing::kArchiveWord || arguments[0] != listing::kListOption)
    return false;
  return std::none_of(arguments.begin() + listing::kArchiveWord, arguments.end(),
                      [](const std::string& word) { return word.starts_with('-'); });
}

/// Returns the patterns of a listing's words, as given.
std::vector<std::string> patternTextsOf(const std::vector<std::string>& arguments) {
  return {arguments.begin() + kelvo::listing::kArchiveWord + 1, arguments.end()};
}

/// Returns the patterns, none matched yet.
std::vector<Wanted> wantedOf(const std::vector<std::string>& texts) {
  std::vector<Wanted> patterns;
  for (const std::string& text : texts) patterns.push_back({text, pkzip::NamePattern(text)});
  return patterns;
}

}  // namespace

namespace pkzip {

int runArchiver(const std::vector<std::string>& command) {
  std::vector<std::string> arguments = argumentsOf(command);
  Messages messages = messagesOf(command);
  const std::string& program = messages.name;
  if (arguments == std::vector<std::string>{"--help"}) return help(program);
  if (arguments == std::vector<std::string>{"--version"}) {
    std::printf("%s %s\n", program.c_str(), std::string(kelvo::kVersion).c_str());
    return 0;
  }
  if (!asksForListing(arguments)) return usage(program);
  std::vector<Wanted> patterns = wantedOf(patternTextsOf(arguments));
  std::string path = archivePath(arguments[kelvo::listing::kArchiveWord], nullptr);
  try {
    return listArchive(path, patterns, messages);
  } catch (const pkzip::ArchiveError& error) {
    messages.tell(error.what());
    return kFailureStatus;
  }
}

std::optional<OpenStep> openForListing(const std::vector<std::string>& command,
                                       const kelvo::platform::File& folder,
                                       const kelvo::platform::File& output) {
  std::vector<std::string> arguments = argumentsOf(command);
  if (!asksForListing(arguments)) return std::nullopt;
  Messages messages = messagesOf(command);
  std::string path = archivePath(arguments[kelvo::listing::kArchiveWord], &folder);
  OpenStep step;
  try {
    ArchiveFile file(path, &folder);
    refuseArchiveAsOutput(path, kelvo::platform::identityOf(output),
                          kelvo::platform::identityOf(file.file()));
    std::uint64_t size = file.size();
    step.archive = OpenedArchive{
        messages.name, messages.controls, path, patternTextsOf(arguments), file.release(), size};
  } catch (const ArchiveError& error) {
    messages.tell(error.what());
    step.status = kFailureStatus;
  }
  return step;
}

int listOpened(OpenedArchive& archive) {
  Messages messages{archive.program, archive.controls};
  std::vector<Wanted> patterns = wantedOf(archive.patterns);
  try {
    ArchiveFile file(std::move(archive.file), archive.size, archive.path);
    // A listing file is no terminal: its C1 bytes stay as they are.
    return listEntries(file, archive.path, patterns, messages, kelvo::C1Controls::none);
  } catch (const ArchiveError& error) {
    messages.tell(error.what());
    return kFailureStatus;
  }
}

}  // namespace pkzip
