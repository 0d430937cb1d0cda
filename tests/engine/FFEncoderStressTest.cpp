#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "EncoderTestSupport.h"

namespace mediaconv::test {
namespace {

using namespace engine;

// One handler call as the main thread ran it: a progress report or an end
// (task -1: the list's end).
struct TSeen {
  bool End = false;
  int Task = -1;
  std::thread::id Thread;
};

// The first fault in what the handlers of a list of count tasks saw, or ""
// when there is none: every task ends exactly once, nothing of a task comes
// after its end, the list's end comes once and last, all on the main thread.
std::string DeliveryFault(const std::vector<TSeen>& seen, int count, std::thread::id main) {
  std::vector<int> ends(count, 0);
  for (size_t i = 0; i < seen.size(); ++i) {
    const TSeen& event = seen[i];
    const std::string at = " (call " + std::to_string(i) + " of " + std::to_string(seen.size()) + ")";
    if (event.Thread != main) return "a handler ran off the main thread" + at;
    if (event.Task == -1) {
      if (!event.End) return "progress of no task" + at;
      if (i + 1 != seen.size()) return "the list's end is not last" + at;
      continue;
    }
    if (event.Task < 0 || event.Task >= count) return "task index " + std::to_string(event.Task) + at;
    if (ends[event.Task] > 0)
      return (event.End ? "a second end of task " : "progress after the end of task ") +
             std::to_string(event.Task) + at;
    if (event.End) ++ends[event.Task];
  }
  for (int task = 0; task < count; ++task)
    if (ends[task] == 0) return "no end of task " + std::to_string(task);
  if (seen.empty() || seen.back().Task != -1) return "no end of the list";
  return "";
}

// A tone of the given length in milliseconds.
std::string ToneFile(int milliseconds) {
  return MediaFixture("delivery_" + std::to_string(milliseconds) + "ms.wav",
                      "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=" +
                          std::to_string(milliseconds / 1000.0) + " -ac 1");
}

// A main thread that loses one posted call, or runs two in swapped order.
class TFaultyMainThread : public app::TQueueMainThread {
 public:
  enum TFault { kNone, kDrop, kSwap };
  TFaultyMainThread(TFault fault, int at) : fault_(fault), at_(at) {}

  void Post(std::function<void()> fn) override {
    std::function<void()> held;
    {
      std::scoped_lock lock(mutex_);
      const int post = posts_++;
      if (fault_ != kNone && post == at_) {
        if (fault_ == kSwap) held_ = std::move(fn);
        return;
      }
      if (fault_ == kSwap && post == at_ + 1) held = std::move(held_);
    }
    TQueueMainThread::Post(std::move(fn));
    if (held) TQueueMainThread::Post(std::move(held));
  }

 private:
  const TFault fault_;
  const int at_;
  std::mutex mutex_;
  int posts_ = 0;
  std::function<void()> held_;
};

// Records every progress report and end the encoder hands out.
class TSeenRecorder {
 public:
  void Bind(TFFEncoder& encoder, bool progress) {
    if (progress)
      encoder.OnProgress = [this](TCustomEncoder&, TProgressInfo* info) { Note(false, info->TaskIndex); };
    encoder.OnTerminate = [this](TCustomEncoder&, const TTerminateInfo& info) { Note(true, info.TaskIndex); };
  }
  std::vector<TSeen> Seen() {
    std::scoped_lock lock(mutex_);
    return seen_;
  }
  bool ListEnded() {
    std::scoped_lock lock(mutex_);
    return std::any_of(seen_.begin(), seen_.end(), [](const TSeen& event) { return event.Task == -1; });
  }
  void Clear() {
    std::scoped_lock lock(mutex_);
    seen_.clear();
  }

 private:
  void Note(bool end, int task) {
    std::scoped_lock lock(mutex_);
    seen_.push_back({end, task, std::this_thread::get_id()});
  }
  std::mutex mutex_;
  std::vector<TSeen> seen_;
};

// Serves main until done() or the time is up; false on time-out.
bool Serve(app::TQueueMainThread& main, const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    main.WaitAndServe(2ms);
  }
  return true;
}

std::string TinyFile() {
  return MediaFixture("encoder_tiny.mkv",
                      "-f lavfi -i testsrc2=size=64x48:rate=25:duration=0.4 "
                      "-f lavfi -i sine=frequency=440:duration=0.4 -c:v mpeg4 -c:a mp2");
}

class FFEncoderStress : public TEncoderTest {
 protected:
  void SetUp() override {
    TEncoderTest::SetUp();
    RecordProgress();
  }
};

// Every cycle ends with one event per task and the final one, whatever moment
// the stop hits: before a worker ran, while one waits for the main thread,
// between tasks.
TEST_F(FFEncoderStress, FiftyStartStopCycles) {
  for (int cycle = 0; cycle < 50; ++cycle) {
    ClearRecords();
    const int tasks = 1 + cycle % 3;
    for (int i = 0; i < tasks; ++i) {
      const std::string name = "cycle" + std::to_string(cycle) + "_" + std::to_string(i) + ".mkv";
      ASSERT_EQ(AddTask(TinyFile(), name, AvOptions()), i);
    }
    encoder_.SetTriggerEventInMainThread(cycle % 6 != 5);
    encoder_.StartTask(1 + cycle % 2);
    if (cycle % 4 == 3) std::this_thread::sleep_for(std::chrono::milliseconds(cycle % 7));
    encoder_.Stop(cycle % 5 != 0);
    ASSERT_TRUE(ServeUntilFinal()) << cycle;
    const auto events = Terminates();
    ASSERT_EQ(events.size(), std::size_t(tasks + 1)) << cycle;
    EXPECT_EQ(events.back().info.TaskIndex, -1) << cycle;
    for (const auto& event : events) EXPECT_FALSE(event.info.Exception) << cycle << event.info.ExceptionMsg;
    encoder_.ClearTasks();
  }
}

TEST_F(FFEncoderStress, FiftyFullRuns) {
  for (int run = 0; run < 50; ++run) {
    const int tasks = 1 + run % 2;
    for (int i = 0; i < tasks; ++i) {
      const std::string name = "run" + std::to_string(run) + "_" + std::to_string(i);
      if ((run + i) % 2 == 0)
        ASSERT_EQ(AddTask(TinyFile(), name + ".mkv", AvOptions()), i);
      else
        ASSERT_EQ(AddTask(EncoderAudioFile(), name + ".wav", TOutputOptions{}), i);
    }
    const int threadCount = run % 3;  // 0: on this thread
    encoder_.StartTask(threadCount);
    if (threadCount == 0) {
      EXPECT_TRUE(FinalSeen()) << run;
    } else {
      ASSERT_TRUE(ServeUntilFinal()) << run;
    }
    const auto events = Terminates();
    ASSERT_EQ(events.size(), std::size_t(tasks + 1)) << run;
    for (const auto& event : events) EXPECT_TRUE(event.info.Finished) << run << event.info.ExceptionMsg;
    EXPECT_EQ(events.back().info.TaskIndex, -1);
    EXPECT_FALSE(ProgressTasks().empty()) << run;
    ClearRecords();
    encoder_.ClearTasks();
  }
}

// Lists of 5 to 40 tasks, 200 tasks in all, each a tone of a random length,
// run two at a time and stopped at a random point (or not at all): every
// task's end reaches the main thread exactly once, after its progress, and
// the list's end comes last.
TEST_F(FFEncoderStress, TwoHundredTasksOfRandomLengthStoppedAtRandomPoints) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const int lengths[] = {10, 40, 80, 150, 300, 600};
  TSeenRecorder recorder;
  recorder.Bind(encoder_, true);
  int added = 0;
  for (int list = 0; added < 200; ++list) {
    const int count = std::min(200 - added, pick(5, 40));
    for (int i = 0; i < count; ++i) {
      const std::string name = "list" + std::to_string(list) + "_" + std::to_string(i) + ".wav";
      ASSERT_EQ(AddTask(ToneFile(lengths[pick(0, 5)]), name, TOutputOptions{}), i);
    }
    recorder.Clear();
    encoder_.StartTask(2);
    const int stop = pick(0, 3);  // 0: never; 1: at once; 2: after some time; 3: after some events
    if (stop == 2)
      Serve(
          main_, [] { return false; }, std::chrono::milliseconds(pick(0, 150)));
    if (stop == 3) {
      const size_t events = size_t(pick(1, 2 * count));
      Serve(
          main_, [&] { return recorder.Seen().size() >= events || recorder.ListEnded(); }, 60s);
    }
    if (stop != 0) encoder_.Stop(pick(0, 1) == 1);
    ASSERT_TRUE(Serve(
        main_, [&] { return recorder.ListEnded(); }, 120s))
        << "list " << list;
    main_.ServePending();  // nothing may follow the list's end
    ASSERT_EQ(DeliveryFault(recorder.Seen(), count, std::this_thread::get_id()), "")
        << "list " << list << " of " << count << " tasks, stop " << stop;
    encoder_.ClearTasks();
    added += count;
  }
}

// The check above catches a delivery that loses an end or changes the order:
// a main thread that drops or swaps one posted call stands for such a fault.
TEST(FFEncoderDeliveryCheck, ALostOrSwappedPostIsCaught) {
  const struct {
    TFaultyMainThread::TFault fault;
    int at;  // posts 0 to 3 are the tasks' ends, 4 the list's
    bool caught;
  } cases[] = {{TFaultyMainThread::kNone, -1, false},
               {TFaultyMainThread::kDrop, 1, true},
               {TFaultyMainThread::kDrop, 4, true},
               {TFaultyMainThread::kSwap, 3, true}};
  const std::string folder = TempFolder("delivery-check");
  int index = 0;
  for (const auto& c : cases) {
    TFaultyMainThread main(c.fault, c.at);
    TSeenRecorder recorder;
    {
      TFFEncoder encoder;
      encoder.SetMainThread(&main);
      recorder.Bind(encoder, false);  // no progress: only ends are posted
      for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(encoder.AddTask(ToneFile(40)), i);
        TOutputOptions options;
        const std::string out = folder + "/" + std::to_string(index) + "_" + std::to_string(i) + ".wav";
        ASSERT_TRUE(encoder.SetOutputFile(i, out, &options)) << encoder.LastErrMsg();
      }
      encoder.StartTask(2);
      Serve(
          main, [&] { return recorder.ListEnded(); }, 2s);
      Serve(
          main, [] { return false; }, 50ms);
    }
    const std::string fault = DeliveryFault(recorder.Seen(), 4, std::this_thread::get_id());
    EXPECT_EQ(!fault.empty(), c.caught) << "case " << index << ": " << fault;
    ++index;
  }
}

}  // namespace
}  // namespace mediaconv::test
