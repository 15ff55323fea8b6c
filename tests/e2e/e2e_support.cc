// Running the built programs in temporary folders, and the reports they must write.
#include "e2e/e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Each Sandbox owns a fresh temporary tree, and its run method starts a real program there and
// returns the bytes and status that come back. Arguments, environment and pipes are prepared
// before the fork; the child then rewires its streams, takes on another identity if one was set,
// and execs. The parent reads both streams to their ends before it waits for the child. The
// remaining functions build the exact texts that tests compare with, and find out which locales
// work on this system.
extern char** environ;

namespace kelvo::test {
namespace fs = std::filesystem;

Sandbox::Sandbox() {
  // Under TMPDIR, as every file a test writes.
  std::string pattern = (fs::temp_directory_path() / "kelvo-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  fs::create_directory(work());
  fs::create_directory(bin());
}

Sandbox::~Sandbox() {
  std::error_code ignored;
  // A folder left without its owner's rights could not be emptied, so they are added back first.
  // Both calls take an error code because a destructor must not throw.
  fs::permissions(work(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root_, ignored);
}

// Absolute paths pass through unchanged, which lets the archiver helpers reach bin and root with
// the same read and write methods.
std::string Sandbox::path(const std::string& relative) const {
  return relative.starts_with('/') ? relative : work() + "/" + relative;
}

void Sandbox::writeFile(const std::string& name, const std::string& bytes) const {
  std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
  std::ofstream file(path(name), std::ios::binary);
  file << bytes;
}

// A file that cannot be opened reads as an empty string; use exists to tell a missing file from an
// empty one.
std::string Sandbox::readFile(const std::string& name) const {
  std::ifstream file(path(name), std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

bool Sandbox::exists(const std::string& name) const {
  struct stat info;
  // lstat does not follow links, so a dangling symbolic link still counts as existing.
  return lstat(path(name).c_str(), &info) == 0;
}

// saved_ is declared before file_ and so is initialised first; both must be set before the body
// redirects descriptor 2.
StandardErrorInFile::StandardErrorInFile(const std::string& path)
    : saved_(dup(STDERR_FILENO)), file_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)) {
  dup2(file_, STDERR_FILENO);
}

StandardErrorInFile::~StandardErrorInFile() {
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  close(file_);
}

void Sandbox::standInArchiver(const std::string& body) const {
  std::string script = bin() + "/pkzip";
  writeFile(script, "#!/bin/sh\n" + body + "\n");
  // The stream creates the file without execute permission, so it is added once the script is
  // written and closed.
  chmod(script.c_str(), 0755);
}

void Sandbox::recordingArchiver() const {
  // The closing exit 0 matters: without a listing the test before it fails, and the script would
  // end with status 1. Each run overwrites args, so the last run's arguments remain.
  standInArchiver("for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + root_ + "/args'\n[ -f '" +
                  root_ + "/listing' ] && cat '" + root_ + "/listing'\nexit 0");
}

std::vector<std::string> Sandbox::recordedArguments() const {
  std::vector<std::string> arguments;
  if (!exists(root_ + "/args")) return arguments;
  std::string bytes = readFile(root_ + "/args");
  std::size_t start = 0;
  // Every argument ends in a NUL, so "a\0\0b\0" yields "a", an empty argument and "b".
  for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
    arguments.push_back(bytes.substr(start, end - start));
  return arguments;
}

namespace {

/// Reads both pipes to their ends; returns what each carried.
void drain(int outFd, int errFd, std::string& out, std::string& err) {
  // Both descriptors are polled together, since a child blocked on one full pipe would never
  // finish the other. poll skips negative descriptors, so -1 stands for a stream that is not
  // captured.
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = (outFd >= 0) + (errFd >= 0);
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        // A pipe ends with a read of 0, but a terminal's master side fails with EIO once the
        // child's side is closed; both count as the end.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

/// Tells whether that user may run the program: a tree cloned into a
/// folder only its owner can enter (root's home) holds programs no other
/// user reaches.
bool userCanRun(int uid, const std::string& program) {
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // The check runs in a child because the change of identity cannot be undone. The group goes
    // first, as the right to change it is lost with the user.
    bool can = setgid(static_cast<gid_t>(uid)) == 0 && setuid(static_cast<uid_t>(uid)) == 0 &&
               access(program.c_str(), X_OK) == 0;
    _exit(can ? 0 : 1);
  }
  int status;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string Sandbox::runnableBy(int uid, const std::string& program) const {
  if (userCanRun(uid, program)) return program;
  fs::path copy = fs::path(root_) / "programs" / fs::path(program).filename();
  fs::create_directories(copy.parent_path());
  // Permissions are set explicitly so that the umask cannot take them away from the other user.
  fs::permissions(copy.parent_path(), fs::perms(0755));
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms(0755));
  return copy.string();
}

RunResult Sandbox::run(const std::vector<std::string>& arguments, Output output,
                       const std::vector<std::string>& extraEnvironment,
                       const std::string& program) const {
  std::string binary = program.empty() ? KELVO_BINARY : program;
  if (uid_ >= 0) binary = runnableBy(uid_, binary);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (text.starts_with("PATH=") || text.starts_with("NO_COLOR=") || text.starts_with("TERM="))
      continue;
    environment.emplace_back(text);
  }
  // An extra entry takes the place of the default of its name: each name
  // comes once, since an emulator (qemu-user) keeps the last of two where
  // the C library reads the first.
  auto given = [&extraEnvironment](std::string_view name) {
    // Names are passed with their equals sign, so "TERM=" does not match an entry such as
    // "TERMINFO=/x".
    return std::any_of(extraEnvironment.begin(), extraEnvironment.end(),
                       [name](const std::string& entry) { return entry.starts_with(name); });
  };
  environment.insert(environment.begin(), extraEnvironment.begin(), extraEnvironment.end());
  if (!given("PATH=")) environment.push_back("PATH=" + bin() + ":/usr/bin:/bin");
  if (!given("TERM=")) environment.push_back("TERM=xterm");

  // Built before the fork: a child of a threaded test should only exec.
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  // These pointers refer to the strings' own storage, so binary, arguments and environment must
  // stay unchanged until the exec.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  std::string folder = work();

  int outPipe[2] = {-1, -1};
  int errPipe[2];
  // Close-on-exec, so that runs started at once from other threads hold no copy.
  if (pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int terminal = -1;
  bool piped = output == Output::pipe || output == Output::closedPipe;
  if (piped && pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (output == Output::closedPipe) {  // no reader at all: every write meets a closed pipe
    close(outPipe[0]);
    // drain ignores -1, so the closed end is neither read nor closed again.
    outPipe[0] = -1;
  }
  pid_t child;
  bool terminalOut = output == Output::terminal || output == Output::terminalBoth;
  if (terminalOut) {
    winsize size{25, 80, 0, 0};
    child = forkpty(&terminal, nullptr, nullptr, &size);
  } else {
    child = fork();
  }
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // dup2 clears close-on-exec on the new descriptor, so the stream survives the exec while the
    // original pipe end does not.
    if (output != Output::terminalBoth) dup2(errPipe[1], 2);
    if (piped) dup2(outPipe[1], 1);
    if (output == Output::deviceFull) dup2(open("/dev/full", O_WRONLY), 1);
    if (output == Output::closed) close(1);
    for (int descriptor : closed_) close(descriptor);
    // This must follow the redirections, which still need the pipe ends numbered 3 and above.
    close_range(3, ~0u, 0);
    if (uid_ >= 0 &&
        (setgid(static_cast<gid_t>(uid_)) != 0 || setuid(static_cast<uid_t>(uid_)) != 0))
      _exit(124);
    // The folder is entered under the new identity. Statuses 124, 125 and 126 tell a failed change
    // of identity, folder or exec apart.
    if (chdir(folder.c_str()) != 0) _exit(125);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(126);
  }
  // While the parent held a write end, drain would never see the end of that pipe.
  close(errPipe[1]);
  if (outPipe[1] >= 0) close(outPipe[1]);

  RunResult result;
  // Draining comes before waitpid, because a child with more output than a pipe holds would
  // otherwise block forever.
  drain(terminalOut ? terminal : outPipe[0], errPipe[0], result.out, result.err);
  int status;
  waitpid(child, &status, 0);
  // A child killed by SIGPIPE (13), for example, gives 141.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string expectedReport(const std::string& tail, const std::string& creator,
                           const std::string& size, Stored stored) {
  auto answer = [](bool flag) { return std::string(flag ? "Yes" : "No"); };
  // The label takes 20 columns, so a tail of 60 bytes just fills an 80-column line; one of 61
  // starts on a line of its own.
  std::string archiveLine = "Zipfile............." + std::string(tail.size() > 60 ? "\r\n" : "");
  return "\r\n" + archiveLine + tail + "\r\nCreated by..........PKZip v. " + creator +
         "\r\nUncompressed Size..." + size + "\r\nLabel ($) stored...." + answer(stored.label) +
         "\r\nSubdirs (d) stored.." + answer(stored.subdirs) + "\r\nMax compression....." +
         answer(stored.maximum) + "\r\nFile Id in archive.." + answer(stored.fileId) +
         "\r\n\r\nKelvo 2.0  A Kelvo project tool, free to share\r\n";
}

bool makeLocale(const std::string& folder, const MadeLocale& locale, const std::string& sample,
                std::size_t characterBytes) {
  std::string make = std::string("localedef --no-warnings=ascii -i ") + locale.source + " -f " +
                     locale.charmap + " " + folder + "/" + locale.name + " >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) return false;
  // setlocale in this process looks for the new locale through LOCPATH. It is removed again so
  // that later runs do not inherit it.
  setenv("LOCPATH", folder.c_str(), 1);
  bool works = localeWorks(locale.name, sample, characterBytes);
  unsetenv("LOCPATH");
  return works;
}

bool localeWorks(const char* name, const std::string& sample, std::size_t characterBytes) {
  std::mbstate_t state{};
  wchar_t wide;
  // For 83h 74h in Shift_JIS mbrtowc returns 2. Its error results are huge values that match no
  // real character length.
  bool works = std::setlocale(LC_CTYPE, name) != nullptr &&
               std::mbrtowc(&wide, sample.data(), sample.size(), &state) == characterBytes;
  std::setlocale(LC_CTYPE, "C");
  return works;
}

std::string expectedUsage() {
  return "\r\nSyntax :\r\n\r\n           kelvo [drive][path][filename]\r\n\r\nExample:\r\n\r\n"
         "           kelvo backup.zip\r\n           kelvo c:\\temps\\oldstuff.zip\r\n\r\n"
         "Kelvo 2.0  A Kelvo project tool, free to share\r\n";
}

bool sandboxRefused() {
#ifdef KELVO_NO_SANDBOX
  return true;
#else
  // The variable's presence alone decides, whatever its value.
  return std::getenv("KELVO_EMULATED") != nullptr;
#endif
}

}  // namespace kelvo::test
