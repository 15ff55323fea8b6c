// How fast a large listing file is scanned, and with how much memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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

}  // namespace
