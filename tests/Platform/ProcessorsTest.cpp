#include "Platform/Processors.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <thread>

namespace tunewright {
namespace {

// Workers sized by the machine's count would crowd a process that taskset or
// a container's CPU set confines to fewer.
TEST(ProcessorsTest, CountsOnlyTheProcessorsThisThreadMayUse) {
  unsigned confined = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    confined = processors::usable();
  }).join();
  EXPECT_EQ(confined, 1u);
  EXPECT_GE(processors::usable(), 1u);
}

} // namespace
} // namespace tunewright
