#pragma once
// kelvo-batch's command line, read in the GNU style.
#include <optional>
#include <string>
#include <vector>

namespace kelvo::batch {

/// What the command line asks for.
struct BatchOptions {
  enum class Action { run, help, version };
  Action action = Action::run;
  unsigned jobs = 0;                     ///< workers; 0 for the processors the run may use
  std::optional<std::string> outputDir;  ///< where the reports go; beside each archive when unset
  bool json = false;                     ///< one JSON object a line on standard output
  bool nullSeparated = false;            ///< names on standard input end with NUL, not LF
  std::vector<std::string> archives;     ///< empty, or "-": the names come from standard input
};

/// Returns the options of the arguments after the program's name; throws
/// RunFailure on a word it does not know or an option without its value.
BatchOptions readBatchOptions(const std::vector<std::string>& arguments);

/// Tells whether the names are to be read from standard input.
bool namesFromInput(const BatchOptions& options);

/// Returns the archive names of a list read from standard input: one a line
/// (LF, a CR before it kept), or each ended by NUL; empty names are skipped.
std::vector<std::string> namesOfList(const std::string& list, bool nullSeparated);

}  // namespace kelvo::batch
