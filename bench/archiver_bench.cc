// The bundled archiver and a whole kelvo run against unzip -Zt, on one
// generated archive of a million entries: wall time and each process's peak
// memory (peak RSS, mapped file pages included).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kEntries = 1'000'000;
const std::string kFolder = "/tmp/kelvo-archiver-bench";
const std::string kArchive = kFolder + "/million.zip";

void put16(std::string& out, std::uint64_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint64_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, v & 0xFFFFFFFF);
  put32(out, v >> 32);
}

/// Writes a ZIP64 archive of a million empty-bodied entries with local headers.
void writeArchive() {
  struct stat info;
  if (stat(kArchive.c_str(), &info) == 0) return;
  mkdir(kFolder.c_str(), 0755);
  std::FILE* file = std::fopen(kArchive.c_str(), "wb");
  std::string locals, directory;
  std::uint64_t offset = 0;
  for (int i = 0; i < kEntries; ++i) {
    std::string name =
        "src/module" + std::to_string(i / 1000) + "/file" + std::to_string(i) + ".txt";
    std::uint16_t flags = i % 7 == 0 ? 2 : 0;
    std::uint32_t size = 1000 + static_cast<std::uint32_t>(i % 5000);
    std::string local;
    put32(local, 0x04034b50);
    put16(local, 20);
    put16(local, flags);
    put16(local, 8);
    put32(local, 0x5B966E2F);
    put32(local, 0);
    put32(local, 0);
    put32(local, size);
    put16(local, name.size());
    put16(local, 0);
    locals += local + name;
    put32(directory, 0x02014b50);
    put16(directory, 0x031E);
    put16(directory, 20);
    put16(directory, flags);
    put16(directory, 8);
    put32(directory, 0x5B966E2F);
    put32(directory, 0);
    put32(directory, 0);
    put32(directory, size);
    put16(directory, name.size());
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0x81A40000);
    put32(directory, offset);
    directory += name;
    offset += local.size() + name.size();
    if (locals.size() > (1 << 20)) {
      std::fwrite(locals.data(), 1, locals.size(), file);
      locals.clear();
    }
  }
  std::fwrite(locals.data(), 1, locals.size(), file);
  std::string end;
  std::uint64_t recordAt = offset + directory.size();
  put32(end, 0x06064b50);
  put64(end, 44);
  put16(end, 45);
  put16(end, 45);
  put32(end, 0);
  put32(end, 0);
  put64(end, kEntries);
  put64(end, kEntries);
  put64(end, directory.size());
  put64(end, offset);
  put32(end, 0x07064b50);
  put32(end, 0);
  put64(end, recordAt);
  put32(end, 1);
  put32(end, 0x06054b50);
  put32(end, 0);
  put32(end, 0xFFFFFFFF);
  put32(end, 0xFFFFFFFF);
  put32(end, 0xFFFFFFFF);
  put16(end, 0);
  std::fwrite(directory.data(), 1, directory.size(), file);
  std::fwrite(end.data(), 1, end.size(), file);
  std::fclose(file);
}

/// Runs a command in the bench folder, its output to a new file; returns its
/// wall time in seconds and sets its peak RSS in MB.
double runCommand(const std::vector<std::string>& command, const std::string& output,
                  double& peakMegabytes) {
  unlink(output.c_str());
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    if (chdir(kFolder.c_str()) != 0) _exit(125);
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    std::string path = "PATH=/usr/bin:/bin";  // no pkzip: kelvo takes its bundled one
    char* environment[] = {path.data(), nullptr};
    execve(argv[0], argv.data(), environment);
    _exit(126);
  }
  int status;
  rusage usage;
  wait4(child, &status, 0, &usage);
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "%s failed\n", command[0].c_str());
  peakMegabytes = std::max(peakMegabytes, static_cast<double>(usage.ru_maxrss) / 1024.0);
  return elapsed.count();
}

void measure(benchmark::State& state, const std::vector<std::string>& command,
             const std::string& output, bool listing) {
  writeArchive();
  double peak = 0;
  for (auto _ : state) state.SetIterationTime(runCommand(command, output, peak));
  state.counters["peak_rss_MB"] = peak;
  struct stat info;
  if (listing && stat(output.c_str(), &info) == 0)
    state.counters["listing_bytes_per_entry"] = static_cast<double>(info.st_size) / kEntries;
}

void BM_UnzipZt(benchmark::State& state) {
  measure(state, {"/usr/bin/unzip", "-Zt", kArchive}, kFolder + "/unzip.out", false);
}
void BM_BundledArchiver(benchmark::State& state) {
  measure(state, {PKZIP_BINARY, "-vt", kArchive}, kFolder + "/listing.out", true);
}
void BM_WholeKelvoRun(benchmark::State& state) {
  measure(state, {KELVO_BINARY, "million.zip"}, kFolder + "/report.out", false);
}

BENCHMARK(BM_UnzipZt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BundledArchiver)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WholeKelvoRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
