// A worker's listing in a memory file, written by a child as the archiver
// writes it: read whole and in order while the child writes, the memory of
// what is read given back, and a file that cannot grow failing the archiver.
#include "batch/memory_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_system.h"
#include "e2e/e2e_support.h"
#include "listing/listing_contract.h"

namespace kelvo::batch {
namespace {

constexpr std::uint64_t kPassed = std::uint64_t{64} << 20;
/// What the writer lets the file hold before it writes more: enough for the
/// reader to give back in steps, far less than what passes through.
constexpr std::uint64_t kHeld = std::uint64_t{12} << 20;
/// Pieces of uneven sizes, across pages and the steps of what is given back.
constexpr std::size_t kPieces[] = {1, 4095, 65537, (std::size_t{1} << 20) + 3, 12345};
constexpr std::size_t kLargestPiece = (std::size_t{1} << 20) + 3;

char byteAt(std::uint64_t offset) {
  return static_cast<char>(offset % 251);
}

/// Returns the bytes of memory a file holds.
std::uint64_t heldBy(int descriptor) {
  struct stat info;
  return fstat(descriptor, &info) == 0 ? static_cast<std::uint64_t>(info.st_blocks) * 512 : 0;
}

/// The child: writes kPassed bytes to standard output in pieces, each once
/// the file holds at most kHeld; ends with 3 when the file held more for 20 s.
int writePieces(const std::vector<std::string>&) {
  std::vector<char> piece(kLargestPiece);
  std::uint64_t written = 0;
  for (std::size_t n = 0; written < kPassed; ++n) {
    std::size_t size = kPieces[n % std::size(kPieces)];
    if (size > kPassed - written) size = static_cast<std::size_t>(kPassed - written);
    for (std::size_t i = 0; i < size; ++i) piece[i] = byteAt(written + i);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (heldBy(STDOUT_FILENO) > kHeld) {
      if (std::chrono::steady_clock::now() > until) return 3;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (write(STDOUT_FILENO, piece.data(), size) != static_cast<ssize_t>(size)) return 4;
    written += size;
  }
  return 0;
}

TEST(MemoryListingTest, PiecesAChildWritesAreReadWholeInOrderWhileTheMemoryHeldStaysBounded) {
  platform::File memory = makeMemoryFile();
  if (!memory.isOpen()) GTEST_SKIP() << "no memory files here";
  platform::Process child = platform::startBundled("writer", writePieces, {"writer"}, memory);
  MemoryFileReader reader(memory);
  std::vector<char> buffer(256 * 1024);
  std::uint64_t read = 0;
  std::optional<std::uint64_t> wrong;
  for (bool ended = false;;) {
    std::size_t got = reader.read(buffer.data(), buffer.size());
    for (std::size_t i = 0; i < got && !wrong; ++i)
      if (buffer[i] != byteAt(read + i)) wrong = read + i;
    read += got;
    if (got != 0) continue;
    if (ended) break;
    ended = child.endsWithin(std::chrono::microseconds(100));  // one more read once it has
  }
  EXPECT_EQ(child.wait(), 0) << "the file held more than " << kHeld << " bytes";
  EXPECT_EQ(read, kPassed);
  EXPECT_FALSE(wrong) << "a wrong byte at " << *wrong;
}

TEST(MemoryListingTest, AFileThatCannotGrowFailsTheArchiverWhichSaysWhy) {
  platform::File memory(memfd_create("sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!memory.isOpen()) GTEST_SKIP() << "no memory files here";
  ASSERT_EQ(fcntl(static_cast<int>(memory.handle()), F_ADD_SEALS, F_SEAL_GROW), 0);
  test::Sandbox sandbox;
  std::string err = sandbox.root() + "/archiver-err";
  std::string sample = std::string(KELVO_SOURCE_DIR) + "/samples/sample.zip";
  int status;
  {
    test::StandardErrorInFile redirected(err);
    std::string archiver(listing::kArchiverName);
    status = startArchiverWriting(std::nullopt, {archiver, "-vt", sample}, memory, nullptr)->wait();
  }
  EXPECT_NE(status, 0);
  EXPECT_EQ(sandbox.readFile(err), "pkzip: cannot write the listing: Operation not permitted\n");
  char byte;
  EXPECT_EQ(MemoryFileReader(memory).read(&byte, 1), 0u);
}

}  // namespace
}  // namespace kelvo::batch
