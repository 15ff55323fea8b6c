// The batch's hold on a processor, for the archiver's child of a worker.
#include "batch/batch_system.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#endif

namespace kelvo::batch {
namespace {

#if defined(__linux__)
cpu_set_t processorsOfThisProcess() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  return set;
}

TEST(ProcessorHoldTest, KeepsTheProcessWhereItRunsAndGivesBackWhatItHad) {
  cpu_set_t before = processorsOfThisProcess();
  for (int round = 0; round < 2; ++round) {  // the second from what the first gave back
    {
      ProcessorHold hold;
      cpu_set_t held = processorsOfThisProcess();
      EXPECT_EQ(CPU_COUNT(&held), 1);
      EXPECT_TRUE(CPU_ISSET(sched_getcpu(), &held));
    }
    cpu_set_t after = processorsOfThisProcess();
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
  }
}
#endif

}  // namespace
}  // namespace kelvo::batch
