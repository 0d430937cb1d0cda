#include "app/ThreadPriority.h"

#include <sys/resource.h>

#include <array>
#include <cerrno>
#include <cstddef>

namespace mediaconv::app {

namespace {

struct TPriorityRow {
  TThreadPriority priority;
  int platform;
  int nice;
};

// Linux has no priority levels for ordinary threads; the nice value is per
// thread and the nearest thing. A thread's own threads (a codec's) inherit it.
constexpr std::array<TPriorityRow, 7> kPriorities{{
    {tpIdle, -15, 19},
    {tpLowest, -2, 10},
    {tpLower, -1, 5},
    {tpNormal, 0, 0},
    {tpHigher, 1, -5},
    {tpHighest, 2, -10},
    {tpTimeCritical, 15, -20},
}};

const TPriorityRow& RowOf(TThreadPriority priority) {
  const auto index = std::size_t(priority);
  return index < kPriorities.size() ? kPriorities[index] : kPriorities[tpNormal];
}

}  // namespace

int PlatformPriority(TThreadPriority priority) { return RowOf(priority).platform; }
int NiceValue(TThreadPriority priority) { return RowOf(priority).nice; }

TThreadPriority PriorityFromNice(int nice) {
  for (const TPriorityRow& row : kPriorities)
    if (row.nice == nice) return row.priority;
  return tpNormal;
}

bool SetThreadPriority(int tid, TThreadPriority priority) {
  return tid > 0 && setpriority(PRIO_PROCESS, id_t(tid), NiceValue(priority)) == 0;
}

TThreadPriority ThreadPriorityOf(int tid, TThreadPriority fallback) {
  if (tid <= 0) return fallback;
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, id_t(tid));
  if (errno != 0) return fallback;
  return PriorityFromNice(nice);
}

}  // namespace mediaconv::app
