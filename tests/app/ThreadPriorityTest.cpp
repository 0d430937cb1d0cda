#include "app/ThreadPriority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace mediaconv::app {
namespace {

TEST(ThreadPriority, MapsToPlatformAndNiceValuesBothWays) {
  const struct {
    TThreadPriority priority;
    int platform;
    int nice;
  } rows[] = {{tpIdle, -15, 19}, {tpLowest, -2, 10},  {tpLower, -1, 5},         {tpNormal, 0, 0},
              {tpHigher, 1, -5}, {tpHighest, 2, -10}, {tpTimeCritical, 15, -20}};
  for (const auto& row : rows) {
    EXPECT_EQ(PlatformPriority(row.priority), row.platform) << row.priority;
    EXPECT_EQ(NiceValue(row.priority), row.nice) << row.priority;
    EXPECT_EQ(PriorityFromNice(row.nice), row.priority) << row.priority;
  }
  // A value that is none of the table's reads as normal.
  for (int nice : {3, -1, 18, 20}) EXPECT_EQ(PriorityFromNice(nice), tpNormal) << nice;
  EXPECT_EQ(NiceValue(static_cast<TThreadPriority>(42)), 0);
}

TEST(ThreadPriority, SetsAndReadsAnotherThreadsPriority) {
  // A thread of its own: lowering is for good without privileges. The
  // suite may itself run under nice: what it started with is the baseline.
  const TThreadPriority started = ThreadPriorityOf(int(gettid()), tpHighest);
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  TThreadPriority seenInside = tpNormal;
  int tid = 0;
  std::thread other([&] {
    std::unique_lock lock(mutex);
    tid = int(gettid());
    changed.notify_all();
    changed.wait(lock, [&] { return done; });
    seenInside = PriorityFromNice(getpriority(PRIO_PROCESS, 0));
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return tid != 0; });
  }
  EXPECT_EQ(ThreadPriorityOf(tid, tpHighest), started);
  EXPECT_TRUE(SetThreadPriority(tid, tpLowest));
  EXPECT_EQ(ThreadPriorityOf(tid, tpHighest), tpLowest);
  EXPECT_EQ(ThreadPriorityOf(int(gettid()), tpHighest), started);  // this thread is untouched
  {
    std::scoped_lock lock(mutex);
    done = true;
  }
  changed.notify_all();
  other.join();
  EXPECT_EQ(seenInside, tpLowest);
  EXPECT_FALSE(SetThreadPriority(0, tpLowest));
  EXPECT_EQ(ThreadPriorityOf(0, tpHigher), tpHigher);
}

}  // namespace
}  // namespace mediaconv::app
