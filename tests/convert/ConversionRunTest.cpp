/*
 * Tests TConversionRun against a TScriptedEncoder, a manual clock and a main-thread queue that the
 * tests serve themselves. Each test plays the encoder's side directly, through Finish, Progress,
 * End and EndList, and then checks the rows, log lines, progress displays, summary and completion
 * events the TRecordingView received. The cases cover inputs skipped or refused at the check and
 * at their turn, stops, cancels and closes, repeated starts, joined runs, stream copy, runs spread
 * over two lanes, the order of completion actions, and the shutdown countdown. The scripted
 * encoder reaches the run through its Run and MainThread pointers, so those must be set before a
 * run is started.
 */
#include "convert/ConversionRun.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "RunTestSupport.h"
#include "app/FileNameHelpers.h"
#include "convert/Completion.h"
#include "profiles/FormatCatalogue.h"

namespace mediaconv::convert::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Fixture with one scripted encoder and one run. The run reads time only from clock_, so the
// estimated and elapsed times in the checks follow from the seconds each test adds.
class ConversionRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = app::WithTrailingSeparator(TempFolder("run-out"));
    two_ = TwoSecondTone();
    three_ = ThreeSecondTone();
    ASSERT_FALSE(two_.empty());
    ASSERT_FALSE(three_.empty());
    // The scripted encoder reports its task and list ends to run_ through this pointer.
    encoder_.Run = &run_;
    encoder_.MainThread = &mainThread_;
  }

  // MP3 preset 1, per file unless join is set.
  void Start(const std::vector<TFileListRow>& rows, bool join = false, int classId = profiles::kClassAudio,
             int formatId = 1, int preset = 1) {
    options_.Choice = {classId, formatId, preset, out_};
    options_.Join = join;
    options_.Settings = &settings_;
    // The completion sounds are looked up under this folder, which is why the expected events name
    // "/exe/sounds/…".
    options_.SoundFolder = "/exe/";
    run_.Start(rows, options_);
  }

  std::string out_, two_, three_;
  app::AppSettings settings_;
  TRunOptions options_;
  TManualClock clock_;
  app::TQueueMainThread mainThread_;
  TScriptedEncoder encoder_;
  TRecordingView view_;
  // Declared last, so it is built after the encoder, view, queue and clock it is given.
  TConversionRun run_{encoder_, view_, mainThread_, clock_.Function()};
};

// Queues three files where the second does not exist. The missing file gets no row, so the third
// file takes row 1, and only the first is set up as a task straight away.
TEST_F(ConversionRunTest, UnreadableSecondOfThreeIsSkippedAndTheThirdTakesItsPlace) {
  const std::string missing = out_ + "gone.wav";
  Start({RowFor(two_), RowFor(missing), RowFor(three_)});

  // Only the first file is set up; the third waits for its turn.
  ASSERT_EQ(encoder_.TasksCount(), 1);
  ASSERT_EQ(encoder_.Started.size(), 1u);
  EXPECT_EQ(encoder_.Started[0].Inputs, std::vector<std::string>{two_});
  EXPECT_EQ(encoder_.Started[0].Output, out_ + "run_two.mp3");
  EXPECT_EQ(encoder_.StartThreads, 1);
  // The skipped file is counted apart and is not part of the total.
  EXPECT_EQ(run_.TotalFiles(), 2);
  EXPECT_EQ(run_.SkippedFiles(), 1);
  // Only the files that passed the check are queued: 2 s + 3 s gives 5'000'000 microseconds.
  EXPECT_EQ(run_.QueuedDuration(), 5'000'000);

  // Each added file says what becomes of its sound: PCM is not what MP3 sets.
  ASSERT_EQ(view_.Log.size(), 5u);
  EXPECT_EQ(view_.Log[0], "File has been added to convert list.");
  EXPECT_EQ(view_.Log[1], "audio encoded: pcm_s16le, the preset sets mp3");
  EXPECT_EQ(view_.Log[2].rfind("File load error: ", 0), 0u) << view_.Log[2];
  EXPECT_NE(view_.Log[2].find("gone.wav"), std::string::npos);
  EXPECT_EQ(view_.Log[3], "File has been added to convert list.");
  EXPECT_EQ(view_.Log[4], "audio encoded: pcm_s16le, the preset sets mp3");

  ASSERT_EQ(view_.Rows.size(), 2u);
  const std::string folder = std::filesystem::path(two_).parent_path().string() + "/";
  EXPECT_EQ(view_.Rows[1].Caption, "run_three.wav");
  EXPECT_EQ(view_.Rows[1].Duration, "00:00:03.000");
  EXPECT_EQ(view_.Rows[1].Status, "Waiting...");
  EXPECT_EQ(view_.Rows[1].Progress, "");
  EXPECT_EQ(view_.Rows[1].Path, folder);
  EXPECT_EQ(view_.Rows[1].OutputFile, out_ + "run_three.mp3");
  EXPECT_EQ(view_.Layout.StatusTitle, "Status");
  EXPECT_EQ(view_.Layout.CurrentFileLabel, "Current file:");

  // The first task fails; its row shows it, and the next file in line starts at once.
  encoder_.Finish(false);
  EXPECT_EQ(view_.Rows[0].Status, "Failed.");
  ASSERT_EQ(encoder_.Started.size(), 2u);
  EXPECT_EQ(encoder_.Started[1].Inputs, std::vector<std::string>{three_});
  EXPECT_EQ(encoder_.Started[1].Output, out_ + "run_three.mp3");
  // MP3 maps to the libmp3lame codec with video turned off.
  EXPECT_EQ(encoder_.Started[1].Options.AudioCodec, "libmp3lame");
  EXPECT_TRUE(encoder_.Started[1].Options.DisableVideo);
  // The second row belongs to the third file: its success adds three seconds.
  encoder_.Finish(true);
  // Only successes add to the done duration, so the failed two-second file adds nothing.
  EXPECT_EQ(run_.DoneDuration(), 3'000'000);
  EXPECT_EQ(view_.Rows[1].Status, "Finish.");
  EXPECT_EQ(view_.Rows[1].Progress, "100%");

  EXPECT_TRUE(run_.Completed());
  EXPECT_EQ(encoder_.TasksCount(), 0);
  EXPECT_EQ(view_.Summary.TotalFiles, 2);
  EXPECT_EQ(view_.Summary.SucceededCount, 1);
  EXPECT_EQ(view_.Summary.FailedCount, 1);
  EXPECT_EQ(view_.Summary.SkippedFiles, 1);
  EXPECT_TRUE(view_.Summary.ErrorLines.empty());
  // Once the run ends, the current-file label goes back to "..." and the percent display to "0%".
  EXPECT_EQ(view_.CurrentFile, "...");
  EXPECT_EQ(view_.LastDisplay().PercentText, "0%");
}

// Each of the three files is opened once to be checked and then freed, and the first is opened
// again to run: four calls. Each Finish sets up exactly one more file, and the last Finish adds no
// call.
TEST_F(ConversionRunTest, EachFileIsOpenedAsATaskOnlyWhileItsTurnComes) {
  Start({RowFor(two_), RowFor(three_), RowFor(two_)});
  // Each checked once and freed; the first set up again to run.
  EXPECT_EQ(encoder_.AddTaskCalls, 4);
  EXPECT_EQ(encoder_.TasksCount(), 1);
  encoder_.Finish(true);
  EXPECT_EQ(encoder_.AddTaskCalls, 5);
  EXPECT_EQ(encoder_.TasksCount(), 1);
  encoder_.Finish(true);
  encoder_.Finish(true);
  EXPECT_EQ(encoder_.AddTaskCalls, 6);
  ASSERT_EQ(encoder_.Started.size(), 3u);
  EXPECT_EQ(encoder_.Started[2].Output, out_ + "run_two(1).mp3");
  EXPECT_EQ(view_.Summary.SucceededCount, 3);
  EXPECT_EQ(run_.EndedCount(), 3);
}

// Uses files listed by a real add. After the add, the middle file's modification time is moved an
// hour ahead, so its stamp no longer matches and the check must open it. The unchanged files are
// only opened when their turn comes.
TEST_F(ConversionRunTest, AFileIsOpenedOnceUntilItsTurnUnlessItChangedAfterItsAdd) {
  const std::string changed = TempFolder("run-changed") + "/run_changed.wav";
  std::filesystem::copy_file(three_, changed, std::filesystem::copy_options::overwrite_existing);
  // Rows as the add lists them: probed, with each file's size and time.
  engine::TFFDecoder prober;
  TFileList list(prober, view_);
  list.AddFiles({two_, changed, three_}, false);
  ASSERT_EQ(list.Count(), 3);
  std::filesystem::last_write_time(changed, std::filesystem::last_write_time(changed) + 1h);
  std::vector<std::string> opened;
  encoder_.OnAddTask = [&opened](const std::string& name) { opened.push_back(name); };

  Start(list.Rows());
  // The check opened only the changed file; the first file opened for its turn.
  EXPECT_EQ(opened, (std::vector<std::string>{changed, two_}));
  EXPECT_EQ(run_.TotalFiles(), 3);
  ASSERT_EQ(view_.Rows.size(), 3u);
  EXPECT_EQ(view_.Rows[0].Duration, "00:00:02.000");
  EXPECT_EQ(view_.Rows[2].Caption, "run_three.wav");
  // The durations come from the add's rows: 2 s + 3 s + 3 s gives 8'000'000.
  EXPECT_EQ(run_.QueuedDuration(), 8'000'000);
  encoder_.Finish(true);
  encoder_.Finish(true);
  encoder_.Finish(true);
  // At their turns, the changed file is opened a second time and the third file for the first
  // time.
  EXPECT_EQ(opened, (std::vector<std::string>{changed, two_, changed, three_}));
  ASSERT_EQ(encoder_.Started.size(), 3u);
  EXPECT_EQ(encoder_.Started[2].Output, out_ + "run_three.mp3");
  EXPECT_EQ(view_.Summary.SucceededCount, 3);
}

// The refusal is set after Start, so the second file passed its check but cannot be set up at its
// turn. The run fails it with the encoder's message and goes on to the third file.
TEST_F(ConversionRunTest, AFileThatCannotBeSetUpWhenItsTurnComesFailsWithItsReason) {
  Start({RowFor(two_), RowFor(three_), RowFor(two_)});
  // Gone, or its folder made read-only, while the first converted.
  encoder_.RefusedInputs = {three_};
  encoder_.Finish(true);
  EXPECT_EQ(view_.Rows[1].Status, "Failed.");
  ASSERT_EQ(encoder_.Started.size(), 2u);
  EXPECT_EQ(encoder_.Started[1].Inputs, std::vector<std::string>{two_});
  EXPECT_EQ(view_.Log.back(), "Adding file error: cannot open " + three_);
  encoder_.Finish(true);
  EXPECT_TRUE(run_.Completed());
  EXPECT_EQ(view_.Summary.TotalFiles, 3);
  EXPECT_EQ(view_.Summary.SucceededCount, 2);
  EXPECT_EQ(view_.Summary.FailedCount, 1);
  // The error line numbers the failed row by its zero-based index, 1.
  EXPECT_EQ(view_.Summary.ErrorLines,
            std::vector<std::string>{"File (1): Adding file error: cannot open " + three_});
}

// The stop flag turns true while the second file is being set up. The run must notice it after
// that setup, leave the task unstarted, and fail the remaining rows as cancelled.
TEST_F(ConversionRunTest, AStopWhileTheNextFileIsOpenedStartsItNot) {
  bool stop = false;
  options_.StopRequested = [&stop] { return stop; };
  Start({RowFor(two_), RowFor(three_), RowFor(two_)});
  // The second file's input is slow to open; the stop comes meanwhile.
  encoder_.OnAddTask = [&stop](const std::string&) { stop = true; };
  encoder_.Finish(true);
  EXPECT_EQ(encoder_.Started.size(), 1u);
  EXPECT_EQ(encoder_.TasksCount(), 0);
  EXPECT_TRUE(run_.Completed());
  EXPECT_TRUE(view_.Summary.Cancelled);
  EXPECT_EQ(view_.Rows[0].Status, "Finish.");
  EXPECT_EQ(view_.Rows[1].Status, "Failed.");
  EXPECT_EQ(view_.Rows[2].Status, "Failed.");
  EXPECT_EQ(view_.Summary.SucceededCount, 1);
  EXPECT_EQ(view_.Summary.FailedCount, 2);
  EXPECT_EQ(encoder_.AddTaskCalls, 5);  // three checks, the first, the second
}

// One file is refused on its input and the other on its output. Neither becomes a task, and each
// logs its own reason.
TEST_F(ConversionRunTest, RefusedInputAndRefusedOutputAreLoggedAndNotTasks) {
  encoder_.RefusedInputs = {two_};
  encoder_.RefusedOutputs = {three_};
  Start({RowFor(two_), RowFor(three_)});
  EXPECT_EQ(encoder_.TasksCount(), 0);
  EXPECT_THAT(view_.Log, ElementsAre("Adding file error: cannot open " + two_,
                                     "Cannot do convert, error: no output for " + out_ + "run_three.mp3"));
  // Nothing to run: the encoder would send no event, so the run ends here.
  EXPECT_EQ(encoder_.StartThreads, -1);
  EXPECT_TRUE(run_.Completed());
  EXPECT_EQ(view_.Summary.TotalFiles, 0);
  EXPECT_EQ(view_.Summary.SkippedFiles, 2);
  // Only the second failed on the output's side.
  EXPECT_EQ(view_.Summary.UnwritableFiles, 1);
}

// Two files with the same name from different folders would collide in the one output folder, so
// the second gets "(1)".
TEST_F(ConversionRunTest, SameNameFromTwoFoldersGetsTwoOutputs) {
  const std::string other = TempFolder("run-in") + "/run_two.wav";
  std::filesystem::copy_file(two_, other);
  Start({RowFor(two_), RowFor(other)});
  ASSERT_EQ(view_.Rows.size(), 2u);
  EXPECT_EQ(view_.Rows[0].OutputFile, out_ + "run_two.mp3");
  EXPECT_EQ(view_.Rows[1].OutputFile, out_ + "run_two(1).mp3");
  encoder_.Finish(true);
  ASSERT_EQ(encoder_.Started.size(), 2u);
  EXPECT_EQ(encoder_.Started[1].Output, out_ + "run_two(1).mp3");
}

TEST_F(ConversionRunTest, APresetIndexOutsideTheListFallsBackToTheDefaultWithAWarning) {
  // MP3: four presets, default 2.
  for (const int32_t stored : {-5, -1, 4, 99999}) {
    TScriptedEncoder encoder;
    TRecordingView view;
    TConversionRun run{encoder, view, mainThread_, clock_.Function()};
    encoder.Run = &run;
    options_.Choice = {profiles::kClassAudio, 1, stored, out_};
    options_.Settings = &settings_;
    run.Start(std::vector<TFileListRow>{RowFor(two_)}, options_);
    ASSERT_EQ(encoder.TasksCount(), 1);
    engine::TOutputOptions expected;
    // The expected bitrate is whatever the catalogue gives MP3 preset 2, the default, when it is
    // applied directly.
    profiles::ApplyOutputProfile(expected, profiles::kClassAudio, 1, 2, nullptr);
    EXPECT_EQ(encoder.Tasks[0].Options.AudioBitrate, expected.AudioBitrate) << stored;
    EXPECT_EQ(encoder.Tasks[0].Options.AudioCodec, "libmp3lame") << stored;
    EXPECT_THAT(view.Log,
                ::testing::Contains(::testing::HasSubstr("Warning: preset " + std::to_string(stored) +
                                                         " is not one of the MP3 presets")))
        << stored;
  }
}

// The last WMA preset takes the bitrate from the input's own audio. For 44.1 kHz mono 16-bit PCM
// that is 44100 × 16 × 1 = 705600.
TEST_F(ConversionRunTest, LastWmaPresetCopiesTheInputsAudioBitRateOnlyPerFile) {
  // 44.1 kHz mono 16-bit PCM: 705600 bit/s.
  const std::string pcm =
      MediaFixture("run_pcm_mono.wav", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -ac 1");
  Start({RowFor(pcm)}, false, profiles::kClassAudio, 2, 4);
  ASSERT_EQ(encoder_.TasksCount(), 1);
  EXPECT_EQ(encoder_.Tasks[0].Options.AudioBitrate, 705600);
  EXPECT_EQ(encoder_.Tasks[0].Options.AudioCodec, "wmav2");
  EXPECT_EQ(encoder_.Tasks[0].Output, out_ + "run_pcm_mono.wma");
  EXPECT_EQ(encoder_.InputOptions.at(0).FileName, pcm);
}

// With join set, one output takes several inputs, so there is no single input bitrate to copy and
// the option stays at -1. The output takes the merge name.
TEST_F(ConversionRunTest, LastWmaPresetSetsNoBitRateWhenJoined) {
  const std::string pcm =
      MediaFixture("run_pcm_mono.wav", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -ac 1");
  Start({RowFor(pcm, 1'000'000)}, true, profiles::kClassAudio, 2, 4);
  ASSERT_EQ(encoder_.TasksCount(), 1);
  EXPECT_EQ(encoder_.Tasks[0].Options.AudioBitrate, -1);
  EXPECT_EQ(encoder_.Tasks[0].Output, out_ + "Output_Merge.wma");
}

// Three seconds in, the first task is at 1 s of 2 s, giving the row and the bar 50%. The overall
// times come from the whole queue of 5 s.
TEST_F(ConversionRunTest, ProgressShowsPercentLabelAndTimes) {
  Start({RowFor(two_), RowFor(three_)});
  clock_.Now += 3s;
  encoder_.Progress(0, 1'000'000, 2'000'000);
  EXPECT_EQ(view_.CurrentFile, two_);
  EXPECT_EQ(view_.Rows[0].Progress, "50%");
  EXPECT_EQ(view_.Rows[0].Status, "Converting...");
  const TProgressDisplay& shown = view_.LastDisplay();
  EXPECT_EQ(shown.BarPosition, 50);
  EXPECT_EQ(shown.PercentText, "50%");
  // Five seconds queued, one done in three: fifteen in all, twelve to go.
  EXPECT_EQ(shown.Times.Estimated, "0:00:15");
  EXPECT_EQ(shown.Times.Elapsed, "0:00:03");
  EXPECT_EQ(shown.Times.Left, "0:00:12");
  // The overall percent is done over queued: 1 s of 5 s gives 20.
  EXPECT_EQ(shown.Times.OverallPercent, 20);

  // The first file's whole duration counts once it has succeeded.
  encoder_.Finish(true);
  clock_.Now += 3s;
  encoder_.Progress(0, 1'500'000, 3'000'000);
  EXPECT_EQ(view_.CurrentFile, three_);
  EXPECT_EQ(view_.Rows[1].Progress, "50%");
  EXPECT_EQ(view_.LastDisplay().TaskIndex, 1);
  // 5 s x 6 s / (2 s + 1.5 s) = 8.57 s.
  EXPECT_EQ(view_.LastDisplay().Times.Estimated, "0:00:08");
  // The left time is truncated the same way: 8.57 s − 6 s = 2.57 s is shown as "0:00:02".
  EXPECT_EQ(view_.LastDisplay().Times.Left, "0:00:02");
}

// A report without a total (-1) cannot give a percent, so the row shows "N/A". The bar keeps the
// last known 500'000 / 2'000'000, which is 25%.
TEST_F(ConversionRunTest, TaskWithoutTotalDurationShowsNotAvailableAndKeepsTheBar) {
  Start({RowFor(two_)});
  encoder_.Progress(0, 500'000, 2'000'000);
  encoder_.Progress(0, 900'000, -1);
  EXPECT_EQ(view_.Rows[0].Progress, "N/A");
  EXPECT_EQ(view_.LastDisplay().BarPosition, 25);
  EXPECT_EQ(view_.LastDisplay().PercentText, "25%");
}

// A position past the total is clamped: 2.6 s of 2 s shows as 100%, not 130%.
TEST_F(ConversionRunTest, PositionBeyondTheTotalShowsOneHundredPercent) {
  Start({RowFor(two_)});
  encoder_.Progress(0, 2'600'000, 2'000'000);
  EXPECT_EQ(view_.Rows[0].Progress, "100%");
  EXPECT_EQ(view_.LastDisplay().BarPosition, 100);
  EXPECT_EQ(view_.LastDisplay().PercentText, "100%");
}

TEST_F(ConversionRunTest, AStopWhileTasksAreSetUpStartsNothing) {
  // The stop arrives while the second file is being opened (a slow input).
  int asked = 0;
  // StopRequested answers false twice and true from the third call on. The run ends up with two
  // rows, starts no task, and completes as cancelled with both rows failed.
  options_.StopRequested = [&asked] { return ++asked > 2; };
  Start({RowFor(two_), RowFor(three_), RowFor(two_)});
  EXPECT_EQ(encoder_.StartThreads, -1);
  EXPECT_TRUE(run_.Completed());
  EXPECT_TRUE(view_.Summary.Cancelled);
  ASSERT_EQ(view_.Rows.size(), 2u);
  for (const TProgressRow& row : view_.Rows) EXPECT_EQ(row.Status, "Failed.");
  EXPECT_EQ(view_.Summary.TotalFiles, 2);
  EXPECT_EQ(view_.Summary.SucceededCount, 0);
  EXPECT_EQ(encoder_.TasksCount(), 0);
}

// A progress report puts the first task mid-way, then Cancel fails all three rows. The run
// completes with exactly one summary and one clear of the task list.
TEST_F(ConversionRunTest, CancelDuringTheFirstOfThreeFailsAllThree) {
  Start({RowFor(two_), RowFor(three_), RowFor(two_)});
  encoder_.Progress(0, 700'000, 2'000'000);
  run_.Cancel();
  ASSERT_EQ(view_.Rows.size(), 3u);
  for (const TProgressRow& row : view_.Rows) EXPECT_EQ(row.Status, "Failed.");
  EXPECT_TRUE(run_.Completed());
  EXPECT_TRUE(view_.Summary.Cancelled);
  EXPECT_EQ(view_.Summary.TotalFiles, 3);
  EXPECT_EQ(view_.Summary.SucceededCount, 0);
  EXPECT_EQ(view_.Summary.FailedCount, 3);
  // The final event came while Stop was still walking the tasks; the list
  // is cleared only after Stop has returned.
  EXPECT_EQ(encoder_.Clears, 1);
  EXPECT_FALSE(encoder_.ClearedInsideStop);
  EXPECT_EQ(view_.Summaries, 1);
}

// The first run ends with one success and one failure. A second Start must clear the view's rows
// again and reset the ended count and error lines, so the second summary shows only its own
// results.
TEST_F(ConversionRunTest, StartingTheSameRunTwiceShowsOnlyTheSecondRunsRows) {
  const std::vector<TFileListRow> rows = {RowFor(two_), RowFor(three_)};
  Start(rows);
  encoder_.Finish(true);
  encoder_.Finish(false, "broken");
  ASSERT_TRUE(run_.Completed());

  Start(rows);
  EXPECT_EQ(view_.ListClears, 2);
  ASSERT_EQ(view_.Rows.size(), 2u);
  EXPECT_EQ(view_.Rows[1].Status, "Waiting...");
  EXPECT_FALSE(run_.Completed());
  EXPECT_EQ(run_.EndedCount(), 0);
  EXPECT_TRUE(run_.ErrorLines().empty());
  encoder_.Finish(true);
  encoder_.Finish(true);
  EXPECT_EQ(view_.Summary.SucceededCount, 2);
  EXPECT_TRUE(view_.Summary.ErrorLines.empty());
  EXPECT_EQ(view_.Summaries, 2);
}

// The first run's clear is refused during its final event and stays queued. The second Start
// carries out that one clear itself, so serving the queue later must not wipe the new run's task.
TEST_F(ConversionRunTest, ANewRunStartedBeforeTheLastClearCameKeepsItsTasks) {
  encoder_.RefuseClearDuringFinalEvent = true;
  Start({RowFor(two_)});
  encoder_.End(0, true);
  encoder_.EndList();
  ASSERT_EQ(encoder_.Clears, 0);
  // The clear of the first run is still queued when the second starts.
  Start({RowFor(two_), RowFor(three_)});
  EXPECT_EQ(encoder_.Clears, 1);
  ASSERT_EQ(encoder_.TasksCount(), 1);
  mainThread_.ServePending();
  EXPECT_EQ(encoder_.TasksCount(), 1);
  EXPECT_EQ(encoder_.Clears, 1);
}

// Sound, shutdown and a countdown that would run out are all enabled, to show that Close triggers
// none of them. Rows and displays stay as they were at the moment of the close.
TEST_F(ConversionRunTest, CloseStopsWithoutCompletionActionsAndClearsAfterStop) {
  settings_.PlayASoundWhenFinished = true;
  settings_.ShutDownWhenFinished = true;
  view_.CountdownRunsOut = true;
  Start({RowFor(two_), RowFor(three_), RowFor(two_)});
  encoder_.Progress(0, 700'000, 2'000'000);
  const std::vector<TProgressRow> rowsBefore = view_.Rows;
  const size_t displaysBefore = view_.Displays.size();

  run_.Close();
  mainThread_.ServePending();

  EXPECT_TRUE(run_.Closed());
  EXPECT_FALSE(run_.Completed());
  EXPECT_FALSE(run_.Running());
  EXPECT_TRUE(view_.Events.empty());  // no sound, no countdown, no shutdown, no summary
  EXPECT_EQ(view_.Displays.size(), displaysBefore);
  for (size_t i = 0; i < rowsBefore.size(); ++i) EXPECT_EQ(view_.Rows[i].Status, rowsBefore[i].Status);
  EXPECT_EQ(encoder_.Clears, 1);
  EXPECT_FALSE(encoder_.ClearedInsideStop);

  // Nothing more comes of it.
  run_.Cancel();
  encoder_.Progress(1, 1, 2);
  Start({RowFor(two_)});
  EXPECT_EQ(encoder_.TasksCount(), 0);
  EXPECT_TRUE(view_.Events.empty());
  EXPECT_EQ(view_.Displays.size(), displaysBefore);
}

// A terminate handler copied out of the run must stay callable after the run is destroyed and do
// nothing. One thread calls it before Close and waits on the main thread; the other calls it after
// the run is gone.
TEST_F(ConversionRunTest, HandOffsHeldByTerminateThreadsDoNothingOnceTheRunIsGone) {
  TScriptedEncoder encoder;
  auto run = std::make_unique<TConversionRun>(encoder, view_, mainThread_, clock_.Function());
  encoder.Run = run.get();
  encoder.MainThread = &mainThread_;
  options_.Choice = {profiles::kClassAudio, 1, 1, out_};
  options_.Settings = &settings_;
  settings_.PlayASoundWhenFinished = true;
  run->Start(std::vector<TFileListRow>{RowFor(two_), RowFor(three_)}, options_);
  ASSERT_EQ(encoder.TasksCount(), 1);

  // Terminate threads that took the handler before the window closed: one
  // is already waiting for the main thread, the other comes after.
  const TConversionRun::TTerminateHandler handler = run->TerminateHandler();
  engine::TTerminateInfo taskEnd;
  taskEnd.TaskIndex = 0;
  taskEnd.Finished = true;
  std::thread waiting([&] { handler(taskEnd); });
  // The sleep gives the first thread time to enter the handler before Close, so it is already
  // waiting when the run goes away.
  std::this_thread::sleep_for(20ms);
  run->Close();
  run.reset();

  std::thread late([&] {
    engine::TTerminateInfo listEnd;
    // A task index of -1 is what this test passes for the end of the list.
    listEnd.TaskIndex = -1;
    handler(listEnd);
  });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  bool joined = false;
  std::atomic<int> done{0};
  // Joins both handler threads off the main thread. The loop below keeps serving the queue, which
  // the waiting handler may need before it can return, and it gives up after ten seconds.
  std::thread watcher([&] {
    waiting.join();
    late.join();
    done = 1;
  });
  while (!done && std::chrono::steady_clock::now() < deadline) mainThread_.WaitAndServe(5ms);
  joined = done.load() == 1;
  watcher.join();
  ASSERT_TRUE(joined);
  EXPECT_TRUE(view_.Events.empty());
  for (const TProgressRow& row : view_.Rows) EXPECT_NE(row.Status, "Finish.");
}

// With the clear refused during the final event, the run still completes and reports its summary.
// The list is cleared only when the queued hand-off is served, and the log gains no line about the
// refusal.
TEST_F(ConversionRunTest, ListRefusedToClearDuringTheFinalEventIsClearedOnceTheListIsDone) {
  encoder_.RefuseClearDuringFinalEvent = true;
  Start({RowFor(two_)});
  encoder_.End(0, true);
  encoder_.EndList();
  EXPECT_TRUE(run_.Completed());
  EXPECT_EQ(view_.Summary.SucceededCount, 1);
  EXPECT_EQ(encoder_.Clears, 0);
  mainThread_.ServePending();
  EXPECT_EQ(encoder_.Clears, 1);
  EXPECT_EQ(encoder_.TasksCount(), 0);
  EXPECT_EQ(view_.Log, (std::vector<std::string>{"File has been added to convert list.",
                                                 "audio encoded: pcm_s16le, the preset sets mp3"}));
}

// The input already matches MP3 preset 1, so with copy on, its audio is copied and the log says
// why. With copy off, it is encoded with libmp3lame and no copy line appears. Each case has its
// own run, which is ended and whose queue is drained before the next case.
TEST_F(ConversionRunTest, AStreamThatFitsIsCopiedUnlessCopyIsOff) {
  // What MP3 preset 1 makes: 48000 Hz stereo at 128 kb/s.
  const std::string mp3 =
      MediaFixture("run_fits.mp3", "-f lavfi -i sine=sample_rate=48000:duration=2 -ac 2 -c:a libmp3lame -b:a 128k");
  ASSERT_FALSE(mp3.empty());
  struct TCase {
    bool Copy;
    const char* Codec;
    std::vector<std::string> Copied;
    std::vector<std::string> Log;
  };
  const TCase cases[] = {
      {true, "copy", {"audio"},
       {"File has been added to convert list.", "audio copied: mp3 48000 Hz 2 ch at 128 kb/s fits"}},
      {false, "libmp3lame", {}, {"File has been added to convert list."}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Copy ? "copy on" : "copy off");
    TRecordingView view;
    TScriptedEncoder encoder;
    TConversionRun run(encoder, view, mainThread_, clock_.Function());
    encoder.Run = &run;
    encoder.MainThread = &mainThread_;
    TRunOptions options;
    options.Choice = {profiles::kClassAudio, 1, 1, out_};
    options.Settings = &settings_;
    options.StreamCopy = c.Copy;
    run.Start(std::vector<TFileListRow>{RowFor(mp3)}, options);
    ASSERT_EQ(encoder.Started.size(), 1u);
    EXPECT_EQ(encoder.Started[0].Options.AudioCodec, c.Codec);
    ASSERT_EQ(view.Rows.size(), 1u);
    EXPECT_EQ(view.Rows[0].CopiedStreams, c.Copied);
    EXPECT_EQ(view.Log, c.Log);
    encoder.End(0, true);
    encoder.EndList();
    mainThread_.ServePending();
  }
}

// A file the add described and that has not changed since is decided from
// the streams the add read: copied, and first opened at its turn.
TEST_F(ConversionRunTest, AnUnchangedAddedFileIsCopiedFromWhatTheAddRead) {
  const std::string mp3 =
      MediaFixture("run_fits.mp3", "-f lavfi -i sine=sample_rate=48000:duration=2 -ac 2 -c:a libmp3lame -b:a 128k");
  ASSERT_FALSE(mp3.empty());
  engine::TFFDecoder prober;
  TFileList list(prober, view_);
  list.AddFiles({mp3}, false);
  ASSERT_EQ(list.Count(), 1);
  std::vector<std::string> opened;
  encoder_.OnAddTask = [&opened](const std::string& name) { opened.push_back(name); };
  Start(list.Rows());
  EXPECT_EQ(opened, std::vector<std::string>{mp3});
  ASSERT_EQ(encoder_.Started.size(), 1u);
  EXPECT_EQ(encoder_.Started[0].Options.AudioCodec, "copy");
  ASSERT_EQ(view_.Rows.size(), 1u);
  EXPECT_EQ(view_.Rows[0].CopiedStreams, std::vector<std::string>{"audio"});
  EXPECT_EQ(std::count(view_.Log.begin(), view_.Log.end(), "audio copied: mp3 48000 Hz 2 ch at 128 kb/s fits"), 1);
}

// A failed task's message becomes a numbered line with its zero-based row index, 1. The summary
// also keeps the index and the message separately.
TEST_F(ConversionRunTest, TaskErrorsBecomeNumberedErrorLines) {
  Start({RowFor(two_), RowFor(three_)});
  encoder_.Finish(true);
  encoder_.Finish(false, "Error while opening encoder");
  EXPECT_EQ(view_.Summary.ErrorLines, std::vector<std::string>{"File (1): Error while opening encoder"});
  ASSERT_EQ(view_.Summary.Errors.size(), 1u);
  EXPECT_EQ(view_.Summary.Errors[0].TaskIndex, 1);
  EXPECT_EQ(view_.Summary.Errors[0].Message, "Error while opening encoder");
  EXPECT_EQ(view_.Summary.FailedCount, 1);
}

// The missing first input is dropped from the join, so the one task takes the two remaining
// inputs. A joined run counts as one file, and its queued duration is the two 1-second rows,
// 2'000'000. The joined layout shows each row's size and names the output instead of the current
// file.
TEST_F(ConversionRunTest, JoinedRunWithAFailingFirstFile) {
  const std::string clip = SmallClip();
  const std::string missing = out_ + "missing.mkv";
  encoder_.RefusedInputs = {missing};
  // AVI joins the rows as the file list had them.
  Start({RowFor(missing, 1'000'000, 320, 240), RowFor(clip, 1'000'000, 320, 240),
         RowFor(clip, 1'000'000, 320, 240)},
        true, profiles::kClassVideo, 0);

  ASSERT_EQ(encoder_.TasksCount(), 1);
  EXPECT_EQ(encoder_.Tasks[0].Inputs, (std::vector<std::string>{clip, clip}));
  EXPECT_EQ(encoder_.Tasks[0].Output, out_ + "Output_Merge.avi");
  EXPECT_TRUE(encoder_.Tasks[0].Options.Join);
  EXPECT_EQ(run_.TotalFiles(), 1);
  EXPECT_EQ(run_.QueuedDuration(), 2'000'000);
  EXPECT_EQ(view_.Log.front(), "Adding file error: cannot open " + missing);
  EXPECT_EQ(view_.Layout.StatusTitle, "Width x Height");
  EXPECT_EQ(view_.Layout.ProgressTitle, "Aspect Ratio");
  EXPECT_EQ(view_.Layout.CurrentFileLabel, "Output file:");
  ASSERT_EQ(view_.Rows.size(), 2u);
  EXPECT_EQ(view_.Rows[1].Status, "320x240");
  EXPECT_EQ(view_.Rows[1].Path, out_ + "Output_Merge.avi");

  // Progress names the output and leaves the rows alone.
  encoder_.Progress(0, 400'000, 2'000'000);
  EXPECT_EQ(view_.CurrentFile, out_ + "Output_Merge.avi");
  EXPECT_EQ(view_.Rows[0].Status, "320x240");
  EXPECT_EQ(view_.LastDisplay().PercentText, "20%");

  encoder_.End(0, true);
  encoder_.EndList();
  EXPECT_EQ(view_.Rows[0].Status, "Finish.");
  EXPECT_EQ(view_.Rows[0].Progress, "100%");
  EXPECT_EQ(view_.Summary.TotalFiles, 1);
  EXPECT_EQ(view_.Summary.SucceededCount, 1);
  EXPECT_EQ(view_.Summary.SkippedFiles, 1);
}

// An existing merge file is not overwritten, so the joined output steps to "(1)".
TEST_F(ConversionRunTest, JoinedOutputStepsOverAnExistingMerge) {
  std::ofstream(out_ + "Output_Merge.mp4") << "taken";
  Start({RowFor(two_, 2'000'000)}, true, profiles::kClassVideo, 1);
  ASSERT_EQ(encoder_.TasksCount(), 1);
  EXPECT_EQ(encoder_.Tasks[0].Output, out_ + "Output_Merge(1).mp4");
}

// With every input refused there is no task, and the joined run ends at once as one failed file.
TEST_F(ConversionRunTest, JoinedRunWithoutAnyInputEndsAtOnceAsOneFailure) {
  encoder_.RefusedInputs = {two_};
  Start({RowFor(two_, 2'000'000)}, true, profiles::kClassVideo, 1);
  EXPECT_EQ(encoder_.TasksCount(), 0);
  EXPECT_TRUE(run_.Completed());
  EXPECT_EQ(view_.Summary.TotalFiles, 1);
  EXPECT_EQ(view_.Summary.FailedCount, 1);
}

// For each file, the task end and the list end are sent from two separate threads, as the encoder
// does. Whatever order they arrive in, the run must carry out both on the main thread.
TEST_F(ConversionRunTest, EndsFromTerminateThreadsAreCarriedOutOnTheMainThread) {
  Start({RowFor(two_), RowFor(three_)});
  view_.Threads.clear();
  // Like the encoder: the task's end on a thread of its own, the final event
  // on another one that may come before the main thread has handled it.
  for (size_t file = 1; file <= 2; ++file) {
    std::thread end([&] { encoder_.End(0, true); });
    std::thread last([&] { encoder_.EndList(); });
    while (encoder_.Started.size() == file && !run_.Completed()) mainThread_.WaitAndServe(5ms);
    end.join();
    last.join();
  }
  EXPECT_EQ(view_.Threads, std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_EQ(view_.Summary.SucceededCount, 2);
  EXPECT_EQ(run_.EndedCount(), 2);
}

// Two lanes: two tasks at once, each lane taking the next file as its task ends.
class TwoLaneRunTest : public ConversionRunTest {
 protected:
  // Both lanes report to run2_ and carry their own lane index, which tells the run which row an
  // event belongs to. The base fixture's run_ is left unused.
  void SetUp() override {
    ConversionRunTest::SetUp();
    for (int lane = 0; lane < 2; ++lane) {
      lanes_[lane].Run = &run2_;
      lanes_[lane].MainThread = &mainThread_;
      lanes_[lane].Lane = lane;
    }
  }
  void Start2(const std::vector<TFileListRow>& rows) {
    options_.Choice = {profiles::kClassAudio, 1, 1, out_};
    options_.Settings = &settings_;
    run2_.Start(rows, options_);
  }

  TScriptedEncoder lanes_[2];
  TConversionRun run2_{{&lanes_[0], &lanes_[1]}, view_, mainThread_, clock_.Function()};
};

// Four files over two lanes, 10 s queued. Each lane takes the next unstarted file as its task
// ends, and a failure on one lane does not stop the other.
TEST_F(TwoLaneRunTest, EachLaneTakesTheNextFileAsItsTaskEnds) {
  Start2({RowFor(two_), RowFor(three_), RowFor(two_), RowFor(three_)});
  ASSERT_EQ(lanes_[0].Started.size(), 1u);
  ASSERT_EQ(lanes_[1].Started.size(), 1u);
  EXPECT_EQ(lanes_[0].Started[0].Inputs[0], two_);
  EXPECT_EQ(lanes_[1].Started[0].Inputs[0], three_);
  // Lane 1's event is about the second row.
  clock_.Now += 2s;
  lanes_[1].Progress(0, 1'500'000, 3'000'000);
  lanes_[0].Progress(0, 1'000'000, 2'000'000);
  EXPECT_EQ(view_.Rows[1].Progress, "50%");
  EXPECT_EQ(view_.Rows[0].Progress, "50%");
  EXPECT_EQ(view_.LastDisplay().TaskIndex, 0);
  // Ten seconds queued, 2.5 s converted by both lanes in two seconds.
  EXPECT_EQ(view_.LastDisplay().Times.Estimated, "0:00:08");

  // The second lane ends first and takes the third file.
  lanes_[1].Finish(true);
  ASSERT_EQ(lanes_[1].Started.size(), 2u);
  EXPECT_EQ(lanes_[1].Started[1].Output, out_ + "run_two(1).mp3");
  EXPECT_EQ(view_.Rows[1].Status, "Finish.");
  lanes_[0].Finish(false, "broken");
  ASSERT_EQ(lanes_[0].Started.size(), 2u);
  EXPECT_EQ(lanes_[0].Started[1].Inputs[0], three_);
  lanes_[1].Progress(0, 500'000, 2'000'000);
  EXPECT_EQ(view_.Rows[2].Progress, "25%");
  lanes_[0].Finish(true);
  EXPECT_FALSE(run2_.Completed());  // lane 1 still works
  lanes_[1].Finish(true);
  EXPECT_TRUE(run2_.Completed());
  EXPECT_EQ(view_.Summaries, 1);
  EXPECT_EQ(view_.Summary.TotalFiles, 4);
  EXPECT_EQ(view_.Summary.SucceededCount, 3);
  EXPECT_EQ(view_.Summary.ErrorLines, std::vector<std::string>{"File (0): broken"});
  // Only successes count toward the done duration: 3 s + 2 s + 3 s gives 8'000'000.
  EXPECT_EQ(run2_.DoneDuration(), 8'000'000);
}

// Six inputs: a junk file, a missing file and a refused output leave three rows. The names, rows
// and log lines must come out in list order even though the two lanes check files on their own
// threads.
TEST_F(TwoLaneRunTest, TheLanesOpenFilesSideBySideAndTheRunTakesThemInListOrder) {
  const std::string junk = out_ + "junk.wav";
  std::ofstream(junk) << "not a sound";
  const std::string missing = out_ + "missing.wav";
  std::mutex lock;
  std::map<std::thread::id, int> opens;
  int mostOpen = 0;
  for (TScriptedEncoder& lane : lanes_) {
    lane.RefusedOutputs = {three_};
    // Counts the opens per thread, and the number of tasks the lane holds while it opens one, to
    // show each lane checks a single file at a time.
    lane.OnAddTask = [&, encoder = &lane](const std::string&) {
      std::lock_guard hold(lock);
      ++opens[std::this_thread::get_id()];
      mostOpen = std::max(mostOpen, encoder->TasksCount() + 1);
    };
  }
  Start2({RowFor(two_), RowFor(junk), RowFor(three_), RowFor(two_), RowFor(missing), RowFor(two_)});

  // Names, rows and lines as one lane would give them.
  ASSERT_EQ(view_.Rows.size(), 3u);
  EXPECT_EQ(view_.Rows[0].OutputFile, out_ + "run_two.mp3");
  EXPECT_EQ(view_.Rows[1].OutputFile, out_ + "run_two(1).mp3");
  EXPECT_EQ(view_.Rows[2].OutputFile, out_ + "run_two(2).mp3");
  EXPECT_EQ(view_.Rows[0].Duration, "00:00:02.000");
  const std::string pcm = "audio encoded: pcm_s16le, the preset sets mp3";
  ASSERT_EQ(view_.Log.size(), 9u);
  EXPECT_EQ(view_.Log[0], "File has been added to convert list.");
  EXPECT_EQ(view_.Log[1], pcm);
  EXPECT_THAT(view_.Log[2], StartsWith("File load error: "));
  EXPECT_EQ(view_.Log[3], "Cannot do convert, error: no output for " + out_ + "run_three.mp3");
  EXPECT_EQ(view_.Log[4], "File has been added to convert list.");
  EXPECT_EQ(view_.Log[5], pcm);
  EXPECT_THAT(view_.Log[6], StartsWith("File load error: "));
  EXPECT_EQ(view_.Log[7], "File has been added to convert list.");
  EXPECT_EQ(view_.Log[8], pcm);
  EXPECT_EQ(run2_.TotalFiles(), 3);

  // Each lane checked on a thread of its own, one file at a time; the main
  // thread set up only the two first tasks.
  EXPECT_EQ(opens.size(), 3u);
  EXPECT_EQ(opens[std::this_thread::get_id()], 2);
  EXPECT_EQ(mostOpen, 1);
  ASSERT_EQ(lanes_[0].Started.size(), 1u);
  ASSERT_EQ(lanes_[1].Started.size(), 1u);
  lanes_[0].Finish(true);
  lanes_[1].Finish(true);
  lanes_[0].Finish(true);
  EXPECT_TRUE(run2_.Completed());
  EXPECT_EQ(view_.Summary.SucceededCount, 3);
  EXPECT_EQ(view_.Summary.SkippedFiles, 3);
  EXPECT_EQ(view_.Summary.UnwritableFiles, 1);
}

// Lane 1's first check raises the stop. Neither lane may start a task, and whatever they opened is
// cleared when the run ends.
TEST_F(TwoLaneRunTest, AStopDuringTheCheckStartsNothing) {
  std::atomic<bool> stop = false;
  options_.StopRequested = [&stop] { return stop.load(); };
  lanes_[1].OnAddTask = [&stop](const std::string&) { stop = true; };
  Start2({RowFor(two_), RowFor(three_), RowFor(two_), RowFor(three_)});
  EXPECT_TRUE(run2_.Completed());
  EXPECT_TRUE(view_.Summary.Cancelled);
  EXPECT_TRUE(lanes_[0].Started.empty());
  EXPECT_TRUE(lanes_[1].Started.empty());
  // What a lane opened past the stop is cleared with the run.
  EXPECT_EQ(lanes_[0].TasksCount() + lanes_[1].TasksCount(), 0);
}

// Cancel right after Start fails all four rows with a single summary. Serving the queue afterwards
// starts no further task on either lane.
TEST_F(TwoLaneRunTest, CancelStopsBothRunningTasksAndStartsNoMore) {
  Start2({RowFor(two_), RowFor(three_), RowFor(two_), RowFor(three_)});
  run2_.Cancel();
  EXPECT_TRUE(run2_.Completed());
  EXPECT_EQ(view_.Summaries, 1);
  EXPECT_TRUE(view_.Summary.Cancelled);
  for (const TProgressRow& row : view_.Rows) EXPECT_EQ(row.Status, "Failed.");
  EXPECT_EQ(view_.Summary.FailedCount, 4);
  mainThread_.ServePending();
  EXPECT_EQ(lanes_[0].Started.size(), 1u);
  EXPECT_EQ(lanes_[1].Started.size(), 1u);
  EXPECT_EQ(lanes_[0].TasksCount() + lanes_[1].TasksCount(), 0);
}

// A single file leaves lane 1 with nothing to do. StartThreads keeps its -1, and the run completes
// on lane 0's end alone.
TEST_F(TwoLaneRunTest, MoreLanesThanFilesLeaveTheRestIdle) {
  Start2({RowFor(two_)});
  EXPECT_EQ(lanes_[0].Started.size(), 1u);
  EXPECT_EQ(lanes_[1].StartThreads, -1);
  lanes_[0].Finish(true);
  EXPECT_TRUE(run2_.Completed());
  EXPECT_EQ(view_.Summary.SucceededCount, 1);
}

TEST_F(TwoLaneRunTest, AJoinedRunIsOneTaskOnTheFirstLane) {
  // Start2 with no rows fills in the choice and the settings; the joined start follows with two
  // rows.
  Start2({});
  options_.Join = true;
  run2_.Start(std::vector<TFileListRow>{RowFor(two_, 2'000'000), RowFor(three_, 3'000'000)}, options_);
  ASSERT_EQ(lanes_[0].TasksCount(), 1);
  EXPECT_EQ(lanes_[0].Tasks[0].Inputs.size(), 2u);
  EXPECT_EQ(lanes_[1].TasksCount(), 0);
  lanes_[0].Finish(true);
  EXPECT_TRUE(run2_.Completed());
  EXPECT_EQ(view_.Summary.SucceededCount, 1);
}

// Settings and outcome for one completion case, and the view events expected in order.
struct TCompletionCase {
  bool Sound;
  bool Shutdown;
  bool CountdownRunsOut;
  bool SecondFails;
  std::vector<std::string> Events;
};

class CompletionTest : public ConversionRunTest, public ::testing::WithParamInterface<TCompletionCase> {};

// The settings are changed after Start, so the run must read them when it ends, not when it
// starts.
TEST_P(CompletionTest, SoundThenCountdownThenSummary) {
  const TCompletionCase& c = GetParam();
  Start({RowFor(two_), RowFor(three_)});
  // The options are read at the end, as the boxes may change during the run.
  settings_.PlayASoundWhenFinished = c.Sound;
  settings_.ShutDownWhenFinished = c.Shutdown;
  view_.CountdownRunsOut = c.CountdownRunsOut;
  encoder_.Finish(true);
  encoder_.Finish(!c.SecondFails);
  EXPECT_EQ(view_.Events, c.Events);
}

// A failed file picks fail.wav over done.wav. The countdown follows the sound, a shutdown happens
// only when the countdown runs out, and the summary always comes last.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompletionTest,
    ::testing::Values(TCompletionCase{true, false, false, true, {"sound /exe/sounds/fail.wav", "summary"}},
                      TCompletionCase{true, false, false, false, {"sound /exe/sounds/done.wav", "summary"}},
                      TCompletionCase{false, false, false, true, {"summary"}},
                      TCompletionCase{
                          true, true, false, false, {"sound /exe/sounds/done.wav", "countdown", "summary"}},
                      TCompletionCase{false, true, true, true, {"countdown", "shutdown", "summary"}}));

// When every file is skipped there is no task and no success, so the run ends at once with the
// fail sound and a summary.
TEST_F(ConversionRunTest, ARunOfSkippedFilesOnlyPlaysTheFailSound) {
  settings_.PlayASoundWhenFinished = true;
  Start({RowFor(out_ + "gone.wav"), RowFor(out_ + "gone too.wav")});
  EXPECT_TRUE(run_.Completed());
  EXPECT_EQ(view_.Summary.TotalFiles, 0);
  EXPECT_EQ(view_.Summary.SkippedFiles, 2);
  EXPECT_EQ(view_.Events, (std::vector<std::string>{"sound /exe/sounds/fail.wav", "summary"}));
}

// The countdown starts at 30. The first thirty ticks return false and bring the label to 0, and
// only the thirty-first tick returns true.
TEST(ShutdownCountdown, CountsThirtyDownToZeroAndClosesOnTheThirtyFirstTick) {
  TShutdownCountdown countdown;
  EXPECT_EQ(countdown.LabelText(), "Time left: 30");
  for (int tick = 1; tick <= 30; ++tick) ASSERT_FALSE(countdown.Tick()) << tick;
  EXPECT_EQ(countdown.LabelText(), "Time left: 0");
  EXPECT_TRUE(countdown.Tick());
}

}  // namespace
}  // namespace mediaconv::convert::test
