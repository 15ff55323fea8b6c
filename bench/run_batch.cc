// Runs a command a number of times one after another, as a batch job does,
// with nothing between this program and each run: no shell, no timing tool.
// Prints the batch's wall seconds and the largest resident size, in KiB, of
// any process it waited for, grandchildren included.
//
//   run_batch [--one-cpu] RUNS FOLDER COMMAND [ARGUMENT...]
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
  if (argc > 1 && std::strcmp(argv[1], "--one-cpu") == 0) {
    // The last processor this run may use: on a virtual machine the first
    // takes the interrupts, and its times drift the most.
    cpu_set_t usable;
    if (sched_getaffinity(0, sizeof usable, &usable) != 0)
      return fail("cannot read the processors");
    int last = CPU_SETSIZE - 1;
    while (last > 0 && !CPU_ISSET(last, &usable)) --last;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(last, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return fail("cannot keep to one processor");
    first = 2;
  }
  if (argc - first < 3) return fail("usage: run_batch [--one-cpu] RUNS FOLDER COMMAND [ARG...]");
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
  std::printf("%.6f %ld\n", wall.count(), children.ru_maxrss);
  return 0;
}
