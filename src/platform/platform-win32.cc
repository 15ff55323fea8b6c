// The platform layer's system calls on Windows.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_failure.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "platform/windows_rules.h"

namespace kelvo::platform {
namespace {

// The handle is only lent: the File still owns it, so callers must not close the result.
HANDLE handleOf(const File& file) {
  return reinterpret_cast<HANDLE>(file.handle());
}

/// Returns the system's words for the last error.
std::string systemWords() {
  // The error code is read before any other call can replace it, since the fallback below needs it
  // too.
  DWORD error = GetLastError();
  char text[256] = "";
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, text, sizeof text, nullptr);
  // System messages end in a full stop and a line break, which would spoil the text they are put
  // into: "Access is denied.\r\n" becomes "Access is denied".
  while (length > 0 &&
         (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.'))
    text[--length] = '\0';
  // With no message for the code, or one that does not fit the buffer, the number itself is given.
  if (length == 0) return "error " + std::to_string(error);
  return text;
}

/// Returns the reason for a failure: what was done, the system's words for the last error.
std::string reasonFor(const std::string& what) {
  return what + ": " + systemWords();
}

/// The console's attribute when the run began, for colour 7 to give back.
WORD originalAttribute = 0x07;

// Writes every byte, over several calls if need be. On false the last error is left for the caller
// to read, so nothing may come between. An empty text succeeds without a call. A write that takes
// no bytes counts as a failure, or the loop would never end.
bool writeAll(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    // WriteFile takes a 32-bit count, so a chunk is capped at 1 GiB and the cast never cuts a
    // size: 2.5 GiB goes out as 1, 1 and 0.5.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

/// Returns the path of a program installed with Kelvo: NAME.exe in its own folder.
std::string bundledProgram(const std::string& name) {
  char buffer[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  // A result equal to the buffer's size means the path was cut short, and its folder could not be
  // relied on.
  if (length == 0 || length == sizeof buffer)
    throw RunFailure(reasonFor("cannot find the kelvo executable"));
  std::string path(buffer, length);
  // Keeps everything up to and including the last separator: from C:\Tools\kelvo.exe the name
  // "pack" gives C:\Tools\pack.exe.
  return path.substr(0, path.find_last_of("\\/") + 1) + name + ".exe";
}

// GetStdHandle has two ways to say there is no stream: null when the process was given none,
// INVALID_HANDLE_VALUE on an error.
bool isUsable(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

bool guardStandardStreams() {
  // Windows hands out no small numbers that a file could take over; a
  // missing standard output is only remembered.
  CONSOLE_SCREEN_BUFFER_INFO info;
  // The call fails when output goes to a file or a pipe, and the preset attribute stays. It must
  // run before the first setConsoleColour, which would otherwise change the attribute to be
  // remembered.
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
    originalAttribute = info.wAttributes;
  return standardOutputIsOpen();
}

// Gives one element, the command line after the program name, unsplit; argc and argv are not used.
// startProgram appends its arguments unquoted, so such a tail can be passed on as it was typed.
std::vector<std::string> commandWords(int, char**) {
  return {std::string(textAfterProgramName(GetCommandLineA()))};
}

bool standardOutputIsOpen() {
  return isUsable(GetStdHandle(STD_OUTPUT_HANDLE));
}

bool standardOutputIsTerminal() {
  DWORD mode;
  // GetConsoleMode succeeds only on a console handle; the mode itself is not used.
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool standardOutputTakesAttributes() {
  return standardOutputIsTerminal();
}

void setConsoleColour(int colour) {
  SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE),
                          consoleAttributeFor(colour, originalAttribute));
}

void writeStandardOutput(std::string_view bytes) {
  if (!writeAll(GetStdHandle(STD_OUTPUT_HANDLE), bytes))
    throw RunFailure(reasonFor("cannot write standard output"));
}

void writeStandardError(std::string_view bytes) {
  // The result is dropped on purpose: a failure to report an error must not raise another.
  writeAll(GetStdHandle(STD_ERROR_HANDLE), bytes);
}

PathRules pathRules() {
  // Only programs are taken, never a batch file, which cmd.exe would run
  // reading & | < > ^ in the tail as its own.
  return {';', '\\', "", {".exe", ".com"}};
}

bool isRunnableFile(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  // A path that does not exist and a folder are both refused. The extension is not looked at here.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void closeHandle(std::intptr_t handle) {
  CloseHandle(reinterpret_cast<HANDLE>(handle));
}

void File::close() {
  if (!CloseHandle(reinterpret_cast<HANDLE>(release())))
    throw RunFailure(reasonFor("cannot close a file"));
}

std::size_t File::read(char* buffer, std::size_t size) {
  DWORD got = 0;
  DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(handleOf(*this), buffer, chunk, &got, nullptr)) {
    // A pipe whose writing end has closed is the normal end of input, so it reads as 0 bytes like
    // the end of a file.
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    throw RunFailure("cannot read a file", systemWords());
  }
  return got;
}

void File::write(std::string_view bytes, const std::string& doing) {
  if (!writeAll(handleOf(*this), bytes)) {
    // The code is saved first, because reasonFor makes system calls that may replace it. Both
    // codes tested below mean that the pipe's reader has gone.
    DWORD error = GetLastError();
    std::string reason = reasonFor(doing);
    if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE) throw RunFailure::readerGone(reason);
    throw RunFailure(reason);
  }
}

// Returns true only when the whole range was read; a range that runs past the end of the file
// gives false, with the buffer perhaps partly filled.
bool File::readAt(std::uint64_t offset, char* buffer, std::size_t size) {
  while (size != 0) {
    OVERLAPPED at{};
    // The 64-bit offset goes in as two halves: 5 GiB is 0x140000000, so Offset is 0x40000000 and
    // OffsetHigh is 1. On a handle opened for synchronous use, the read also moves the file
    // position.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handleOf(*this), buffer, chunk, &got, &at) || got == 0) return false;
    buffer += got;
    size -= got;
    offset += got;
  }
  return true;
}

File lockCurrentDirectory() {
  // A named mutex per folder: Windows has no advisory lock on a folder. The
  // name is the folder's full path in upper case, as the file system compares it.
  char buffer[MAX_PATH];
  DWORD length = GetFullPathNameA(".", sizeof buffer, buffer, nullptr);
  // When the buffer is too small, the result is the size needed, not the length written.
  if (length == 0 || length >= sizeof buffer)
    throw RunFailure(reasonFor("cannot find the current directory"));
  std::string name = "Local\\kelvo-listing-";
  // A backslash may stand in a mutex name only after the "Local" prefix, so the path's own become
  // slashes: C:\Data gives Local\kelvo-listing-C:/DATA. The prefix limits the lock to runs in the
  // same session.
  for (char c : std::string_view(buffer, length))
    name += c == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) throw RunFailure(reasonFor("cannot lock the current directory"));
  // The File takes the handle before the wait, so that a throw below does not leak it.
  File lock(reinterpret_cast<std::intptr_t>(mutex));
  // An abandoned mutex (a run that ended without releasing it) is ours as well.
  DWORD waited = WaitForSingleObject(mutex, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
    throw RunFailure(reasonFor("cannot lock the current directory"));
  return lock;
}

namespace {

/// Checks that an open handle is a plain disk file with one name, not a
/// reparse point (a symbolic link or a junction); throws RunFailure naming it.
void requirePlainFile(const File& file, const std::string& name) {
  BY_HANDLE_FILE_INFORMATION info;
  // The type is asked first because a name such as NUL opens a device, not a file on disk.
  if (GetFileType(handleOf(file)) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handleOf(file), &info))
    throw RunFailure(name + ": not a regular file");
  // Tested before the folder bit, since a junction carries both and is to be reported as a link.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    throw RunFailure(name + ": is a symbolic link");
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    throw RunFailure(name + ": is a directory");
  if (info.nNumberOfLinks > 1) throw RunFailure(name + ": has other names (hard links)");
}

/// Opens a name without following a reparse point, and checks what was opened.
File openPlainly(const std::string& name, DWORD access, DWORD disposition) {
  DWORD attributes = GetFileAttributesA(name.c_str());
  // This early look gives clear reasons for links and folders. A missing name passes through: the
  // disposition decides whether it is created or fails.
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      throw RunFailure(name + ": is a symbolic link");
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) throw RunFailure(name + ": is a directory");
  }
  HANDLE handle = CreateFileA(
      name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw RunFailure(reasonFor(name));
  File file(reinterpret_cast<std::intptr_t>(handle));
  // The name may have come to stand for something else since the look above, so the open handle is
  // what counts.
  requirePlainFile(file, name);
  return file;
}

}  // namespace

File createPrivateOutput(const std::string& name) {
  // Not CREATE_ALWAYS: the file is emptied only once it is known to be ours to empty.
  File file = openPlainly(name, GENERIC_WRITE, OPEN_ALWAYS);
  // A newly opened handle stands at offset 0, so setting the end there empties the file.
  if (!SetEndOfFile(handleOf(file))) throw RunFailure(reasonFor(name));
  return file;
}

namespace {

/// Returns the identity of the file a handle is open on, or nothing.
std::optional<FileIdentity> identityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  // The volume's serial number and the 64-bit file index together tell whether two names lead to
  // one file.
  return FileIdentity{info.dwVolumeSerialNumber,
                      static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

}  // namespace

FileIdentity identityOf(const File& file) {
  std::optional<FileIdentity> identity = identityOfHandle(handleOf(file));
  if (!identity) throw RunFailure(reasonFor("cannot look at an open file"));
  return *identity;
}

std::optional<FileIdentity> identityOfPath(const std::string& path) {
  // Access 0 asks for the file's facts only, so a file that may not be read still has an identity.
  // The backup flag lets folders be opened, and links are followed.
  HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  File opened(reinterpret_cast<std::intptr_t>(handle));
  return identityOfHandle(handle);
}

std::optional<FileIdentity> standardOutputIdentity() {
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  // A console or a pipe has no file identity to compare.
  if (!isUsable(handle) || GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
  return identityOfHandle(handle);
}

File openPlainFileForReading(const std::string& name) {
  return openPlainly(name, GENERIC_READ, OPEN_EXISTING);
}

PathFacts inspectPath(const std::string& path, const File* folder) {
  // Only the POSIX batch holds folders: a path here is the current folder's.
  if (folder != nullptr) throw RunFailure("cannot look at " + path + " in a folder held");
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return {};
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return {PathFacts::Kind::directory, 0};
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) return {PathFacts::Kind::other, 0};
  PathFacts facts{PathFacts::Kind::regularFile,
                  static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow};
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return facts;
  // A link: the size is its target's, which opening it without access reaches.
  HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // When the target cannot be reached, the link's own facts are returned.
  if (handle == INVALID_HANDLE_VALUE) return facts;
  File target(reinterpret_cast<std::intptr_t>(handle));
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return facts;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return {PathFacts::Kind::directory, 0};
  facts.size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  return facts;
}

File openForReadingFollowingLinks(const std::string& path, const File* folder) {
  if (folder != nullptr) throw RunFailure("cannot open " + path + " in a folder held");
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A failed open does not throw: the caller gets a File that is not open and must test it.
  return File(handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(handle));
}

void removeFile(const std::string& name) {
  if (!DeleteFileA(name.c_str())) throw RunFailure(reasonFor("cannot delete " + name));
}

// Waits for the program, so it does not outlive its Process object. The handle needs closing even
// when the end was already seen; -1 stands for no program.
Process::~Process() {
  if (handle_ == -1) return;
  WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), INFINITE);
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool Process::hasEnded() {
  // A time limit of 0 makes the wait a mere look. Once seen, the end is remembered.
  if (!ended_) ended_ = WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), 0) == WAIT_OBJECT_0;
  return ended_;
}

bool Process::endsWithin(std::chrono::microseconds time) {
  if (!ended_) {
    // Rounded up to whole milliseconds: 1500 microseconds wait 2 ms, and 300 wait 1 ms instead of
    // not at all.
    auto milliseconds = static_cast<DWORD>((time.count() + 999) / 1000);
    ended_ = WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), milliseconds) == WAIT_OBJECT_0;
  }
  return ended_;
}

void Process::waitForEnd() {
  if (!ended_ && WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), INFINITE) != WAIT_OBJECT_0)
    throw RunFailure(reasonFor("cannot wait for " + path_));
  ended_ = true;
}

unsigned usableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  unsigned count = 0;
  // Each step clears the lowest set bit, so the loop runs once per processor: 1011 becomes 1010,
  // 1000, then 0, which counts 3.
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

int Process::wait() {
  waitForEnd();
  // Preset to a failure, so that an exit code that cannot be read does not pass for success.
  DWORD status = 1;
  GetExitCodeProcess(reinterpret_cast<HANDLE>(handle_), &status);
  return static_cast<int>(status);
}

// A folder to start in is given only by kelvo-batch, which is POSIX only.
Process startProgram(const std::string& path, const std::vector<std::string>& arguments,
                     const File& standardOutput, const File*) {
  std::string commandLine = "\"" + path + "\"";
  // Element 0 is the program's name, which the quoted path replaces. The others are joined as they
  // stand, so one with spaces must already carry its quotes.
  for (std::size_t i = 1; i < arguments.size(); ++i) commandLine += " " + arguments[i];

  HANDLE output = handleOf(standardOutput);
  // The program receives only handles marked as inheritable, and a File's handle need not be.
  if (!SetHandleInformation(output, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
    throw RunFailure(reasonFor("cannot hand a file to a program"));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process))
    throw RunFailure(reasonFor("cannot start " + path));
  // Only the process handle is kept; Process closes it in its destructor.
  CloseHandle(process.hThread);
  return Process(reinterpret_cast<std::intptr_t>(process.hProcess), path);
}

Process startBundled(const std::string& name, BundledMain,
                     const std::vector<std::string>& arguments, const File& standardOutput,
                     const File*) {
  // There is no fork here, so the function to run is ignored and the bundled program is started
  // from its own executable.
  return startProgram(bundledProgram(name), arguments, standardOutput);
}

}  // namespace kelvo::platform
