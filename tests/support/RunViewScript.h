#pragma once
// One scripted conversion session, played through any view of the run: the
// golden tests of the wizard's pages, the terminal view and the JSON view
// all see the same events, so a change in how one of them words a row, the
// panel or the summary shows up as a changed golden text.
//
// No encoding and no clock: the encoder is scripted and the time is moved
// by hand. Folders are written as <media>/ and <out>/ (Normalised).
#include <filesystem>
#include <string>
#include <vector>

#include "app/FileNameHelpers.h"
#include "app/QueueMainThread.h"
#include "convert/RunTestSupport.h"

namespace mediaconv::convert::test {

// Ends tasks as the encoder does: a finished task, and a stopped one that
// had begun writing, name the file they left.
class TViewScriptEncoder : public TScriptedEncoder {
 public:
  void EndTask(int task, bool finished, bool leftFile, const std::string& error = {}) {
    Tasks.at(task).Ended = true;
    engine::TTerminateInfo info;
    info.TaskIndex = task;
    info.Finished = finished;
    info.Exception = !error.empty();
    info.ExceptionMsg = error;
    if (leftFile) info.OutputFileName = Tasks.at(task).Output;
    Run->OnTerminate(info, Lane);
  }
  // The running list's one task ends, then the list; the run then sets up
  // its next file on the main thread.
  void FinishTask(bool finished, bool leftFile, const std::string& error = {}) {
    EndTask(0, finished, leftFile, error);
    EndList();
    MainThread->ServePending();
  }
  // The running task keeps what it wrote so far.
  void Stop(bool) override {
    for (int i = 0; i < TasksCount(); ++i)
      if (!Tasks[i].Ended) EndTask(i, false, i == 0);
    EndList();
  }
};

// The scenes, each a run of its own: "files" (one file converts in steps,
// one is skipped at the check, one fails with the encoder's error), "join"
// (two clips into one output) and "cancel" (stopped during the first of
// three files).
inline const std::vector<std::string>& RunViewScenes() {
  static const std::vector<std::string> scenes = {"files", "join", "cancel"};
  return scenes;
}

class TRunViewScript {
 public:
  TRunViewScript() : out_(app::WithTrailingSeparator(TempFolder("run-views"))) {
    two_ = TwoSecondTone();
    three_ = ThreeSecondTone();
    clip_ = SmallClip();
    media_ = std::filesystem::path(two_).parent_path().string() + "/";
  }

  // False when the media fixtures could not be made.
  bool Ready() const { return !two_.empty() && !three_.empty() && !clip_.empty(); }

  // Plays one scene of RunViewScenes through the view; true once the
  // summary has been shown.
  bool Play(const std::string& scene, TRunView& view) {
    app::TQueueMainThread mainThread;
    TManualClock clock;
    TViewScriptEncoder encoder;
    TConversionRun run(encoder, view, mainThread, clock.Function());
    encoder.Run = &run;
    encoder.MainThread = &mainThread;
    app::AppSettings settings;
    TRunOptions options;
    options.Settings = &settings;
    options.SoundFolder = "/exe/";
    options.Choice = {profiles::kClassAudio, 1, 1, out_};  // MP3, preset 1
    using namespace std::chrono_literals;

    if (scene == "files") {
      // The file skipped at the check is missing: its reason is the system's
      // text, the same with every FFmpeg release, where a damaged file's
      // reason depends on the demuxer that takes it.
      run.Start(std::vector<TFileListRow>{RowFor(two_), RowFor(out_ + "gone.wav"), RowFor(three_)}, options);
      for (int64_t position : {500'000, 1'000'000, 2'000'000}) {
        clock.Now += 1s;
        encoder.Progress(0, position, 2'000'000);
      }
      encoder.FinishTask(true, true);
      clock.Now += 1s;
      encoder.Progress(0, 1'500'000, 3'000'000);
      clock.Now += 1s;
      encoder.FinishTask(false, false, "Error while encoding audio");
    } else if (scene == "join") {
      options.Join = true;
      options.Choice = {profiles::kClassVideo, 0, 1, out_};  // AVI, preset 1
      run.Start(
          std::vector<TFileListRow>{RowFor(clip_, 1'000'000, 320, 240), RowFor(clip_, 1'000'000, 320, 240)},
          options);
      clock.Now += 1s;
      encoder.Progress(0, 500'000, 2'000'000);
      clock.Now += 2s;
      encoder.Progress(0, 1'500'000, 2'000'000);
      clock.Now += 1s;
      encoder.FinishTask(true, true);
    } else if (scene == "cancel") {
      run.Start(std::vector<TFileListRow>{RowFor(two_), RowFor(three_), RowFor(two_)}, options);
      clock.Now += 2s;
      encoder.Progress(0, 700'000, 2'000'000);
      run.Cancel();
    } else {
      return false;
    }
    // Whatever the run handed to the main thread.
    for (int round = 0; round < 10 && !run.Completed(); ++round) mainThread.ServePending();
    return run.Completed();
  }

  // The text with the machine's folders replaced by <media>/ and <out>/.
  std::string Normalised(std::string text) const {
    for (const auto& [folder, name] :
         {std::pair{out_, std::string("<out>/")}, std::pair{media_, std::string("<media>/")}})
      for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at + name.size()))
        text.replace(at, folder.size(), name);
    return text;
  }

 private:
  std::string out_, media_, two_, three_, clip_;
};

}  // namespace mediaconv::convert::test
