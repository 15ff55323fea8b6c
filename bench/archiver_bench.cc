// The bundled archiver and a whole kelvo run against unzip -Zt, on one
// generated archive of a million entries: wall time and each process's peak
// memory (peak RSS, mapped file pages included).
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
#include <string>
#include <vector>

#include "million_archive.h"

extern char** environ;

namespace {

using kelvo::bench::kEntries;
const std::string kFolder = "/tmp/kelvo-archiver-bench";
const std::string kArchive = kFolder + "/million.zip";

/// Writes the archive once, in the bench folder.
void writeArchive() {
  mkdir(kFolder.c_str(), 0755);
  kelvo::bench::writeMillionArchive(kArchive);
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
