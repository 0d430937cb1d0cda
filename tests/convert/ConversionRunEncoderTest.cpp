// The conversion run on the real encoder: its worker, progress hand-offs and
// terminate threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "RunTestSupport.h"
#include "app/FileNameHelpers.h"
#include "convert/ConversionRun.h"
#include "convert/FFEncoderRunAdapter.h"
#include "convert/RunEventBinding.h"
#include "engine/prober/FFDecoder.h"
#include "engine/tasks/FFEncoder.h"
#include "profiles/FormatCatalogue.h"

namespace mediaconv::convert::test {
namespace {

using namespace std::chrono_literals;

// Long enough at 1080p H.264 that a stop lands in the middle of it.
std::string LongClip() {
  // Builds a 20-second 640x480 clip with a 48 kHz stereo tone, so a run always has one video and
  // one audio stream to convert. The tests check that the returned path is not empty before they
  // use it.
  return MediaFixture(
      "run_long.mkv",
      "-f lavfi -i testsrc2=size=640x480:rate=25:duration=20 "
      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=20 -ac 2 -c:v mpeg4 -q:v 5 -c:a mp2");
}

// Drives a TConversionRun against the real TFFEncoder through TFFEncoderRunAdapter. The encoder
// hands its events to mainThread_, and those hand-offs only run while the test serves that queue.
// That is why every wait below loops on WaitAndServe instead of sleeping.
class ConversionRunEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every later call needs the libraries, so a failed load stops the test here and shows the
    // encoder's last error.
    ASSERT_TRUE(encoder_.LoadLibraries("")) << encoder_.LastErrMsg();
    // With the main thread set, the encoder's progress and end events are queued to mainThread_
    // instead of reaching the run from the encoder's own threads.
    encoder_.SetMainThread(&mainThread_);
    // Binds the encoder's events to run_ as lane 0. The extra callback only counts progress
    // reports, which the waiting helpers and the assertions read.
    events_ = std::make_unique<TRunEventBinding>(encoder_, run_, 0,
                                                 [this](const engine::TProgressInfo&) { ++progressEvents_; });
    out_ = app::WithTrailingSeparator(TempFolder("run-encoder"));
  }
  // Detaches the event binding before the encoder and the run it refers to are torn down with the
  // fixture.
  void TearDown() override { events_.reset(); }

  // Each file becomes one row through RowFor. The choice is class, format, preset and the output
  // folder, and the settings are passed by pointer, so settings_ must outlive the run.
  void Start(const std::vector<std::string>& files, int classId, int formatId, int preset) {
    std::vector<TFileListRow> rows;
    for (const std::string& file : files) rows.push_back(RowFor(file));
    options_.Choice = {classId, formatId, preset, out_};
    options_.Settings = &settings_;
    run_.Start(rows, options_);
  }
  // Gives the run up to four minutes of served main-thread time. Only Completed is asserted
  // afterwards, so a task list that is slow to clear ends the wait at the deadline rather than
  // failing.
  void ServeUntilCompleted() {
    const auto deadline = std::chrono::steady_clock::now() + 240s;
    // The list is cleared once the encoder has marked it done.
    while ((!run_.Completed() || encoder_.TasksCount() > 0) && std::chrono::steady_clock::now() < deadline)
      mainThread_.WaitAndServe(20ms);
    ASSERT_TRUE(run_.Completed());
  }
  // Serves the queue until at least one progress report has arrived, which proves a task is really
  // converting. It gives up after two minutes.
  void ServeUntilProgress() {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (progressEvents_.load() == 0 && std::chrono::steady_clock::now() < deadline)
      mainThread_.WaitAndServe(20ms);
    ASSERT_GT(progressEvents_.load(), 0);
  }

  app::TQueueMainThread mainThread_;
  engine::TFFEncoder encoder_;
  // The members are declared in dependency order: the adapter wraps encoder_, and run_ uses the
  // adapter, the view and the queue. Each is therefore built after what it refers to and destroyed
  // before it.
  TFFEncoderRunAdapter adapter_{encoder_};
  TRecordingView view_;
  TConversionRun run_{adapter_, view_, mainThread_};
  app::AppSettings settings_;
  TRunOptions options_;
  std::string out_;
  // The counter is atomic because the binding's callback increments it while the serving loops
  // read it.
  std::atomic<int> progressEvents_{0};
  std::unique_ptr<TRunEventBinding> events_;
};

// The same two-second file is queued twice, with a three-second file between them. The third row
// must get a "(1)" output name, and the done duration sums all three successes.
TEST_F(ConversionRunEncoderTest, ThreeFilesConvertOneAfterAnother) {
  const std::string two = TwoSecondTone(), three = ThreeSecondTone();
  Start({two, three, two}, profiles::kClassAudio, 1, 1);  // MP3, 48000 Hz
  ServeUntilCompleted();

  ASSERT_EQ(view_.Rows.size(), 3u);
  for (const TProgressRow& row : view_.Rows) {
    EXPECT_EQ(row.Status, "Finish.");
    EXPECT_EQ(row.Progress, "100%");
    // Probes the first audio stream of each real output to confirm the MP3 preset's 48000 Hz rate
    // reached the file.
    EXPECT_EQ(ProbeStream(row.OutputFile, "a:0")["sample_rate"], "48000") << row.OutputFile;
  }
  // The third row repeats the first input. Its output name steps to "(1)" so that the first file's
  // output is not overwritten.
  EXPECT_EQ(view_.Rows[2].OutputFile, out_ + "run_two(1).mp3");
  EXPECT_EQ(view_.Summary.TotalFiles, 3);
  EXPECT_EQ(view_.Summary.SucceededCount, 3);
  // DoneDuration counts in microseconds: 2 s + 3 s + 2 s gives 7'000'000.
  EXPECT_EQ(run_.DoneDuration(), 7'000'000);
  EXPECT_GT(progressEvents_.load(), 0);
  // Every view call was made on the test's own thread, even though the encoder works on threads of
  // its own.
  EXPECT_EQ(view_.Threads, std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_EQ(encoder_.TasksCount(), 0);  // cleared for the next run
}

TEST_F(ConversionRunEncoderTest, CancelDuringTheFirstOfThreeEndsAllAsFailedAndKeepsAReadableFirstOutput) {
  const std::string clip = LongClip();
  ASSERT_FALSE(clip.empty());
  Start({clip, clip, clip}, profiles::kClassVideo, 0, 1);  // AVI, 1080p H.264
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (progressEvents_.load() == 0 && std::chrono::steady_clock::now() < deadline)
    mainThread_.WaitAndServe(20ms);
  ASSERT_GT(progressEvents_.load(), 0);
  // Cancel comes only after a progress report, so the first task is mid-conversion and the other
  // two have not started.
  run_.Cancel();
  ServeUntilCompleted();

  ASSERT_EQ(view_.Rows.size(), 3u);
  for (const TProgressRow& row : view_.Rows) EXPECT_EQ(row.Status, "Failed.");
  EXPECT_TRUE(view_.Summary.Cancelled);
  EXPECT_EQ(view_.Summary.TotalFiles, 3);
  EXPECT_EQ(view_.Summary.SucceededCount, 0);
  EXPECT_EQ(view_.Summary.FailedCount, 3);
  // The stopped output was closed with its trailer: it reads, and is short.
  const auto format = ProbeFormat(view_.Rows[0].OutputFile);
  ASSERT_TRUE(format.count("duration")) << view_.Rows[0].OutputFile;
  // The input lasts 20 s, so a readable duration below 20 proves the stop cut the output short
  // rather than letting it run to the end.
  EXPECT_LT(std::stod(format.at("duration")), 20.0);
  EXPECT_EQ(encoder_.TasksCount(), 0);
  // Nothing started after the stop: the stopped file is the only one written.
  std::vector<std::string> written;
  // Lists everything in the output folder to show that the second and third rows never created a
  // file.
  for (const auto& entry : std::filesystem::directory_iterator(out_))
    written.push_back(entry.path().string());
  EXPECT_EQ(written, std::vector<std::string>{view_.Rows[0].OutputFile});
  EXPECT_EQ(view_.Rows[0].WrittenFile, view_.Rows[0].OutputFile);
  EXPECT_TRUE(view_.Rows[1].WrittenFile.empty());
}

// PlayASoundWhenFinished is switched on so that an empty event list proves Close skipped the
// completion actions, not that there were none to do.
TEST_F(ConversionRunEncoderTest, CloseDuringTheFirstOfThreeStopsWithoutSummaryAndClearsTheList) {
  const std::string clip = LongClip();
  ASSERT_FALSE(clip.empty());
  settings_.PlayASoundWhenFinished = true;
  Start({clip, clip, clip}, profiles::kClassVideo, 0, 1);
  ServeUntilProgress();
  run_.Close();
  // The task list is already empty when Close returns, before any queued hand-off has been served.
  EXPECT_EQ(encoder_.TasksCount(), 0);
  // Time for any hand-off still on its way.
  const auto until = std::chrono::steady_clock::now() + 300ms;
  while (std::chrono::steady_clock::now() < until) mainThread_.WaitAndServe(10ms);
  // A closed run never counts as completed, even after the pending hand-offs have had time to
  // arrive.
  EXPECT_FALSE(run_.Completed());
  EXPECT_TRUE(view_.Events.empty());
  // The first output was closed with its trailer.
  const auto format = ProbeFormat(view_.Rows[0].OutputFile);
  EXPECT_TRUE(format.count("duration")) << view_.Rows[0].OutputFile;
}

// A view that acts on the file system the moment a row has finished.
class TActingView : public TRecordingView {
 public:
  // Records the change first, then runs the action stored for that row index once its status reads
  // finished. Indexes without an action get an empty function through operator[], which tests
  // false and does nothing.
  void ProgressRowChanged(int index, const TProgressRow& row) override {
    TRecordingView::ProgressRowChanged(index, row);
    if (row.Status == kStatusFinished && WhenFinished[index]) WhenFinished[index]();
  }
  // Actions keyed by row index, each run when that row finishes.
  std::map<int, std::function<void()>> WhenFinished;
};

// Streams 0 sound "eng", 1 sound "deu", 2 SRT subtitle "fre".
std::string TwoSoundsAndASubtitle() {
  // Writes a one-cue SRT file into a temporary folder so that it can be muxed in as the third
  // stream.
  const std::string folder = TempFolder("run-cues");
  std::ofstream(folder + "/fre.srt") << "1\n00:00:00,100 --> 00:00:00,800\nBonjour\n";
  // Two one-second PCM tones, tagged eng and deu, plus the subrip subtitle. An MP3 output can keep
  // only one audio stream, so two of the three streams must be left out.
  return MediaFixture("run_2pcm_1srt.mkv",
                      "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 "
                      "-f lavfi -i sine=frequency=660:sample_rate=44100:duration=1 -i " +
                          ShellQuote(folder + "/fre.srt") +
                          " -map 0:a -map 1:a -map 2:s -c:a pcm_s16le -c:s subrip "
                          "-metadata:s:a:0 language=eng -metadata:s:a:1 language=deu "
                          "-metadata:s:s:0 language=fre");
}

// A file the add probed is queued from what the add found, one that changed
// since is opened again: both are planned alike, and the log names what
// each output leaves out, after the line that adds it.
TEST_F(ConversionRunEncoderTest, AddedAndReopenedFilesLeaveOutTheSameStreamsAndSaySo) {
  // The first row comes from a real probe and carries the add's stamp, while the second is a plain
  // RowFor row that the run has to open itself. Both must be planned the same way.
  const std::string input = TwoSoundsAndASubtitle();
  ASSERT_FALSE(input.empty());
  engine::TFFDecoder prober;
  TProbedFile probed = ProbeFile(prober, input, false);
  ASSERT_TRUE(probed.Opened) << probed.Error;
  // A known stamp is what lets the run tell an unchanged added file from one that must be opened
  // again.
  ASSERT_TRUE(probed.Row.Stamp.Known());
  std::vector<TFileListRow> rows = {probed.Row, RowFor(input)};
  options_.Choice = {profiles::kClassAudio, 1, 1, out_};  // MP3
  options_.Settings = &settings_;
  run_.Start(rows, options_);
  ServeUntilCompleted();

  ASSERT_EQ(view_.Rows.size(), 2u);
  for (const TProgressRow& row : view_.Rows) {
    EXPECT_EQ(row.Status, "Finish.");
    ASSERT_EQ(row.KeptStreams.size(), 1u) << row.OutputFile;
    EXPECT_EQ(row.KeptStreams[0].Input.Index, 0);
    EXPECT_EQ(row.KeptStreams[0].Input.Language, "eng");
    ASSERT_EQ(row.LeftOutStreams.size(), 2u) << row.OutputFile;
    EXPECT_EQ(row.LeftOutStreams[0].Input.Index, 1);
    EXPECT_EQ(row.LeftOutStreams[1].Input.Index, 2);
    EXPECT_EQ(row.LeftOutStreams[1].Input.Codec, "subrip");
    // Probes the written file itself to confirm that it holds exactly one stream and that the
    // stream is audio.
    const auto streams = ProbeCsv(row.OutputFile, "-show_entries stream=codec_type");
    EXPECT_EQ(streams, (std::vector<std::vector<std::string>>{{"audio"}})) << row.OutputFile;
  }
  // The log line the run writes for the left-out subtitle. Only its start is fixed, because the
  // reason that follows it is not checked here.
  const std::string line = profiles::LeftOutLine(view_.Rows[0].LeftOutStreams[1]);
  EXPECT_EQ(line.rfind("subtitle 2 (subrip, fre) left out: ", 0), 0u) << line;
  std::vector<size_t> added, leftOut;
  // Records the positions of each "added" line and each left-out line. The ordering checks then
  // require every file's left-out line to fall after its own add and before the next file's add.
  for (size_t i = 0; i < view_.Log.size(); ++i) {
    if (view_.Log[i] == "File has been added to convert list.") added.push_back(i);
    if (view_.Log[i] == line) leftOut.push_back(i);
  }
  ASSERT_EQ(added.size(), 2u);
  ASSERT_EQ(leftOut.size(), 2u);
  EXPECT_LT(added[0], leftOut[0]);
  EXPECT_LT(leftOut[0], added[1]);
  EXPECT_LT(added[1], leftOut[1]);
}

// Uses four copies of the two-second tone. The third input is deleted after Start, and the output
// folder is renamed away once the second row finishes. Only the third and fourth rows may fail,
// and each must carry its own reason.
TEST(ConversionRunFaultTest, AnInputDeletedAndTheOutputFolderMovedAwayFailOnlyTheirFilesWithAReason) {
  app::TQueueMainThread mainThread;
  engine::TFFEncoder encoder;
  ASSERT_TRUE(encoder.LoadLibraries("")) << encoder.LastErrMsg();
  encoder.SetMainThread(&mainThread);
  TFFEncoderRunAdapter adapter(encoder);
  TActingView view;
  TConversionRun run(adapter, view, mainThread);
  // Binds to lane 0 with no extra callback.
  TRunEventBinding events(encoder, run);
  const std::string in = TempFolder("fault-in");
  const std::string outParent = TempFolder("fault-out");
  // The output folder sits inside a parent of its own, so renaming it to "moved" takes the stored
  // outputs along and leaves no "out" folder behind.
  const std::string out = outParent + "/out/";
  std::filesystem::create_directories(out);
  std::vector<TFileListRow> rows;
  for (const char* name : {"a", "b", "c", "d"}) {
    std::filesystem::copy_file(TwoSecondTone(), in + "/" + name + ".wav");
    rows.push_back(RowFor(in + "/" + name + ".wav"));
  }
  // Once b is stored the folder goes away (with what it holds) and is not there for d.
  view.WhenFinished[1] = [&] { std::filesystem::rename(outParent + "/out", outParent + "/moved"); };
  app::AppSettings settings;
  TRunOptions options;
  // Uses MP3 preset 2.
  options.Choice = {profiles::kClassAudio, 1, 2, out};
  options.Settings = &settings;
  run.Start(rows, options);
  // Start has already checked every input, so the third file's absence only shows when its turn
  // comes.
  std::filesystem::remove(in + "/c.wav");  // after it was checked
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!run.Completed() && std::chrono::steady_clock::now() < deadline) mainThread.WaitAndServe(10ms);
  ASSERT_TRUE(run.Completed());

  ASSERT_EQ(view.Rows.size(), 4u);
  EXPECT_EQ(view.Rows[0].Status, "Finish.");
  EXPECT_EQ(view.Rows[1].Status, "Finish.");
  EXPECT_EQ(view.Rows[2].Status, "Failed.");
  // The third row fails on its missing input.
  EXPECT_NE(view.Rows[2].Error.find("No such file"), std::string::npos) << view.Rows[2].Error;
  EXPECT_EQ(view.Rows[3].Status, "Failed.");
  // The fourth row fails on its output, because the folder it was to be written into no longer
  // exists.
  EXPECT_NE(view.Rows[3].Error.find("d.mp3: No such file or directory"), std::string::npos)
      << view.Rows[3].Error;
  EXPECT_EQ(view.Summary.SucceededCount, 2);
  EXPECT_EQ(view.Summary.Errors.size(), 2u);
  // What was stored before is whole, and nothing else was left anywhere.
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(outParent + "/moved"))
    kept.push_back(entry.path().filename().string());
  std::sort(kept.begin(), kept.end());
  // Only the two finished outputs were carried along by the rename, and nothing was written for
  // the failed rows.
  EXPECT_EQ(kept, (std::vector<std::string>{"a.mp3", "b.mp3"}));
  // The first output is whole: its duration matches the two-second input within 0.1 s.
  EXPECT_NEAR(std::stod(ProbeFormat(outParent + "/moved/a.mp3")["duration"]), 2.0, 0.1);
  // The run did not recreate the output folder for the fourth file.
  EXPECT_FALSE(std::filesystem::exists(outParent + "/out"));
}

// Four encoders: four tasks on their workers at once, each lane taking the
// next file as its task ends.
TEST(ConversionRunLanesTest, FourTasksRunAtOnceAndEveryFileConverts) {
  // A 20-second tone, long enough that several lanes are converting at the same moment.
  const std::string tone =
      MediaFixture("run_lanes.wav", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=20 -ac 2");
  app::TQueueMainThread mainThread;
  std::vector<std::unique_ptr<engine::TFFEncoder>> encoders;
  std::vector<std::unique_ptr<TFFEncoderRunAdapter>> adapters;
  std::vector<TRunEncoder*> lanes;
  // Each lane owns an encoder that shares the one main-thread queue, plus an adapter around that
  // encoder. The run receives only raw pointers to the adapters, so both vectors must outlive it,
  // which the declaration order ensures.
  for (int i = 0; i < 4; ++i) {
    encoders.push_back(std::make_unique<engine::TFFEncoder>());
    ASSERT_TRUE(encoders.back()->LoadLibraries("")) << encoders.back()->LastErrMsg();
    encoders.back()->SetMainThread(&mainThread);
    encoders.back()->SetProgressInterval(100);
    adapters.push_back(std::make_unique<TFFEncoderRunAdapter>(*encoders.back()));
    lanes.push_back(adapters.back().get());
  }
  TRecordingView view;
  // This constructor takes the list of lanes, so files are spread over all four encoders.
  TConversionRun run(lanes, view, mainThread);
  // How many rows were converting at once, seen at each progress report.
  size_t mostAtOnce = 0;
  std::vector<std::unique_ptr<TRunEventBinding>> events;
  for (int lane = 0; lane < 4; ++lane) {
    events.push_back(
        std::make_unique<TRunEventBinding>(*encoders[lane], run, lane, [&](const engine::TProgressInfo&) {
          size_t converting = 0;
          for (const TProgressRow& row : view.Rows) converting += row.Status == kStatusConverting;
          mostAtOnce = std::max(mostAtOnce, converting);
        }));
  }
  const std::string out = app::WithTrailingSeparator(TempFolder("run-lanes"));
  app::AppSettings settings;
  TRunOptions options;
  options.Choice = {profiles::kClassAudio, 1, 2, out};  // MP3
  options.Settings = &settings;
  // Queues the same row six times, so the run has to give each output a distinct name. The set of
  // written files checks that.
  run.Start(std::vector<TFileListRow>(6, RowFor(tone)), options);
  const auto deadline = std::chrono::steady_clock::now() + 240s;
  while (!run.Completed() && std::chrono::steady_clock::now() < deadline) mainThread.WaitAndServe(10ms);
  ASSERT_TRUE(run.Completed());
  // The bindings are dropped before the checks, so no late callback touches the view or mostAtOnce
  // while they run.
  events.clear();

  EXPECT_EQ(view.Summary.SucceededCount, 6);
  // A peak of at least two converting rows proves the lanes overlapped instead of taking turns.
  EXPECT_GE(mostAtOnce, 2u);
  std::set<std::string> outputs;
  for (const TProgressRow& row : view.Rows) {
    EXPECT_EQ(row.Status, "Finish.");
    outputs.insert(row.WrittenFile);
    EXPECT_NEAR(std::stod(ProbeFormat(row.WrittenFile)["duration"]), 20.0, 0.1) << row.WrittenFile;
  }
  EXPECT_EQ(outputs.size(), 6u);
  EXPECT_EQ(view.Threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

}  // namespace
}  // namespace mediaconv::convert::test
