#include "Platform/LowPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tunewright::LowPriority {
namespace {

// From linux/ioprio.h, which glibc does not wrap.
constexpr int ioprioWhoProcess = 1;
constexpr int ioprioClassIdle = 3;
constexpr int ioprioClassShift = 13;

} // namespace

void lowerThisThread() {
  // On Linux both belong to the thread (its id names it) and pass to what it starts.
  const auto thread = static_cast<id_t>(syscall(SYS_gettid));
  if (setpriority(PRIO_PROCESS, thread, 19) != 0) {
    // Not allowed here: the work runs at the priority it has.
  }
  if (syscall(SYS_ioprio_set, ioprioWhoProcess, thread, ioprioClassIdle << ioprioClassShift) != 0) {
    // An I/O scheduler without classes, or a sandbox that refuses the call.
  }
}

} // namespace tunewright::LowPriority
