// The report folder's system calls on POSIX: each from a folder held open,
// never by a path looked up again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/run_failure.h"
#include "batch/report_folder.h"

namespace kelvo::batch {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

RunFailure failureOf(const std::string& doing) {
  return RunFailure(doing, std::strerror(errno));
}

int fd(const platform::File& file) {
  return static_cast<int>(file.handle());
}

/// Returns the path of a name under a folder, as a user would write it.
std::string under(const std::string& folder, std::string_view name) {
  return folder.ends_with('/') ? folder + std::string(name) : folder + "/" + std::string(name);
}

/// Returns the parts of a path, leaving out the "" and "." ones, which name the folder they are in.
std::vector<std::string> partsOf(std::string_view path) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t stop = path.find('/', at);
    if (stop == std::string_view::npos) stop = path.size();
    std::string_view part = path.substr(at, stop - at);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    at = stop + 1;
  }
  return parts;
}

/// Tells whether a name names a file in a folder rather than the folder or the one above it.
bool isAName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

/// Returns what stands at a name in a folder, a link itself rather than what
/// it leads to; nothing when nothing does; throws RunFailure.
std::optional<struct stat> lookAt(int folder, const std::string& name, const std::string& shown) {
  struct stat info;
  if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return info;
  if (errno == ENOENT) return std::nullopt;
  throw failureOf("cannot look at " + shown);
}

/// Returns the folders on the way to a report and its name; throws RunFailure
/// when the path leads out of the folder it is under or names no file.
std::pair<std::vector<std::string>, std::string> placeOf(std::string_view relativePath,
                                                         const std::string& shown) {
  std::size_t slash = relativePath.find_last_of('/');
  std::string_view folderPath =
      slash == std::string_view::npos ? std::string_view() : relativePath.substr(0, slash);
  std::string name(relativePath.substr(slash == std::string_view::npos ? 0 : slash + 1));
  std::vector<std::string> folders = partsOf(folderPath);
  bool outside = relativePath.starts_with('/') || !isAName(name) ||
                 std::find(folders.begin(), folders.end(), "..") != folders.end();
  if (outside) throw RunFailure(shown + ": not a path of a file inside the output folder");
  return {folders, name};
}

platform::FileIdentity identityIn(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

/// Returns why the folder of that name could not be opened: a link,
/// something other than a folder, or the system's reason.
RunFailure refusalOfFolder(int parent, const std::string& name, const std::string& shown) {
  int reason = errno;
  struct stat info;
  if (fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(info.st_mode)) return RunFailure(shown + ": is a symbolic link");
    if (!S_ISDIR(info.st_mode)) return RunFailure(shown + ": not a folder");
  }
  errno = reason;
  return failureOf("cannot open " + shown);
}

/// Returns the path of the folder a path lies in, or "" for a path of one part.
std::string folderAbove(const std::string& path) {
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "";
  std::size_t slash = path.find_last_of('/', end);
  if (slash == std::string::npos) return "";
  std::size_t above = path.find_last_not_of('/', slash);
  return above == std::string::npos ? "/" : path.substr(0, above + 1);
}

/// Opens the folder at the path the user gave, its links followed as in any
/// path given, making it (mode 0777 less the umask) and those above it where
/// missing. The path is opened whole, as the user's shell would take it, not
/// part by part from the root. Throws RunFailure.
platform::File openOrMakeFolderAt(const std::string& path) {
  int folder = open(path.c_str(), kFolderFlags);
  if (folder < 0 && errno == ENOENT) {
    std::string above = folderAbove(path);
    if (!above.empty()) openOrMakeFolderAt(above);
    // Another may make it meanwhile: then it is opened as it stands.
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) throw failureOf("cannot make " + path);
    folder = open(path.c_str(), kFolderFlags);
  }
  if (folder >= 0) return platform::File(folder);
  int reason = errno;
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
    throw RunFailure(path + ": not a folder");
  errno = reason;
  throw failureOf("cannot open " + path);
}

/// Opens the folder of that name in the parent, making it (mode 0777 less
/// the umask) where missing; refuses a link at the name. Throws RunFailure.
platform::File openOrMakeFolder(int parent, const std::string& name, const std::string& shown) {
  constexpr int flags = kFolderFlags | O_NOFOLLOW;
  int folder = openat(parent, name.c_str(), flags);
  if (folder < 0 && errno == ENOENT) {
    // Another may make it meanwhile: then it is opened as it stands.
    if (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
      throw failureOf("cannot make " + shown);
    folder = openat(parent, name.c_str(), flags);
  }
  if (folder < 0) throw refusalOfFolder(parent, name, shown);
  return platform::File(folder);
}

/// Returns letters drawn from the generator.
std::string randomLetters(std::mt19937_64& source, std::size_t count) {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string letters;
  for (std::size_t i = 0; i < count; ++i) letters += kLetters[pick(source)];
  return letters;
}

/// Returns a generator seeded from the system's source of randomness; throws RunFailure.
std::mt19937_64 seededGenerator() {
  try {
    std::random_device source;
    std::seed_seq seed{source(), source(), source(), source()};
    return std::mt19937_64(seed);
  } catch (const std::exception& failure) {
    throw RunFailure("cannot draw a random name", failure.what());
  }
}

/// A file made under a fresh name in a folder, removed again unless it was kept.
class Temporary {
 public:
  /// Makes the file (mode 0666 less the umask) under a name no file has, so
  /// that nothing planted (a FIFO, a link, a device) can stand in for it;
  /// throws RunFailure naming the report it is for.
  Temporary(int folder, std::mt19937_64& names, const std::string& shown) : folder_(folder) {
    constexpr int kAttempts = 100;  // a name taken again and again is a folder flooded on purpose
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      std::string name = ".kelvo-batch-" + randomLetters(names, 8);
      int file =
          openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (file >= 0) {
        file_ = file;
        name_ = name;
        return;
      }
      if (errno != EEXIST) throw failureOf("cannot write " + shown);
    }
    throw RunFailure("cannot write " + shown + ": no temporary name beside it was free");
  }
  ~Temporary() {
    if (file_ >= 0) close(file_);
    if (!name_.empty()) unlinkat(folder_, name_.c_str(), 0);
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  /// Writes every byte and closes the file; throws RunFailure naming the report.
  void writeWhole(std::string_view bytes, const std::string& shown) {
    while (!bytes.empty()) {
      ssize_t written = write(file_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) throw failureOf("cannot write " + shown);
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    int closed = close(file_);
    file_ = -1;  // closed even when close reports an error
    if (closed != 0 && errno != EINTR) throw failureOf("cannot write " + shown);
  }

  /// Renames the file to the name in the same folder; throws RunFailure naming the report.
  void renameTo(const std::string& name, const std::string& shown) {
    if (renameat(folder_, name_.c_str(), folder_, name.c_str()) != 0)
      throw failureOf("cannot write " + shown);
    name_.clear();
  }

 private:
  int folder_;
  std::string name_;  // "" once renamed
  int file_ = -1;     // until closed
};

/// Returns what stands at a report's name, a link itself; refuses a folder
/// and an archive of the batch. Throws RunFailure.
std::optional<struct stat> wayFor(int folder, const std::string& name, const std::string& shown,
                                  const ReportFolder::ArchiveTest& isAnArchiveGiven) {
  std::optional<struct stat> standing = lookAt(folder, name, shown);
  if (!standing) return standing;
  if (isAnArchiveGiven(identityIn(*standing)))
    throw RunFailure(shown + ": is one of the archives; it is left as it is");
  if (S_ISDIR(standing->st_mode)) throw RunFailure(shown + ": is a folder");
  return standing;
}

/// Tells whether a file may be an earlier batch's report of that size: a
/// plain file of the batch's user with no other name, since a hard link's
/// other names, like a stranger's file, are another's to change.
bool mayBeAReport(const struct stat& info, std::size_t size) {
  return S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == geteuid() &&
         info.st_size >= 0 && static_cast<std::uint64_t>(info.st_size) == size;
}

/// Tells whether the file looked at, at the name, is already the report,
/// byte for byte; a file that cannot be opened or read whole is not. Opens
/// no link and, should a FIFO have taken the name since, never blocks on it.
bool holdsAlready(int folder, const std::string& name, const struct stat& looked,
                  std::string_view bytes) {
  if (!mayBeAReport(looked, bytes.size())) return false;
  platform::File file(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat opened;
  if (!file.isOpen() || fstat(fd(file), &opened) != 0) return false;
  if (identityIn(opened) != identityIn(looked) || !mayBeAReport(opened, bytes.size())) return false;
  constexpr std::size_t kChunk = std::size_t{64} * 1024;  // a large report is not read in whole
  std::string chunk(std::min(bytes.size(), kChunk), '\0');
  for (std::size_t at = 0; at < bytes.size(); at += chunk.size()) {
    std::size_t size = std::min(chunk.size(), bytes.size() - at);
    if (!file.readAt(at, chunk.data(), size) ||
        bytes.substr(at, size) != std::string_view(chunk.data(), size))
      return false;
  }
  return true;
}

/// Removes the stale report of that name, where it is a plain file or a link
/// and no archive of the batch; leaves anything else as it is. Throws RunFailure.
void removeStale(int folder, const std::string& name, const std::string& shown,
                 const ReportFolder::ArchiveTest& isAnArchiveGiven) {
  std::optional<struct stat> standing = lookAt(folder, name, shown);
  if (!standing || !(S_ISREG(standing->st_mode) || S_ISLNK(standing->st_mode))) return;
  if (isAnArchiveGiven(identityIn(*standing))) return;
  if (unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT)
    throw failureOf("cannot remove " + shown);
}

}  // namespace

ReportFolder::ReportFolder(const std::string& path)
    : path_(path), folder_(openOrMakeFolderAt(path)), names_(seededGenerator()) {}

void ReportFolder::place(std::string_view relativePath, std::string_view bytes,
                         std::string_view staleName, const ArchiveTest& isAnArchiveGiven) const {
  std::string shown = under(path_, relativePath);
  auto [folders, name] = placeOf(relativePath, shown);
  if (!staleName.empty() && (!isAName(staleName) || staleName == name))
    throw RunFailure(shown + ": the stale report's name is not a name beside it");

  platform::File held;
  int folder = fd(folder_);
  std::string shownFolder = path_;
  for (const std::string& part : folders) {
    shownFolder = under(shownFolder, part);
    held = openOrMakeFolder(folder, part, shownFolder);
    folder = fd(held);
  }
  std::optional<struct stat> standing = wayFor(folder, name, shown, isAnArchiveGiven);
  if (!standing || !holdsAlready(folder, name, *standing, bytes)) {
    Temporary temporary(folder, names_, shown);
    temporary.writeWhole(bytes, shown);
    // One rename over whatever stands at the name, so that it never stands
    // for no report. Over an old file, ext4 starts writing the new one out
    // at once (auto_da_alloc), so that a crash leaves no empty report in its
    // place: a batch of small archives whose reports all changed takes 1.1
    // times as long as when the old went first. An unchanged one is never
    // written.
    temporary.renameTo(name, shown);
  }
  if (!staleName.empty())
    removeStale(folder, std::string(staleName), under(shownFolder, staleName), isAnArchiveGiven);
}

}  // namespace kelvo::batch
