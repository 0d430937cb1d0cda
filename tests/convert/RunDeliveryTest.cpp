// A run on two lanes of the real encoder: how the ends of its tasks reach the
// main thread, and which threads a run starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include "RunTestSupport.h"
#include "app/FileNameHelpers.h"
#include "convert/ConversionRun.h"
#include "convert/FFEncoderRunAdapter.h"
#include "convert/RunEventBinding.h"
#include "engine/tasks/FFEncoder.h"
#include "profiles/FormatCatalogue.h"

namespace mediaconv::convert::test {
namespace {

using namespace std::chrono_literals;

constexpr int kLanes = 2;

// A tone of the given length in milliseconds.
std::string Tone(int milliseconds) {
  return MediaFixture("run_delivery_" + std::to_string(milliseconds) + "ms.wav",
                      "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=" +
                          std::to_string(milliseconds / 1000.0) + " -ac 1");
}

// The threads of this process.
std::set<std::string> ProcessThreads() {
  std::set<std::string> threads;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error))
    threads.insert(entry.path().filename());
  return threads;
}

// Records, beside what TRecordingView keeps, each row's ends and what came
// after them, and samples the process's threads at every call.
class TDeliveryView : public TRecordingView {
 public:
  void ProgressListCleared() override {
    TRecordingView::ProgressListCleared();
    Ends.clear();
    Faults.clear();
    Summaries = 0;
  }
  void ProgressRowAdded(int index, const TProgressRow& row) override {
    Sample();
    TRecordingView::ProgressRowAdded(index, row);
    Ends.push_back(0);
  }
  void ProgressRowChanged(int index, const TProgressRow& row) override {
    Sample();
    if (Summaries > 0) Faults.push_back("row " + std::to_string(index) + " changed after the summary");
    if (Ends.at(index) > 0) Faults.push_back("row " + std::to_string(index) + " changed after its end");
    if (row.Status == kStatusFinished || row.Status == kStatusFailed) ++Ends.at(index);
    TRecordingView::ProgressRowChanged(index, row);
  }
  void ShowProgress(const TProgressDisplay& display) override {
    Sample();
    TRecordingView::ShowProgress(display);
  }
  void ShowSummary(const TSummary& summary) override {
    Sample();
    TRecordingView::ShowSummary(summary);
  }

  // The threads seen so far that were not there at Baseline, and the most of
  // them seen at once.
  void Baseline() {
    baseline_ = ProcessThreads();
    NewThreads.clear();
    MostAtOnce = 0;
  }
  void Sample() {
    size_t now = 0;
    for (const std::string& thread : ProcessThreads())
      if (!baseline_.count(thread)) {
        NewThreads.insert(thread);
        ++now;
      }
    MostAtOnce = std::max(MostAtOnce, now);
  }

  std::vector<int> Ends;  // per row: how often it reached Finish. or Failed.
  std::vector<std::string> Faults;
  std::set<std::string> NewThreads;
  size_t MostAtOnce = 0;

 private:
  std::set<std::string> baseline_;
};

class RunDeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<TRunEncoder*> lanes;
    for (int lane = 0; lane < kLanes; ++lane) {
      ASSERT_TRUE(encoders_[lane].LoadLibraries("")) << encoders_[lane].LastErrMsg();
      encoders_[lane].SetMainThread(&mainThread_);
      encoders_[lane].SetProgressInterval(100);
      adapters_.push_back(std::make_unique<TFFEncoderRunAdapter>(encoders_[lane]));
      lanes.push_back(adapters_.back().get());
    }
    run_ = std::make_unique<TConversionRun>(lanes, view_, mainThread_);
    for (int lane = 0; lane < kLanes; ++lane)
      bindings_.push_back(std::make_unique<TRunEventBinding>(encoders_[lane], *run_, lane));
  }
  void TearDown() override {
    bindings_.clear();
    run_.reset();
  }

  void Start(const std::vector<std::string>& files) {
    std::vector<TFileListRow> rows;
    for (const std::string& file : files) rows.push_back(RowFor(file));
    options_.Choice = {profiles::kClassAudio, 1, 2, app::WithTrailingSeparator(TempFolder("run-delivery"))};
    options_.Settings = &settings_;
    run_->Start(rows, options_);
  }
  // Serves until done() or the time is up, sampling the threads meanwhile.
  bool Serve(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      mainThread_.WaitAndServe(2ms);
      view_.Sample();
    }
    return true;
  }
  // The run has shown its summary and its encoders' lists are cleared.
  bool Ended() const {
    if (!run_->Completed()) return false;
    for (const engine::TFFEncoder& encoder : encoders_)
      if (encoder.TasksCount() > 0) return false;
    return true;
  }

  app::TQueueMainThread mainThread_;
  engine::TFFEncoder encoders_[kLanes];
  std::vector<std::unique_ptr<TFFEncoderRunAdapter>> adapters_;
  TDeliveryView view_;
  std::unique_ptr<TConversionRun> run_;
  std::vector<std::unique_ptr<TRunEventBinding>> bindings_;
  app::AppSettings settings_;
  TRunOptions options_;
};

// Runs of 5 to 40 files, 200 in all, each a tone of a random length, on two
// lanes, cancelled at a random point or not at all: every row ends exactly
// once, nothing of it changes afterwards, and the summary comes last.
TEST_F(RunDeliveryTest, TwoHundredFilesOnTwoLanesCancelledAtRandomPoints) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const int lengths[] = {10, 40, 80, 150, 300, 600};
  int started = 0;
  for (int runs = 0; started < 200; ++runs) {
    const int count = std::min(200 - started, pick(5, 40));
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) files.push_back(Tone(lengths[pick(0, 5)]));
    Start(files);
    const int cancel = pick(0, 3);  // 0: never; 1: at once; 2: after some time; 3: after some rows
    if (cancel == 2) Serve([] { return false; }, std::chrono::milliseconds(pick(0, 300)));
    if (cancel == 3) {
      const int rows = pick(1, count);
      Serve(
          [&] {
            return std::count_if(view_.Ends.begin(), view_.Ends.end(), [](int ends) { return ends > 0; }) >=
                       rows ||
                   run_->Completed();
          },
          60s);
    }
    if (cancel != 0) run_->Cancel();
    ASSERT_TRUE(Serve([this] { return Ended(); }, 120s)) << "run " << runs;

    SCOPED_TRACE("run " + std::to_string(runs) + " of " + std::to_string(count) + " files, cancel " +
                 std::to_string(cancel));
    EXPECT_EQ(view_.Faults, std::vector<std::string>{});
    ASSERT_EQ(view_.Ends.size(), size_t(count));
    for (int row = 0; row < count; ++row) EXPECT_EQ(view_.Ends[row], 1) << "row " << row;
    EXPECT_EQ(view_.Summaries, 1);
    EXPECT_EQ(view_.Events.back(), "summary");
    EXPECT_EQ(run_->EndedCount(), count);
    EXPECT_EQ(view_.Summary.TotalFiles, count);
    EXPECT_EQ(view_.Summary.SucceededCount + view_.Summary.FailedCount, count);
    if (cancel == 0) {
      EXPECT_EQ(view_.Summary.SucceededCount, count);
    }
    EXPECT_EQ(view_.Threads, std::set<std::thread::id>{std::this_thread::get_id()});
    if (testing::Test::HasFailure()) return;
    started += count;
  }
}

// The threads a run starts are its lanes' own: one checking files while the
// tasks are set up, then one worker per task, never more than one per lane
// at once. No thread is started to hand an event over.
TEST_F(RunDeliveryTest, ARunStartsNoThreadButItsLanesWorkers) {
  // The first run of the process starts what stays for its life (the
  // logger's).
  Start({Tone(40), Tone(40)});
  ASSERT_TRUE(Serve([this] { return Ended(); }, 60s));

  const int files = 12;
  view_.Baseline();
  Start(std::vector<std::string>(files, Tone(150)));
  ASSERT_TRUE(Serve([this] { return Ended(); }, 120s));
  EXPECT_EQ(view_.Summary.SucceededCount, files);
  EXPECT_LE(view_.NewThreads.size(), size_t(files + kLanes));
  EXPECT_GE(view_.NewThreads.size(), 1u);  // the sampling sees the workers
  // A worker may still be leaving as its lane's next one starts.
  EXPECT_LE(view_.MostAtOnce, size_t(kLanes + 1));
}

}  // namespace
}  // namespace mediaconv::convert::test
