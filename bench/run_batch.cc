// Runs a command a number of times one after another, as a batch job does,
// with nothing between this program and each run: no shell, no timing tool.
// Prints the batch's wall seconds, the largest resident size, in KiB, of any
// process it waited for, grandchildren included, and the minor page faults of
// all those processes together (a process counts once its parent has reaped
// it, so every descendant that was waited for is in the sum).
//
//   run_batch [--cpus N] RUNS FOLDER COMMAND [ARGUMENT...]
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "run_batch: %s\n", what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--cpus") == 0) {
    // The last processors this run may use: on a virtual machine the first
    // takes the interrupts, and its times drift the most.
    int wanted = std::atoi(argv[2]);
    cpu_set_t usable;
    if (wanted < 1 || sched_getaffinity(0, sizeof usable, &usable) != 0)
      return fail("cannot read the processors");
    cpu_set_t kept;
    CPU_ZERO(&kept);
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && CPU_COUNT(&kept) < wanted; --cpu)
      if (CPU_ISSET(cpu, &usable)) CPU_SET(cpu, &kept);
    if (sched_setaffinity(0, sizeof kept, &kept) != 0) return fail("cannot keep to the processors");
    first = 3;
  }
  if (argc - first < 3) return fail("usage: run_batch [--cpus N] RUNS FOLDER COMMAND [ARG...]");
  long runs = std::strtol(argv[first], nullptr, 10);
  if (chdir(argv[first + 1]) != 0) return fail("cannot enter the folder");
  char** command = argv + first + 2;
  char path[] = "PATH=/usr/bin:/bin";
  char locale[] = "LC_ALL=C";
  char* environment[] = {path, locale, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  for (long run = 0; run < runs; ++run) {
    pid_t child;
    if (posix_spawn(&child, command[0], &actions, nullptr, command, environment) != 0)
      return fail("cannot start the command");
    int status;
    rusage usage;
    if (wait4(child, &status, 0, &usage) != child) return fail("cannot wait for the command");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail("the command failed");
  }
  std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  rusage children;
  getrusage(RUSAGE_CHILDREN, &children);
  std::printf("%.6f %ld %ld\n", wall.count(), children.ru_maxrss, children.ru_minflt);
  return 0;
}
