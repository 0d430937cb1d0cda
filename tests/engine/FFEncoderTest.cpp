/*
 * Drives the TFFEncoder task list end to end: adding tasks with their inputs and outputs, the
 * limits and refusals around them, and runs that convert real files. Runs go to worker threads, or
 * to the calling thread with StartTask(0). A run sends one terminate event per task, then a final
 * event with TaskIndex -1. By default, progress, preview bitmaps and list-done callbacks are
 * handed to a main thread that the fixture serves, so asynchronous tests serve it until the final
 * event. Edits are refused from StartTask until ClearTasks. Output records are traced into the
 * transcoder settings, the codec templates and the written files, and the hooks' hand-offs are
 * checked between worker and handler.
 */
#include "engine/tasks/FFEncoder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EncoderTestSupport.h"
#include "engine/loader/Av.h"

namespace mediaconv::test {
namespace {

using namespace engine;
namespace fs = std::filesystem;

// The message of the EEncoderError that fn raises, or "(no exception)".
template <typename F>
std::string RefusalOf(F&& fn) {
  // Only EEncoderError is caught, so any other exception still fails the test. A normal return
  // gives the marker text, which lets a test assert that a call was allowed.
  try {
    fn();
  } catch (const EEncoderError& error) {
    return error.what();
  }
  return "(no exception)";
}

// Reads the "b" option of the task's codec template for that media type. If the read fails, the
// result stays -1 and the failure is recorded too.
int64_t TemplateBitrate(TFFmpeg& task, AVMediaType type) {
  int64_t bitrate = -1;
  EXPECT_GE(av::av_opt_get_int(task.OptionStore().CodecTemplate(type), "b", 0, &bitrate), 0);
  return bitrate;
}

using FFEncoderProperties = TEncoderTest;

// A fresh encoder has no tasks, no handlers and no error text, delivers events on the main thread,
// and starts with a progress interval of 500.
TEST_F(FFEncoderProperties, DefaultsOfANewEncoder) {
  TFFEncoder encoder;
  EXPECT_FALSE(encoder.Preview());
  EXPECT_FALSE(encoder.PreviewBitmap());
  EXPECT_EQ(encoder.ProgressInterval(), 500);
  EXPECT_EQ(encoder.ThreadPriority(), tpNormal);
  EXPECT_TRUE(encoder.TriggerEventInMainThread());
  EXPECT_EQ(encoder.TasksCount(), 0);
  EXPECT_EQ(encoder.LastErrMsg(), "");
  EXPECT_FALSE(encoder.OnProgress);
  EXPECT_FALSE(encoder.OnTerminate);
}

// Any value at or below 100, zero and negatives included, is stored as 100. Values of 101 and
// above are kept.
TEST_F(FFEncoderProperties, ProgressIntervalOf100OrLessStores100) {
  const struct {
    int set, stored;
  } cases[] = {{50, 100}, {100, 100}, {101, 101}, {0, 100}, {-5, 100}, {2000, 2000}};
  for (const auto& c : cases) {
    encoder_.SetProgressInterval(c.set);
    EXPECT_EQ(encoder_.ProgressInterval(), c.stored) << c.set;
  }
}

// The flags reach tasks already listed and tasks added later. The two flags are independent:
// clearing preview leaves previewBitmap set.
TEST_F(FFEncoderProperties, PreviewFlagsReachTasksInTheListAndLaterOnes) {
  ASSERT_EQ(encoder_.AddTask(EncoderAudioFile()), 0);
  encoder_.SetPreview(true);
  encoder_.SetPreviewBitmap(true);
  EXPECT_TRUE(encoder_.Tasks(0).Settings().preview);
  EXPECT_TRUE(encoder_.Tasks(0).Settings().previewBitmap);
  ASSERT_EQ(encoder_.AddTask(EncoderAudioFile()), 1);
  EXPECT_TRUE(encoder_.Tasks(1).Settings().preview);
  encoder_.SetPreview(false);
  EXPECT_FALSE(encoder_.Tasks(0).Settings().preview);
  EXPECT_FALSE(encoder_.Tasks(1).Settings().preview);
  EXPECT_TRUE(encoder_.Tasks(1).Settings().previewBitmap);
}

// After the libraries load from the fixture's folder, the encoder's own decoder can probe a file,
// here one with a single video stream.
TEST_F(FFEncoderProperties, LibrariesLoadThroughTheLoaderAndTheProberReadsFiles) {
  EXPECT_TRUE(encoder_.LoadLibraries(folder_)) << encoder_.LastErrMsg();
  EXPECT_TRUE(encoder_.LibrariesLoaded());
  ASSERT_TRUE(encoder_.Decoder().LoadFile(EncoderAvFile())) << encoder_.Decoder().LastError();
  EXPECT_EQ(encoder_.Decoder().VideoStreamCount(), 1);
}

using FFEncoderTasks = TEncoderTest;

// A failed AddTask returns -1, adds nothing and names the file in LastErrMsg. The earlier task
// keeps its place.
TEST_F(FFEncoderTasks, AddTaskOfAMissingFileFailsWithTheReason) {
  ASSERT_EQ(encoder_.AddTask(EncoderAudioFile()), 0);
  EXPECT_EQ(encoder_.AddTask(folder_ + "/missing.wav"), -1);
  EXPECT_EQ(encoder_.TasksCount(), 1);
  EXPECT_NE(encoder_.LastErrMsg().find("missing.wav"), std::string::npos) << encoder_.LastErrMsg();
}

// An empty FileName in the caller's record is filled with the input path, and the task keeps an
// equal copy. The prober for input 0 already knows both streams but does not own its context. A
// second input has no prober.
TEST_F(FFEncoderTasks, AddTaskFillsAnEmptyFileNameAndKeepsACopyWithAProber) {
  TInputOptions options;
  options.ExtOptions = "v=1";
  ASSERT_EQ(encoder_.AddTask(EncoderAvFile(), &options), 0);
  EXPECT_EQ(options.FileName, EncoderAvFile());
  EXPECT_EQ(encoder_.Tasks(0).InputOptions(0), options);

  TFFDecoder* prober = encoder_.Tasks(0).Decoders(0);
  ASSERT_NE(prober, nullptr);
  EXPECT_EQ(prober->VideoStreamCount(), 1);
  EXPECT_EQ(prober->AudioStreamCount(), 1);
  EXPECT_FALSE(prober->OwnsContext());
  EXPECT_EQ(encoder_.Tasks(0).Decoders(1), nullptr);

  // A name given in the record is kept as it is.
  TInputOptions named;
  named.FileName = "given";
  ASSERT_EQ(encoder_.AddTask(EncoderAudioFile(), &named), 1);
  EXPECT_EQ(named.FileName, "given");
}

// An unparsable value in ExtOptions fails AddTask as a whole. No task is kept, and the message
// quotes the option and its value.
TEST_F(FFEncoderTasks, AnInputOptionErrorFailsAddTask) {
  TInputOptions options;
  options.ExtOptions = "ss=not a time";
  EXPECT_EQ(encoder_.AddTask(EncoderAudioFile(), &options), -1);
  EXPECT_EQ(encoder_.TasksCount(), 0);
  EXPECT_EQ(encoder_.LastErrMsg(), "Invalid duration specification for ss: not a time");
}

// AddTask brings the first input, so 19 more reach the limit of 20, and the next is refused before
// the record is filled. Outputs follow the same limit: the 21st is refused and the count stays 20.
TEST_F(FFEncoderTasks, TwentyInputsAndTwentyOutputsAtMost) {
  const std::string input = EncoderAudioFile();
  ASSERT_EQ(encoder_.AddTask(input), 0);
  for (int i = 1; i < 20; ++i) ASSERT_TRUE(encoder_.AddInputFile(0, input)) << i << encoder_.LastErrMsg();
  TInputOptions options;
  EXPECT_FALSE(encoder_.AddInputFile(0, input, &options));
  EXPECT_EQ(encoder_.LastErrMsg(), "max input files 20 reached");
  EXPECT_EQ(encoder_.Tasks(0).InputFileCount(), 20);
  EXPECT_EQ(options.FileName, "");  // refused before anything was touched

  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(encoder_.SetOutputFile(0, Out("out" + std::to_string(i) + ".wav")))
        << i << encoder_.LastErrMsg();
  EXPECT_FALSE(encoder_.SetOutputFile(0, Out("out20.wav")));
  EXPECT_EQ(encoder_.LastErrMsg(), "max output files 20 reached");
  EXPECT_EQ(encoder_.Tasks(0).OutputFileCount(), 20);
}

// Each failure leaves no trace. The refused input's ProgramID is not stored, so slot 1 still
// equals a default record. The unknown muxer leaves no output and an empty slot 0, and the first
// input's options survive both failures.
TEST_F(FFEncoderTasks, AFailedInputOrOutputLeavesTheTaskAsItWas) {
  TInputOptions first;
  first.ExtOptions = "v=1";
  ASSERT_EQ(encoder_.AddTask(EncoderAudioFile(), &first), 0);

  TInputOptions second;
  second.ProgramID = 3;
  EXPECT_FALSE(encoder_.AddInputFile(0, folder_ + "/missing.wav", &second));
  EXPECT_NE(encoder_.LastErrMsg(), "");
  EXPECT_EQ(encoder_.Tasks(0).InputFileCount(), 1);
  EXPECT_EQ(encoder_.Tasks(0).InputOptions(1), TInputOptions{});

  TOutputOptions output;
  output.FileFormat = "no_such_muxer";
  EXPECT_FALSE(encoder_.SetOutputFile(0, Out("bad.out"), &output));
  EXPECT_NE(encoder_.LastErrMsg(), "");
  EXPECT_EQ(encoder_.TasksCount(), 1);
  EXPECT_EQ(encoder_.Tasks(0).OutputFileCount(), 0);
  EXPECT_EQ(encoder_.Tasks(0).OutputOptions(0), TOutputOptions{});
  EXPECT_EQ(encoder_.Tasks(0).InputOptions(0), first);

  // The task still takes a good output.
  TOutputOptions good;
  // SetOutputFile fills FileName in the caller's record, as AddTask does for inputs, and the task
  // stores that same record.
  ASSERT_TRUE(encoder_.SetOutputFile(0, Out("good.wav"), &good)) << encoder_.LastErrMsg();
  EXPECT_EQ(good.FileName, Out("good.wav"));
  EXPECT_EQ(encoder_.Tasks(0).OutputOptions(0), good);
}

// The given FileName values serve as labels, since a given name is kept as it is. Removing the
// middle task moves "c" from index 2 to 1.
TEST_F(FFEncoderTasks, RemoveTaskMovesLaterTasksDown) {
  for (const char* name : {"a", "b", "c"}) {
    TInputOptions options;
    options.FileName = name;
    ASSERT_GE(encoder_.AddTask(EncoderAudioFile(), &options), 0);
  }
  encoder_.RemoveTask(1);
  ASSERT_EQ(encoder_.TasksCount(), 2);
  EXPECT_EQ(encoder_.Tasks(0).InputOptions(0).FileName, "a");
  EXPECT_EQ(encoder_.Tasks(1).InputOptions(0).FileName, "c");
}

// Even after the final event has been served, the list still counts as working. Every edit,
// StartTask included, throws EEncoderError naming the call, and the task stays. Only ClearTasks
// ends that state: it empties the list, clears LastErrMsg and lets AddTask start again at index 0.
TEST_F(FFEncoderTasks, EditsAreRefusedFromStartTaskUntilClearTasks) {
  ASSERT_EQ(AddAvTask("refused.mkv"), 0);
  // With a non-zero argument the run goes to worker threads, so the test has to serve the main
  // thread until the final event arrives.
  encoder_.StartTask(1);
  ASSERT_TRUE(ServeUntilFinal());

  const struct {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"AddTask", [&] { encoder_.AddTask(EncoderAudioFile()); }},
      {"AddInputFile", [&] { encoder_.AddInputFile(0, EncoderAudioFile()); }},
      {"SetOutputFile", [&] { encoder_.SetOutputFile(0, Out("late.wav")); }},
      {"RemoveTask", [&] { encoder_.RemoveTask(0); }},
      {"StartTask", [&] { encoder_.StartTask(1); }},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RefusalOf(c.call), std::string("Cannot ") + c.name + " while working.") << c.name;
  EXPECT_EQ(encoder_.TasksCount(), 1);

  encoder_.ClearTasks();
  EXPECT_EQ(encoder_.TasksCount(), 0);
  EXPECT_EQ(encoder_.LastErrMsg(), "");
  EXPECT_EQ(encoder_.AddTask(EncoderAudioFile()), 0);
}

using FFEncoderRun = TEncoderTest;

// With StartTask(1), tasks end strictly in order. Each terminate event comes from its own worker
// thread, three in all, none of them the calling thread. The final event follows with Finished set
// and no error.
TEST_F(FFEncoderRun, ThreeTasksOneAtATimeEndInOrderThenTheFinalEvent) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(AddAvTask("three" + std::to_string(i) + ".mkv"), i);
  RecordProgress();

  encoder_.StartTask(1);
  ASSERT_TRUE(ServeUntilFinal());

  const auto events = Terminates();
  ASSERT_EQ(events.size(), 4u);
  std::set<std::thread::id> deliveryThreads;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].info.TaskIndex, i);
    EXPECT_TRUE(events[i].info.Finished) << events[i].info.ExceptionMsg;
    EXPECT_FALSE(events[i].info.Exception) << events[i].info.ExceptionMsg;
    EXPECT_NE(events[i].thread, std::this_thread::get_id());
    deliveryThreads.insert(events[i].thread);
  }
  EXPECT_EQ(deliveryThreads.size(), 3u);
  EXPECT_EQ(events[3].info.TaskIndex, -1);
  EXPECT_TRUE(events[3].info.Finished);
  EXPECT_FALSE(events[3].info.Exception);
  EXPECT_EQ(events[3].info.ExceptionMsg, "");

  // Progress came on the main thread only, task after task.
  const auto progressTasks = ProgressTasks();
  ASSERT_FALSE(progressTasks.empty());
  // Progress task indices never go back, so one task's progress ended before the next task's
  // began.
  EXPECT_TRUE(std::is_sorted(progressTasks.begin(), progressTasks.end()));
  EXPECT_EQ(progressTasks.back(), 2);
  EXPECT_EQ(ProgressThreads(), std::set<std::thread::id>{std::this_thread::get_id()});
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ProbeStream(Out("three" + std::to_string(i) + ".mkv"), "v:0")["codec_name"], "mpeg4");
}

// StartTask(0) returns only after every event has run in the calling thread: task 0, task 1, the
// final one and all progress. Nothing needs serving afterwards.
TEST_F(FFEncoderRun, SynchronousRunDeliversEverythingInTheCallingThread) {
  for (int i = 0; i < 2; ++i) ASSERT_EQ(AddAvTask("sync" + std::to_string(i) + ".mkv"), i);
  RecordProgress();

  encoder_.StartTask(0);

  const auto events = Terminates();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].info.TaskIndex, 0);
  EXPECT_EQ(events[1].info.TaskIndex, 1);
  EXPECT_EQ(events[2].info.TaskIndex, -1);
  for (const auto& event : events) {
    EXPECT_TRUE(event.info.Finished);
    EXPECT_EQ(event.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(ProgressThreads(), std::set<std::thread::id>{std::this_thread::get_id()});
  ASSERT_FALSE(ProgressTasks().empty());
  EXPECT_EQ(ProgressTasks().back(), 1);
  // Once a synchronous run has returned, ClearTasks is allowed at once.
  encoder_.ClearTasks();
}

// An output name is settled only when its task runs. A file made after set-up keeps its content,
// and the run writes "taken(1).mkv" beside it.
TEST_F(FFEncoderRun, OutputsAppearOnlyFinishedAndNeverReplaceAFile) {
  // A user's file of the same name, made after the task was set up.
  ASSERT_EQ(AddAvTask("taken.mkv"), 0);
  std::ofstream(Out("taken.mkv")) << "user's";
  // Set up but never started: nothing is left behind.
  ASSERT_EQ(AddAvTask("never.mkv"), 1);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_))
    names.push_back(entry.path().filename());
  // Queued tasks hold nothing of their outputs yet.
  EXPECT_EQ(names, std::vector<std::string>{"taken.mkv"});
  EXPECT_FALSE(std::filesystem::exists(Out("never.mkv")));
  // Removing the never-started task must leave nothing behind, which the second listing checks.
  encoder_.RemoveTask(1);

  encoder_.StartTask(0);
  const auto events = Terminates();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].info.Finished);
  EXPECT_EQ(events[0].info.OutputFileName, Out("taken(1).mkv"));
  encoder_.ClearTasks();
  std::string kept;
  std::getline(std::ifstream(Out("taken.mkv")), kept);
  EXPECT_EQ(kept, "user's");
  EXPECT_EQ(ProbeStream(Out("taken(1).mkv"), "v:0")["codec_name"], "mpeg4");
  names.clear();
  for (const auto& entry : std::filesystem::directory_iterator(folder_))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // Exactly these two files remain, so the run left no other file in the folder.
  EXPECT_EQ(names, (std::vector<std::string>{"taken(1).mkv", "taken.mkv"}));
}

// An empty list sends no event at all, not even the final one. It still counts as working, so
// AddTask is refused. ClearTasks is allowed and readies the next StartTask: 1 for workers, 0 for
// the calling thread.
TEST_F(FFEncoderRun, AnEmptyListSendsNothingAndCanBeCleared) {
  for (int threadCount : {1, 0}) {
    encoder_.StartTask(threadCount);
    // A predicate that is never true makes ServeUntil serve the main thread for the full 100ms, so
    // any stray event has time to arrive.
    ServeUntil([] { return false; }, 100ms);  // time for a stray event
    EXPECT_TRUE(Terminates().empty()) << threadCount;
    EXPECT_EQ(RefusalOf([&] { encoder_.AddTask(EncoderAudioFile()); }), "Cannot AddTask while working.");
    EXPECT_EQ(RefusalOf([&] { encoder_.ClearTasks(); }), "(no exception)");
  }
}

// A task that cannot start ends with Finished false, Exception set and its message. The run then
// goes on to the next task and the final event.
TEST_F(FFEncoderRun, ATaskThatCannotStartEndsWithItsErrorAndTheNextRuns) {
  ASSERT_EQ(encoder_.AddTask(EncoderAudioFile()), 0);  // no output
  ASSERT_EQ(AddAvTask("after.mkv"), 1);

  encoder_.StartTask(1);
  ASSERT_TRUE(ServeUntilFinal());

  const auto events = Terminates();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].info.TaskIndex, 0);
  EXPECT_FALSE(events[0].info.Finished);
  EXPECT_TRUE(events[0].info.Exception);
  EXPECT_EQ(events[0].info.ExceptionMsg, "At least one output file must be specified");
  EXPECT_EQ(events[1].info.TaskIndex, 1);
  EXPECT_TRUE(events[1].info.Finished) << events[1].info.ExceptionMsg;
  EXPECT_EQ(events[2].info.TaskIndex, -1);
  EXPECT_TRUE(fs::exists(Out("after.mkv")));
}

// The worker of the first task waits to hand a progress event to the main
// thread, which serves nothing until it calls Stop(true).
TEST_F(FFEncoderRun, StopWithWaitInTheFirstOfThreeTasksServesTheWaitingWorker) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(AddAvTask("stop" + std::to_string(i) + ".mkv"), i);
  RecordProgress();

  encoder_.StartTask(1);
  // Returns once a worker is blocked on a hand-off to the main thread, which the test has not
  // served.
  ASSERT_TRUE(WaitForBlockedWorker());
  EXPECT_EQ(RefusalOf([&] { encoder_.ClearTasks(); }), "Cannot ClearTasks while working.");
  encoder_.Stop(true);  // returns only when served: a deadlock hangs here
  // The main thread's waiting count is back to zero, so Stop(true) itself served the blocked
  // hand-off.
  EXPECT_EQ(main_.waiting.load(), 0);
  ASSERT_TRUE(ServeUntilFinal());

  const auto events = Terminates();
  ASSERT_EQ(events.size(), 4u);
  std::set<int> ended;
  for (int i = 0; i < 3; ++i) {
    ended.insert(events[i].info.TaskIndex);
    // The blocked task and the two never started all end with Finished false and no exception.
    // Their order is left open, so the indices are gathered in a set.
    EXPECT_FALSE(events[i].info.Finished) << events[i].info.TaskIndex;
    EXPECT_FALSE(events[i].info.Exception) << events[i].info.ExceptionMsg;
  }
  EXPECT_EQ(ended, (std::set<int>{0, 1, 2}));
  EXPECT_EQ(events[3].info.TaskIndex, -1);
  EXPECT_TRUE(events[3].info.Finished);
  // Progress came only from task 0, so no later task began after the stop.
  const auto progressTasks = ProgressTasks();
  EXPECT_EQ(std::set<int>(progressTasks.begin(), progressTasks.end()),
            std::set<int>{0});  // no further task started
  encoder_.ClearTasks();
  EXPECT_EQ(encoder_.TasksCount(), 0);
}

// With StartTask(2), both tasks run together and their handlers can overlap. Task 0's handler
// sleeps 300 ms, yet the final handler may begin only after both per-task handlers have ended. The
// log holds a begin and an end for 0, 1 and -1: six lines.
TEST_F(FFEncoderRun, TheFinalEventWaitsForEveryPerTaskDelivery) {
  for (int i = 0; i < 2; ++i) ASSERT_EQ(AddAvTask("slow" + std::to_string(i) + ".mkv"), i);
  encoder_.OnTerminate = [this](TCustomEncoder&, const TTerminateInfo& info) {
    const std::string index = std::to_string(info.TaskIndex);
    Log("begin " + index);
    // The first task's handler is slow; the second task's overlaps it.
    if (info.TaskIndex == 0) std::this_thread::sleep_for(300ms);
    Log("end " + index);
  };

  encoder_.StartTask(2);
  ASSERT_TRUE(ServeUntil([&] {
    const auto lines = LogLines();
    return std::find(lines.begin(), lines.end(), "end -1") != lines.end();
  }));

  const auto order = LogLines();
  ASSERT_EQ(order.size(), 6u);
  // Gives an entry's position in the log. A missing entry gives the log's size, which places it
  // after all the others.
  const auto at = [&](const std::string& entry) {
    return std::find(order.begin(), order.end(), entry) - order.begin();
  };
  EXPECT_GT(at("begin -1"), at("end 0"));
  EXPECT_GT(at("begin -1"), at("end 1"));
}

// The handler records the event and then throws on every call. The run still sends the final
// event, so two events are recorded.
TEST_F(FFEncoderRun, AThrowingTerminateHandlerStillLetsTheFinalEventCome) {
  ASSERT_EQ(AddAvTask("throwing.mkv"), 0);
  encoder_.OnTerminate = [this](TCustomEncoder&, const TTerminateInfo& info) {
    {
      std::scoped_lock lock(mutex_);
      terminates_.push_back({info, std::this_thread::get_id()});
    }
    throw std::runtime_error("handler failed");
  };
  encoder_.StartTask(1);
  EXPECT_TRUE(ServeUntilFinal());
  EXPECT_EQ(Terminates().size(), 2u);
}

// Destroying the encoder while a worker is blocked on a progress hand-off must stop the tasks and
// release that worker. Afterwards nothing waits on the main thread, and OnProgress never ran.
TEST_F(FFEncoderRun, DestroyingAWorkingEncoderStopsItsTasksAndServesTheirHandOffs) {
  bool progressed = false;
  {
    TFFEncoder encoder;
    encoder.SetMainThread(&main_);
    encoder.SetProgressInterval(100);
    encoder.OnProgress = [&](TCustomEncoder&, TProgressInfo*) { progressed = true; };
    encoder.OnTerminate = [](TCustomEncoder&, const TTerminateInfo&) {};
    ASSERT_EQ(encoder.AddTask(EncoderAvFile()), 0);
    TOutputOptions options = AvOptions();
    ASSERT_TRUE(encoder.SetOutputFile(0, Out("destroyed.mkv"), &options)) << encoder.LastErrMsg();
    ASSERT_EQ(encoder.AddTask(EncoderAvFile()), 1);
    encoder.StartTask(1);
    ASSERT_TRUE(WaitForBlockedWorker());
  }
  EXPECT_EQ(main_.waiting.load(), 0);
  EXPECT_FALSE(progressed);  // the handler was removed before the hand-off ran
}

// Only the first progress call stops, because of the exchange. StartTask(0) then returns with all
// three tasks ended unfinished and the final event sent.
TEST_F(FFEncoderRun, StopInsideASynchronousRunEndsEveryTaskBeforeStartTaskReturns) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(AddAvTask("syncstop" + std::to_string(i) + ".mkv"), i);
  std::atomic<bool> stopped{false};
  encoder_.OnProgress = [&stopped](TCustomEncoder& sender, TProgressInfo*) {
    if (!stopped.exchange(true)) sender.Stop(true);  // cannot wait for its own run: must not hang
  };

  encoder_.StartTask(0);

  const auto events = Terminates();
  ASSERT_EQ(events.size(), 4u);
  std::set<int> ended;
  for (int i = 0; i < 3; ++i) {
    ended.insert(events[i].info.TaskIndex);
    EXPECT_FALSE(events[i].info.Finished);
  }
  EXPECT_EQ(ended, (std::set<int>{0, 1, 2}));
  EXPECT_EQ(events[3].info.TaskIndex, -1);
  encoder_.ClearTasks();
}

// In a worker run, the final handler may call ClearTasks. After the run the list is empty and
// AddTask starts again at 0, unlike in the synchronous case below.
TEST_F(FFEncoderRun, TheFinalHandlerMayClearTheList) {
  for (int i = 0; i < 2; ++i) ASSERT_EQ(AddAvTask("cleared" + std::to_string(i) + ".mkv"), i);
  encoder_.OnTerminate = [this](TCustomEncoder& sender, const TTerminateInfo& info) {
    if (info.TaskIndex == -1) sender.ClearTasks();
    std::scoped_lock lock(mutex_);
    terminates_.push_back({info, std::this_thread::get_id()});
  };
  encoder_.StartTask(1);
  ASSERT_TRUE(ServeUntilFinal());
  EXPECT_EQ(encoder_.TasksCount(), 0);
  EXPECT_EQ(encoder_.AddTask(EncoderAudioFile()), 0);
}

// In a synchronous run, the final handler still counts as working, so ClearTasks is refused there.
// WhenListDone queues its call on the main loop, where it runs only at the ServePending after
// StartTask has returned.
TEST_F(FFEncoderRun, ListDoneCallbackComesAfterTheFinalEventOfASynchronousRun) {
  ASSERT_EQ(AddAvTask("done0.mkv"), 0);
  std::vector<std::string> order;
  encoder_.OnTerminate = [&](TCustomEncoder& sender, const TTerminateInfo& info) {
    if (info.TaskIndex != -1) return;
    // Refused here: the list is done only once this handler has returned.
    order.push_back(RefusalOf([&] { sender.ClearTasks(); }));
    sender.WhenListDone([&] {
      encoder_.ClearTasks();
      order.push_back("cleared");
    });
  };
  encoder_.StartTask(0);
  EXPECT_EQ(order, std::vector<std::string>{"Cannot ClearTasks while working."});
  main_.ServePending();
  EXPECT_EQ(order, (std::vector<std::string>{"Cannot ClearTasks while working.", "cleared"}));
  EXPECT_EQ(encoder_.TasksCount(), 0);

  // An idle list hands over at once, still through the main loop.
  bool idle = false;
  // With no run in progress, the callback is still queued, not called inline.
  encoder_.WhenListDone([&] { idle = true; });
  EXPECT_FALSE(idle);
  main_.ServePending();
  EXPECT_TRUE(idle);
}

// A callback queued by an encoder that is destroyed before the main loop serves it must not run.
TEST_F(FFEncoderRun, ListDoneCallbackOfAGoneEncoderDoesNothing) {
  bool called = false;
  {
    TFFEncoder encoder;
    encoder.SetMainThread(&main_);
    encoder.WhenListDone([&] { called = true; });
  }
  main_.ServePending();
  EXPECT_FALSE(called);
}

TEST_F(FFEncoderRun, WorkersRunWithTheThreadPriority) {
  // Raising a thread's priority needs privileges; without them it stays normal.
  bool mayRaise = false;
  // The trial on a throwaway thread shows whether this process may set a nice value of -20.
  // Without that right, tpTimeCritical is expected to leave the worker at 0.
  std::thread([&] { mayRaise = setpriority(PRIO_PROCESS, id_t(gettid()), -20) == 0; }).join();
  const struct {
    TThreadPriority priority;
    int nice;
  } cases[] = {{tpIdle, 19}, {tpLower, 5}, {tpNormal, 0}, {tpTimeCritical, mayRaise ? -20 : 0}};
  encoder_.SetTriggerEventInMainThread(false);  // progress on the worker itself
  encoder_.OnProgress = [this](TCustomEncoder&, TProgressInfo*) {
    // On Linux, getpriority with PRIO_PROCESS and a thread id reads that one thread's nice value.
    Log(std::to_string(getpriority(PRIO_PROCESS, id_t(gettid()))));
  };
  for (const auto& c : cases) {
    // Records are cleared, so each priority is checked only against its own run's log lines.
    ClearRecords();
    ASSERT_EQ(AddAvTask("priority.mkv"), 0);
    encoder_.SetThreadPriority(c.priority);
    encoder_.StartTask(1);
    ASSERT_TRUE(ServeUntilFinal());
    const auto nices = LogLines();
    ASSERT_FALSE(nices.empty());
    for (const auto& nice : nices) EXPECT_EQ(nice, std::to_string(c.nice)) << c.priority;
    encoder_.ClearTasks();
  }
}

using FFEncoderOutputOptions = TEncoderTest;

// One output's expected result. The position in codecs is the audio stream's index.
struct TCodecCase {
  const char* name;
  const char* recordCodec;
  const char* extOptions;
  std::vector<std::string> codecs;  // of a:0, a:1, ...
};

// The record's AudioCodec, if set, gives the first audio stream; otherwise the text's first acodec
// does. The added streams take the text's acodec values in turn, wherever newaudio stands. For
// example, "acodec=mp2, newaudio, acodec=flac, newaudio" gives mp2 for the first stream, mp2 for
// the first added one and flac for the second. Lines may be split by "\n", "\r\n" or the literal
// "<CRLF>".
TEST_F(FFEncoderOutputOptions, CodecsOfTheRecordAndTheOptionText) {
  const TCodecCase cases[] = {
      {"text codec fills an empty record", "", "acodec=mp2", {"mp2"}},
      {"record codec wins for the first stream", "pcm_s16le", "acodec=mp2", {"pcm_s16le"}},
      {"added stream takes the queued value", "", "newaudio=\r\nacodec=mp2", {"mp2", "mp2"}},
      {"second value goes to the second added stream",
       "",
       "acodec=mp2<CRLF>newaudio<CRLF>acodec=flac<CRLF>newaudio",
       {"mp2", "mp2", "flac"}},
      {"record codec and queued text values", "flac", "newaudio\nacodec=mp2", {"flac", "mp2"}},
  };
  int index = 0;
  for (const auto& c : cases) {
    TOutputOptions options;
    options.AudioCodec = c.recordCodec;
    options.ExtOptions = c.extOptions;
    ASSERT_EQ(AddTask(EncoderAudioFile(), "codec" + std::to_string(index) + ".mka", options), index)
        << c.name;
    ++index;
  }
  encoder_.StartTask(1);
  ASSERT_TRUE(ServeUntilFinal());
  for (const auto& event : Terminates()) EXPECT_TRUE(event.info.Finished) << event.info.ExceptionMsg;

  index = 0;
  for (const auto& c : cases) {
    const std::string output = Out("codec" + std::to_string(index++) + ".mka");
    for (std::size_t i = 0; i < c.codecs.size(); ++i)
      EXPECT_EQ(ProbeStream(output, "a:" + std::to_string(i))["codec_name"], c.codecs[i])
          << c.name << " a:" << i;
    // No audio stream beyond the expected ones may exist.
    EXPECT_TRUE(ProbeStream(output, "a:" + std::to_string(c.codecs.size())).empty()) << c.name;
  }
}

// Without a target, the record's bitrates beat ab and b in the text, and a record value of -1 lets
// the text's ab and vb through. A VCD target sets 224000 and 1150000 whatever the record and text
// say, and its codecs are emptied in the record.
TEST_F(FFEncoderOutputOptions, RecordBitratesOverrideTheTextUnlessATargetIsSet) {
  const struct {
    const char* name;
    int audioBitrate, videoBitrate, target;
    const char* extOptions;
    int64_t audio, video;
  } cases[] = {
      {"record over text", 128000, 300000, kTargetNone, "ab=64000\nb=200000", 128000, 300000},
      {"text without record", -1, -1, kTargetNone, "ab=64000\nvb=200000", 64000, 200000},
      {"target suppresses both", 128000, 300000, kTargetVcd, "", 224000, 1150000},
  };
  int index = 0;
  for (const auto& c : cases) {
    TOutputOptions options = AvOptions();
    options.AudioBitrate = c.audioBitrate;
    options.VideoBitrate = c.videoBitrate;
    options.Target = c.target;
    if (c.target != kTargetNone) options.VideoCodec = options.AudioCodec = "";
    options.TargetNorm = kTargetNormPal;
    options.ExtOptions = c.extOptions;
    ASSERT_EQ(AddTask(EncoderAvFile(), "rate" + std::to_string(index) + ".mpg", options), index) << c.name;
    EXPECT_EQ(TemplateBitrate(encoder_.Tasks(index), AVMEDIA_TYPE_AUDIO), c.audio) << c.name;
    EXPECT_EQ(TemplateBitrate(encoder_.Tasks(index), AVMEDIA_TYPE_VIDEO), c.video) << c.name;
    ++index;
  }
}

// A target's audio rate belongs to its own audio codec; a record naming
// another codec keeps its own audio rate (the DVD's 448 kb/s is more than MP2
// takes). The video rate stays the target's.
TEST_F(FFEncoderOutputOptions, ATargetWithAnotherAudioCodecKeepsTheRecordsAudioRate) {
  const struct {
    const char* name;
    int target;
    const char* audioCodec;
    int audioBitrate;
    int64_t audio, video;
  } cases[] = {
      {"dvd with mp2", kTargetDvd, "mp2", 224000, 224000, 6000000},
      {"dvd with its own ac3", kTargetDvd, "ac3", 224000, 448000, 6000000},
      {"dvd without a codec", kTargetDvd, "", 224000, 448000, 6000000},
      {"dvd with mp2 but no rate", kTargetDvd, "mp2", -1, 448000, 6000000},
      {"svcd with its own mp2", kTargetSvcd, "mp2", 128000, 224000, 2040000},
  };
  // A DVD with mp2 but no rate gets the DVD's 448000. SVCD's own codec is mp2, so the target's
  // 224000 replaces the record's 128000. The record's video rate of 4000000 is always overridden
  // by the target's.
  int index = 0;
  for (const auto& c : cases) {
    TOutputOptions options;
    options.Target = c.target;
    options.TargetNorm = kTargetNormPal;
    options.AudioCodec = c.audioCodec;
    options.AudioBitrate = c.audioBitrate;
    options.VideoBitrate = 4000000;
    ASSERT_EQ(AddTask(EncoderAvFile(), "target" + std::to_string(index) + ".mpg", options), index) << c.name;
    EXPECT_EQ(TemplateBitrate(encoder_.Tasks(index), AVMEDIA_TYPE_AUDIO), c.audio) << c.name;
    EXPECT_EQ(TemplateBitrate(encoder_.Tasks(index), AVMEDIA_TYPE_VIDEO), c.video) << c.name;
    ++index;
  }
}

// An NTSC DVD with mp2 must convert all the way: the file holds mp2 at 224000 and a 720x480
// picture.
TEST_F(FFEncoderOutputOptions, DvdTargetWithMp2Converts) {
  TOutputOptions options;
  options.Target = kTargetDvd;
  options.TargetNorm = kTargetNormNtsc;
  options.AudioCodec = "mp2";
  options.AudioBitrate = 224000;
  options.AudioSampleRate = 48000;
  ASSERT_EQ(AddTask(EncoderAvFile(), "dvd.mpg", options), 0);
  encoder_.StartTask(1);
  ASSERT_TRUE(ServeUntilFinal());
  ASSERT_FALSE(Terminates().empty());
  EXPECT_TRUE(Terminates()[0].info.Finished) << Terminates()[0].info.ExceptionMsg;
  EXPECT_FALSE(Terminates()[0].info.Exception) << Terminates()[0].info.ExceptionMsg;
  auto audio = ProbeStream(Out("dvd.mpg"), "a:0");
  EXPECT_EQ(audio["codec_name"], "mp2");
  EXPECT_EQ(audio["bit_rate"], "224000");
  auto video = ProbeStream(Out("dvd.mpg"), "v:0");
  EXPECT_EQ(video["width"] + "x" + video["height"], "720x480");
}

// The record's 128000 must reach the written stream even though the text asks for 64000.
TEST_F(FFEncoderOutputOptions, AudioBitrateOfTheRecordReachesTheFile) {
  TOutputOptions options;
  options.AudioCodec = "mp2";
  options.AudioBitrate = 128000;
  options.ExtOptions = "ab=64000";
  ASSERT_EQ(AddTask(EncoderAudioFile(), "bitrate.mka", options), 0);
  encoder_.StartTask(1);
  ASSERT_TRUE(ServeUntilFinal());
  EXPECT_EQ(ProbeStream(Out("bitrate.mka"), "a:0")["bit_rate"], "128000");
}

// Record fields land in the task's settings as set. RecordingTime 500000 also becomes the expected
// duration and gives a file of about 0.5 s.
TEST_F(FFEncoderOutputOptions, RecordFieldsReachTheTranscoderSettings) {
  TOutputOptions options;
  options.AudioCodec = "pcm_s16le";
  options.AudioChannels = 1;
  options.AudioSampleRate = 22050;
  options.AudioVolume = 512;
  options.AudioSync = 1;
  options.VideoSync = 2;
  options.AudioLanguage = "eng";
  options.InputSync = true;
  options.RecordingTime = 500000;
  options.HookBitsPerPixel = 32;
  // Fields the record always assigns override the text.
  options.ExtOptions = "async=0\nalang=ger\nvsync=0\nvol=100\nar=8000";
  // Options take effect at SetOutputFile, so the settings can be read before the run.
  ASSERT_EQ(encoder_.AddTask(EncoderAudioFile()), 0);
  ASSERT_TRUE(encoder_.SetOutputFile(0, Out("fields.mka"), &options)) << encoder_.LastErrMsg();
  const TTranscoderSettings& settings = encoder_.Tasks(0).Settings();
  EXPECT_EQ(settings.audioSyncMethod, 1);
  EXPECT_EQ(settings.videoSyncMethod, 2);
  EXPECT_EQ(settings.audioVolume, 512);
  EXPECT_TRUE(settings.inputSync);
  EXPECT_EQ(settings.recordingTime, 500000);
  EXPECT_EQ(settings.expectedDuration, 500000);
  EXPECT_EQ(settings.hookBitsPerPixel, 32);

  encoder_.StartTask(1);
  ASSERT_TRUE(ServeUntilFinal());
  auto stream = ProbeStream(Out("fields.mka"), "a:0");
  // The written stream shows the record's mono, 22050 Hz and "eng", not the text's ar=8000 or
  // alang=ger.
  EXPECT_EQ(stream["channels"], "1");
  EXPECT_EQ(stream["sample_rate"], "22050");
  EXPECT_EQ(stream["TAG:language"], "eng");
  EXPECT_NEAR(std::stod(ProbeFormat(Out("fields.mka"))["duration"]), 0.5, 0.1);
}

TEST_F(FFEncoderOutputOptions, AHeightLimitScalesDownKeepingTheAspectAndThePixelShape) {
  // 720x576 with 16:15 pixels (a 4:3 PAL picture), and an odd-sized one.
  const std::string anamorphic =
      MediaFixture("encoder_pal_sar.mkv",
                   "-f lavfi -i testsrc2=size=720x576:rate=25:duration=0.2 -vf setsar=16/15 -c:v mpeg4");
  const std::string odd =
      MediaFixture("encoder_odd.mkv", "-f lavfi -i testsrc2=size=161x121:rate=25:duration=0.2 -c:v ffv1");
  // The small input is 160x120, as its never-enlarged case shows, so a limit of 90 gives 120x90.
  // The 720x576 picture halves to 360x288 and keeps its 16:15 pixel shape. The 161x121 picture,
  // already within 1080, is cut to 160x120 so yuv420p gets even sides.
  const struct {
    std::string input;
    int limit;
    const char* size;
    const char* sampleAspect;
  } cases[] = {
      {EncoderAvFile(), 90, "120x90", "1:1"}, {EncoderAvFile(), 1080, "160x120", "1:1"},  // never enlarged
      {anamorphic, 288, "360x288", "16:15"},  {anamorphic, 720, "720x576", "16:15"},
      {odd, 1080, "160x120", "1:1"},  // even sides for 4:2:0
  };
  int index = 0;
  for (const auto& c : cases) {
    TOutputOptions options;
    options.VideoCodec = "libx264";
    options.DisableAudio = true;
    options.MaxFrameHeight = c.limit;
    options.ExtOptions = "pix_fmt=yuv420p";
    ASSERT_EQ(AddTask(c.input, "fit" + std::to_string(index) + ".mkv", options), index);
    ++index;
  }
  encoder_.StartTask(1);
  ASSERT_TRUE(ServeUntilFinal());
  for (const auto& event : Terminates()) EXPECT_TRUE(event.info.Finished) << event.info.ExceptionMsg;
  index = 0;
  for (const auto& c : cases) {
    auto video = ProbeStream(Out("fit" + std::to_string(index++) + ".mkv"), "v:0");
    EXPECT_EQ(video["width"] + "x" + video["height"], c.size) << c.input << " under " << c.limit;
    EXPECT_EQ(video["sample_aspect_ratio"], c.sampleAspect) << c.input << " under " << c.limit;
  }
}

TEST_F(FFEncoderOutputOptions, AnEncoderThatGetsNoPictureLetsTheRunEnd) {
  // SVT-AV1 waits for ever on an encoder that saw no picture, at its end of
  // stream and when it is freed.
  TOutputOptions options;
  options.VideoCodec = "libsvtav1";
  options.AudioCodec = "libopus";
  // vframes=0 lets no picture reach the video encoder. The run only has to end within 20 s with
  // the task's event and the final one.
  options.ExtOptions = "vframes=0";
  ASSERT_EQ(AddTask(EncoderAvFile(), "nopicture.mkv", options), 0);
  encoder_.StartTask(1);
  ASSERT_TRUE(ServeUntil([this] { return FinalSeen(); }, 20s));
  ASSERT_EQ(Terminates().size(), 2u);
  EXPECT_EQ(Terminates().front().info.TaskIndex, 0);
}

// Year becomes a "year" tag, and a Track of 0 writes no track tag at all.
TEST_F(FFEncoderOutputOptions, MetadataOfTheRecordReachesTheFile) {
  TOutputOptions options;
  options.Metadata.Title = "Encoder title";
  options.Metadata.Album = "Album";
  options.Metadata.Year = 2009;
  options.Metadata.Track = 0;  // not set
  ASSERT_EQ(AddTask(EncoderAudioFile(), "tags.mp3", options), 0);
  encoder_.StartTask(1);
  ASSERT_TRUE(ServeUntilFinal());
  auto format = ProbeFormat(Out("tags.mp3"));
  EXPECT_EQ(format["TAG:title"], "Encoder title");
  EXPECT_EQ(format["TAG:album"], "Album");
  EXPECT_EQ(format["TAG:year"], "2009");
  EXPECT_EQ(format.count("TAG:track"), 0u);
}

// Sets TZ for its scope. On destruction it restores the earlier value, or removes TZ if there was
// none. tzset makes the C library's local time conversions see each change.
class TZone {
 public:
  explicit TZone(const char* zone) {
    // The comma operator stores the old value and marks that one existed, so an empty old value is
    // restored rather than removed.
    if (const char* saved = std::getenv("TZ")) saved_ = saved, hadZone_ = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TZone() {
    if (hadZone_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool hadZone_ = false;
};

TEST(EncoderTimestamp, LocalDateTimesBecomeSecondsSince1970) {
  const struct {
    const char* zone;
    double dateTime;
    int64_t seconds;
  } cases[] = {
      {"UTC0", 25569.0, 0},
      {"UTC0", 25569.5, 43200},
      {"UTC0", 25569.0 + 1.0 / 86400 * 0.6, 1},  // rounded to the whole second
      {"EST5", 25569.5, 61200},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 43845.5, 1579086000},  // 15 Jan 2020 12:00, winter
      {"CET-1CEST,M3.5.0,M10.5.0/3", 44013.5, 1593597600},  // 1 Jul 2020 12:00, summer time
  };
  for (const auto& c : cases) {
    TZone zone(c.zone);
    EXPECT_EQ(DateTimeToUnixTime(c.dateTime), c.seconds) << c.zone << " " << c.dateTime;
  }
}

// A Timestamp of 0 takes the clock when the output is set, so the stamp lies between the reads
// around it. A negative one leaves recordingTimestamp at 0.
TEST_F(FFEncoderOutputOptions, MetadataTimestampZeroIsNowAndNegativeSetsNothing) {
  const int64_t before = std::time(nullptr);
  const struct {
    double timestamp;
    bool now;
  } cases[] = {{0.0, true}, {-1.0, false}};
  int index = 0;
  for (const auto& c : cases) {
    TOutputOptions options;
    options.Metadata.Timestamp = c.timestamp;
    ASSERT_EQ(encoder_.AddTask(EncoderAudioFile()), index);
    ASSERT_TRUE(encoder_.SetOutputFile(index, Out("stamp" + std::to_string(index) + ".wav"), &options));
    const int64_t stamp = encoder_.Tasks(index).Settings().recordingTimestamp;
    if (c.now) {
      EXPECT_GE(stamp, before);
      EXPECT_LE(stamp, int64_t(std::time(nullptr)));
    } else {
      EXPECT_EQ(stamp, 0);
    }
    ++index;
  }
}

using FFEncoderHooks = TEncoderTest;

// AddTask always installs the preview bitmap hook. The audio and video hooks appear only at
// SetOutputFile, and only when the output's flags ask for them.
TEST_F(FFEncoderHooks, HooksAreInstalledPerOutputFlag) {
  TOutputOptions options;
  options.AudioHook = true;
  options.VideoOutputHook = true;
  ASSERT_EQ(encoder_.AddTask(EncoderAvFile()), 0);
  TFFmpeg& task = encoder_.Tasks(0);
  EXPECT_TRUE(task.Hooks.previewBitmap);  // always there
  EXPECT_FALSE(task.Hooks.audio);
  ASSERT_TRUE(encoder_.SetOutputFile(0, Out("hooks.mkv"), &options)) << encoder_.LastErrMsg();
  EXPECT_TRUE(task.Hooks.audio);
  EXPECT_FALSE(task.Hooks.videoInput);
  EXPECT_TRUE(task.Hooks.videoOutput);
}

// The run calls the hooks on its worker: here a thread plays the worker.
TEST_F(FFEncoderHooks, VideoHooksRunOnTheWorkerAndReturnTheHandlersFlags) {
  TOutputOptions options;
  options.VideoInputHook = true;
  ASSERT_EQ(encoder_.AddTask(EncoderAvFile()), 0);
  ASSERT_EQ(encoder_.AddTask(EncoderAvFile()), 1);
  ASSERT_TRUE(encoder_.SetOutputFile(1, Out("hook.mkv"), &options)) << encoder_.LastErrMsg();
  TFFmpeg& task = encoder_.Tasks(1);

  THookInfo seen;
  std::thread::id handlerThread;
  // The handler copies the info as it found it and then writes back through it: a bitmap byte,
  // Update and StopHook.
  encoder_.OnVideoInputHook = [&](TCustomEncoder& sender, THookInfo* info) {
    EXPECT_EQ(&sender, &encoder_);
    seen = *info;
    handlerThread = std::this_thread::get_id();
    info->Bitmap->Bits[0] = 7;
    info->Update = false;
    info->StopHook = true;
  };
  TBitmap bitmap;
  bitmap.Bits.assign(4, 0);
  TVideoHookValues values;
  values.bitmap = &bitmap;
  values.frameNumber = 12;
  values.pts = 480000;
  std::thread::id workerThread;
  std::thread worker([&] {
    workerThread = std::this_thread::get_id();
    task.Hooks.videoInput(task, values);
  });
  worker.join();

  // The handler ran on the calling worker thread and saw task index 1, frame 12 and pts 480000.
  // Its changes came back in the worker's values, and the bitmap edit shows because the info
  // points at the same bitmap.
  EXPECT_EQ(handlerThread, workerThread);
  EXPECT_EQ(seen.TaskIndex, 1);
  EXPECT_EQ(seen.FrameNumber, 12);
  EXPECT_EQ(seen.PTS, 480000);
  EXPECT_TRUE(seen.Update);  // as the handler found it
  EXPECT_FALSE(seen.StopHook);
  EXPECT_FALSE(values.update);
  EXPECT_TRUE(values.stopHook);
  EXPECT_EQ(bitmap.Bits[0], 7);
}

// The audio hook hands its arguments on unchanged, the sample pointer included. Once OnAudioHook
// is null, the hook does nothing and the count stays at 1.
TEST_F(FFEncoderHooks, AudioHookCarriesTheTasksSamples) {
  TOutputOptions options;
  options.AudioHook = true;
  ASSERT_EQ(encoder_.AddTask(EncoderAudioFile()), 0);
  ASSERT_TRUE(encoder_.SetOutputFile(0, Out("audiohook.wav"), &options)) << encoder_.LastErrMsg();
  TFFmpeg& task = encoder_.Tasks(0);
  std::vector<uint8_t> samples(64, 1);
  int calls = 0;
  encoder_.OnAudioHook = [&](TCustomEncoder&, int taskIndex, int64_t pts, uint8_t* sample, int size,
                             int sampleRate, int channels, AVSampleFormat format) {
    ++calls;
    EXPECT_EQ(taskIndex, 0);
    EXPECT_EQ(pts, 1000);
    EXPECT_EQ(sample, samples.data());
    EXPECT_EQ(size, 64);
    EXPECT_EQ(sampleRate, 44100);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(format, AV_SAMPLE_FMT_S16);
  };
  std::thread([&] { task.Hooks.audio(task, 1000, samples.data(), 64, 44100, 2, AV_SAMPLE_FMT_S16); }).join();
  EXPECT_EQ(calls, 1);
  encoder_.OnAudioHook = nullptr;
  std::thread([&] { task.Hooks.audio(task, 1000, samples.data(), 64, 44100, 2, AV_SAMPLE_FMT_S16); }).join();
  EXPECT_EQ(calls, 1);
}

TEST_F(FFEncoderHooks, PreviewBitmapsGoToTheMainThreadWhenAsked) {
  ASSERT_EQ(encoder_.AddTask(EncoderAvFile()), 0);
  TFFmpeg& task = encoder_.Tasks(0);
  // With main-thread delivery, the handler runs where ServeUntil serves; without it, the handler
  // runs on the worker. Either way the info carries task 0, the same bitmap, frame 3 and pts
  // 120000.
  for (bool inMainThread : {true, false}) {
    encoder_.SetTriggerEventInMainThread(inMainThread);
    std::atomic<bool> called{false};
    std::thread::id handlerThread;
    TPreviewInfo seen;
    encoder_.OnPreviewBitmap = [&](TCustomEncoder&, const TPreviewInfo& info) {
      seen = info;
      handlerThread = std::this_thread::get_id();
      called = true;
    };
    TBitmap bitmap;
    std::thread::id workerThread;
    std::thread worker([&] {
      workerThread = std::this_thread::get_id();
      task.Hooks.previewBitmap(task, bitmap, 3, 120000);
    });
    // The main thread is served before the join, so a hand-off to it can run while the worker is
    // still inside the hook.
    ASSERT_TRUE(ServeUntil([&] { return called.load(); }));
    worker.join();
    EXPECT_EQ(handlerThread, inMainThread ? std::this_thread::get_id() : workerThread);
    EXPECT_EQ(seen.TaskIndex, 0);
    EXPECT_EQ(seen.Bitmap, &bitmap);
    EXPECT_EQ(seen.FrameNumber, 3);
    EXPECT_EQ(seen.PTS, 120000);
  }
}

}  // namespace
}  // namespace mediaconv::test

namespace mediaconv::test {
namespace {

// A handler that destroys the encoder destroys the thread it runs on: that
// thread is let go, not joined by itself (which would end the process).
TEST(FFEncoderOwnHandlerTest, AFinalEventHandlerMayDestroyTheEncoder) {
  // Uses its own main thread and encoder rather than the fixture's, so the encoder can be
  // destroyed from inside its own handler.
  app::TQueueMainThread main;
  auto encoder = std::make_unique<engine::TFFEncoder>();
  encoder->SetMainThread(&main);
  const std::string out = TempFolder("own-handler") + "/out.mkv";
  const int task = encoder->AddTask(EncoderAvFile());
  ASSERT_EQ(task, 0) << encoder->LastErrMsg();
  engine::TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.AudioCodec = "mp2";
  ASSERT_TRUE(encoder->SetOutputFile(task, out, &options)) << encoder->LastErrMsg();
  std::atomic<bool> destroyed{false};
  encoder->OnTerminate = [&](engine::TCustomEncoder&, const engine::TTerminateInfo& info) {
    // Per-task events return at once; only the final event, TaskIndex -1, destroys the encoder.
    if (info.TaskIndex >= 0) return;
    encoder.reset();
    destroyed = true;
  };
  encoder->StartTask(1);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!destroyed && std::chrono::steady_clock::now() < deadline) main.WaitAndServe(10ms);
  EXPECT_TRUE(destroyed);
  // The output exists, so destroying the encoder inside the final handler still left the finished
  // file.
  EXPECT_TRUE(std::filesystem::exists(out));
  // The let-go thread finishes on its own; give it the moment it needs.
  std::this_thread::sleep_for(50ms);
}

}  // namespace
}  // namespace mediaconv::test
