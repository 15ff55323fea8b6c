// How fast a large listing file is scanned, and with how much memory; and the
// scan of the archiver's listing of a million entries beside the least any
// reader of it must do, finding its line ends.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "million_archive.h"
#include "platform/platform.h"
#include "scan/scan.h"

namespace {

/// A listing file, read as the capture hands it to the scan.
class FileSource : public kelvo::ListingSource {
 public:
  explicit FileSource(const std::string& path) : file_(open(path.c_str(), O_RDONLY)) {}
  std::size_t readListingBytes(char* buffer, std::size_t size) override {
    return file_.read(buffer, size);
  }

 private:
  kelvo::platform::File file_;
};

/// Writes a listing of about `megabytes` MB, in the shape the archiver writes, to a file.
std::string writeListing(int megabytes) {
  std::string path = "/tmp/kelvo-scan-bench-" + std::to_string(megabytes) + ".dat";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::string block;
  for (int entry = 0; entry < 1000; ++entry) {
    block += "FileName: src/module" + std::to_string(entry) + "/file.cc\r\n";
    block += "Created by: Unix   3.0\r\nCompression Method: Deflated N\r\n";
    block += "Uncompressed Size: " + std::to_string(4096 + entry) + "\r\n";
    block += "Attributes: -rw-r--r-- F\r\n";
    block += "Modified: 2026-12-22 13:47:14  CRC-32: 1c291ca3  Compressed: 1234  Needs: 2.0\r\n";
  }
  for (std::size_t written = 0; written < std::size_t(megabytes) << 20; written += block.size())
    std::fwrite(block.data(), 1, block.size(), file);
  std::fclose(file);
  return path;
}

void BM_ScanListingFile(benchmark::State& state) {
  std::string path = writeListing(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    FileSource listing(path);
    kelvo::ArchiveFindings findings;
    kelvo::scanListing(listing, findings);
    benchmark::DoNotOptimize(findings.uncompressedSize);
    bytes += static_cast<std::size_t>(state.range(0)) << 20;
  }
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  unlink(path.c_str());
}
BENCHMARK(BM_ScanListingFile)->Arg(50)->Arg(250)->Unit(benchmark::kMillisecond)->MinTime(2);

/// Returns the path of the bundled archiver's listing of the million-entry archive, made once.
std::string millionListing() {
  const std::string folder = "/tmp/kelvo-scan-bench";
  const std::string listing = folder + "/listing.dat";
  struct stat info;
  if (stat(listing.c_str(), &info) == 0) return listing;
  mkdir(folder.c_str(), 0755);
  kelvo::bench::writeMillionArchive(folder + "/million.zip");
  pid_t child = fork();
  if (child == 0) {
    int out = open(listing.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, 1) < 0 || chdir(folder.c_str()) != 0) _exit(125);
    execl(PKZIP_BINARY, "pkzip", "-vt", "million.zip", static_cast<char*>(nullptr));
    _exit(126);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    unlink(listing.c_str());
    std::fprintf(stderr, "the archiver could not list %s/million.zip\n", folder.c_str());
    std::exit(1);
  }
  return listing;
}

/// Returns the number of CRs in a file, read as the scan reads it and found with memchr.
std::size_t countLineEnds(const std::string& path) {
  kelvo::platform::File file(open(path.c_str(), O_RDONLY));
  std::size_t size = kelvo::ListingReader::kDefaultBufferSize;
  std::unique_ptr<char[]> buffer(new char[size]);
  std::size_t lines = 0;
  for (std::size_t got; (got = file.read(buffer.get(), size)) != 0;) {
    const char* end = buffer.get() + got;
    for (const char* at = buffer.get();
         (at = static_cast<const char*>(std::memchr(at, '\r', end - at))) != nullptr; ++at)
      ++lines;
  }
  return lines;
}

void scanOnce(const std::string& path) {
  FileSource listing(path);
  kelvo::ArchiveFindings findings;
  kelvo::scanListing(listing, findings);
  benchmark::DoNotOptimize(findings.uncompressedSize);
}

template <typename Work>
double secondsOf(Work work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

/// The scan and a line count of the same listing, pair by pair, the first of
/// each pair taking turns; the iteration time is the scan's.
void BM_ScanAgainstLineCount(benchmark::State& state) {
  std::string path = millionListing();
  std::vector<double> scans, counts, ratios;
  for (auto _ : state) {
    double scan, count;
    if (scans.size() % 2 == 0) {
      scan = secondsOf([&] { scanOnce(path); });
      count = secondsOf([&] { benchmark::DoNotOptimize(countLineEnds(path)); });
    } else {
      count = secondsOf([&] { benchmark::DoNotOptimize(countLineEnds(path)); });
      scan = secondsOf([&] { scanOnce(path); });
    }
    state.SetIterationTime(scan);
    scans.push_back(scan);
    counts.push_back(count);
    ratios.push_back(scan / count);
  }
  state.counters["scan_ms"] = median(scans) * 1000;
  state.counters["line_count_ms"] = median(counts) * 1000;
  state.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_ScanAgainstLineCount)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(31);

}  // namespace
