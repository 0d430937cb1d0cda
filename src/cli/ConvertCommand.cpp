/*
 * Runs the convert command. It checks the options against a copy of the settings, prepares the
 * output folder and loads the media libraries, then lists the files and hands them to a conversion
 * run spread over one or more encoder lanes. Encoders deliver their events through the queue main
 * thread, which the loop at the end serves in waits of up to 50 ms while watching for Ctrl+C. The
 * run's summary then decides the printed notes and the exit status.
 */
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/FileNameHelpers.h"
#include "app/QueueMainThread.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/JsonViews.h"
#include "cli/TerminalText.h"
#include "cli/TerminalView.h"
#include "convert/ConversionRun.h"
#include "convert/FFEncoderRunAdapter.h"
#include "convert/FileList.h"
#include "convert/RunEventBinding.h"
#include "engine/tasks/FFEncoder.h"
#include "profiles/FormatCatalogue.h"
#include "profiles/SelectionState.h"

namespace mediaconv::cli {
namespace {

// Accepts only 1 to 9 plain digits, so atoi cannot overflow; signs, spaces and "" are rejected,
// which means "-1" fails here rather than as an index out of range.
bool ParsePresetIndex(const std::string& text, int32_t& index) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  index = std::atoi(text.c_str());
  return true;
}

// More tasks at once than this only compete for the same cores and memory.
constexpr int kMaxJobs = 64;

// --jobs N: 0 stands for the number of cores.
bool ParseJobs(const std::string& text, int& jobs) {
  int32_t value = -1;
  if (!ParsePresetIndex(text, value) || value > kMaxJobs) return false;
  // hardware_concurrency may report 0 when the core count is unknown, hence the floor of one lane;
  // "--jobs 0" on 8 cores gives 8.
  jobs = value > 0 ? value : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return true;
}

// The encoders of the run's lanes, each handing its events to its lane.
class TLaneEncoders {
 public:
  // The first encoder belongs to the caller; the others are owned here and get the same main
  // thread. One adapter wraps each encoder, so lane i pairs with encoder i.
  TLaneEncoders(engine::TFFEncoder& first, int count, app::TMainThread& mainThread) {
    encoders_.push_back(&first);
    for (int i = 1; i < count; ++i) {
      owned_.push_back(std::make_unique<engine::TFFEncoder>());
      owned_.back()->SetMainThread(&mainThread);
      encoders_.push_back(owned_.back().get());
    }
    for (engine::TFFEncoder* encoder : encoders_)
      adapters_.push_back(std::make_unique<convert::TFFEncoderRunAdapter>(*encoder));
  }

  // The pointers stay valid only while this object lives.
  std::vector<convert::TRunEncoder*> Lanes() const {
    std::vector<convert::TRunEncoder*> lanes;
    for (const auto& adapter : adapters_) lanes.push_back(adapter.get());
    return lanes;
  }
  // The events of each lane's encoder go to the run while the result lives.
  std::vector<std::unique_ptr<convert::TRunEventBinding>> Bind(const convert::TConversionRun& run) const {
    std::vector<std::unique_ptr<convert::TRunEventBinding>> bindings;
    // Each binding carries its lane index, which is the encoder's position in the list.
    for (size_t lane = 0; lane < encoders_.size(); ++lane)
      bindings.push_back(
          std::make_unique<convert::TRunEventBinding>(*encoders_[lane], run, static_cast<int>(lane)));
    return bindings;
  }

 private:
  std::vector<engine::TFFEncoder*> encoders_;
  std::vector<std::unique_ptr<engine::TFFEncoder>> owned_;
  std::vector<std::unique_ptr<convert::TFFEncoderRunAdapter>> adapters_;
};

}  // namespace

int RunConvert(const TArguments& args, TCliContext& context) {
  using namespace profiles;
  // The choice is made on a copy of the settings, which is never saved.
  app::AppSettings settings = context.Defaults.Settings;
  TSelectionState selection(settings);
  const TFormatInfo* format = nullptr;
  if (args.Has("--format")) {
    format = FindFormatByName(args.Value("--format"));
    if (!format) return UsageError(context, "unknown format '" + args.Value("--format") + "'", "convert");
    // The class is selected before the format within it, so a format from a class other than the
    // settings' one also switches the class.
    selection.SelectClass(format->ClassId);
    selection.SelectFormat(format->ClassId, format->FormatId);
  } else {
    format = selection.SelectedFormat(selection.ClassId());
    if (!format) return UsageError(context, "the settings name no output format; give --format", "convert");
  }
  if (args.Has("--preset")) {
    int32_t index = -1;
    // Only digits pass the parse, so only the upper bound is checked here; the message gives the
    // valid range, as "0 to 4" for a format with five presets.
    if (!ParsePresetIndex(args.Value("--preset"), index) ||
        index >= static_cast<int32_t>(format->Captions.size()))
      return UsageError(context,
                        "preset '" + args.Value("--preset") + "' is not one of " + std::string(format->Name) +
                            " (0 to " + std::to_string(format->Captions.size() - 1) + ")",
                        "convert");
    selection.SetPresetIndex(*format, index);
  }
  int jobs = 1;
  if (args.Has("--jobs") && !ParseJobs(args.Value("--jobs"), jobs))
    return UsageError(
        context,
        "--jobs '" + args.Value("--jobs") + "' is not a number from 0 to " + std::to_string(kMaxJobs),
        "convert");
  if (args.Has("--copy")) {
    const std::string when = args.Value("--copy");
    if (when != "auto" && when != "never")
      return UsageError(context, "--copy '" + when + "' is neither auto nor never", "convert");
    // "auto" keeps streams that already fit the preset and "never" turns that off, for this run's
    // copy of the settings only.
    settings.KeepFittingStreams = when == "auto";
  }
  if (args.Has("--tracks")) {
    const std::string which = args.Value("--tracks");
    if (which != "all" && which != "first")
      return UsageError(context, "--tracks '" + which + "' is neither all nor first", "convert");
    settings.KeepAllTracks = which == "all";
  }
  // The trailing separator lets file names be appended directly; it is dropped again for the lstat
  // check below.
  if (args.Has("--out")) settings.OutputFileDir = app::WithTrailingSeparator(args.Value("--out"));
  if (settings.OutputFileDir.empty())
    return UsageError(
        context, "no output folder (the settings name none and there is no documents folder); give --out",
        "convert");
  if (const int status = OpenLogFile(context, args.Operands, "convert"); status != kExitOk) return status;
  std::error_code error;
  // A file, a device or a dangling link of that name: creating it as a
  // folder would only fail with "File exists".
  struct stat entry {};
  // Without the trailing "/", lstat looks at the entry itself, so a dangling link is caught as
  // well; is_directory follows links, so a link to a folder still passes.
  if (::lstat(settings.OutputFileDir.substr(0, settings.OutputFileDir.size() - 1).c_str(), &entry) == 0 &&
      !std::filesystem::is_directory(settings.OutputFileDir, error)) {
    context.Console.Err("mediaconv-cli: the output folder " + settings.OutputFileDir + " is not a folder");
    return kExitFailed;
  }
  // The error is kept only for the message; the check after it decides, so a folder that already
  // exists counts as success.
  std::filesystem::create_directories(settings.OutputFileDir, error);
  if (!std::filesystem::is_directory(settings.OutputFileDir)) {
    context.Console.Err("mediaconv-cli: cannot create the output folder " + settings.OutputFileDir +
                        (error ? ": " + error.message() : std::string()));
    return kExitFailed;
  }

  // Declared first: the encoder serves it until the encoder is gone.
  app::TQueueMainThread mainThread;
  engine::TFFEncoder encoder;
  // Libraries are loaded from the "lib" folder beside the executable only when they are not loaded
  // already; a failure is logged, printed and ends the command with kExitLibraries.
  if (!encoder.LibrariesLoaded() && !encoder.LoadLibraries(context.Defaults.ExecutableFolder + "lib")) {
    context.Log.AppendLog(encoder.LastErrMsg());
    context.Console.Err(encoder.LastErrMsg());
    return kExitLibraries;
  }
  encoder.SetMainThread(&mainThread);

  const bool quiet = args.Has("--quiet");
  const bool json = args.Has("--json");
  context.Console.SetJsonOutput(json);
  TTerminalView lines(context.Console, context.Log, quiet);
  TJsonRunView jsonView(context.Console, lines);
  // The JSON view replaces both the run view and the list view; it is built on top of the terminal
  // view.
  convert::TRunView& view = json ? static_cast<convert::TRunView&>(jsonView) : lines;
  convert::TFileListView& listView = json ? static_cast<convert::TFileListView&>(jsonView) : lines;
  TInterruptGuard interrupt;
  // The edition's Merge setting forces a joined run even without --join.
  const bool join = args.Has("--join") || context.Defaults.Edition.Merge;
  convert::TFileList files(encoder.Decoder(), listView);
  if (join) {
    // The joined run takes durations and picture sizes from the list.
    files.AddFiles(args.Operands, false);
  } else {
    // The run probes each file before it becomes a task and reports the
    // unreadable ones itself; a probe beforehand would only double the work.
    for (const std::string& name : args.Operands) files.AppendRow(convert::UnprobedRow(name));
  }
  // Counted now because files rejected while listing never reach the run, yet they still count as
  // skipped in the exit status.
  const int unreadable = static_cast<int>(files.FailedList().size());
  // A Ctrl+C while the files are listed ends the command before any task starts.
  if (interrupt.Interrupted()) return kExitFailed;

  // A joined run is one task.
  TLaneEncoders encoders(encoder, join ? 1 : jobs, mainThread);
  // The run gets one lane per encoder and posts its work through the same main thread that the
  // loop below serves.
  convert::TConversionRun run(encoders.Lanes(), view, mainThread);
  auto bindings = encoders.Bind(run);

  convert::TRunOptions options;
  options.Choice = selection.Choice();
  options.Join = join;
  options.StreamCopy = settings.KeepFittingStreams;
  options.Tracks = settings.KeepAllTracks ? profiles::TTrackChoice::kAll : profiles::TTrackChoice::kFirst;
  options.Settings = &settings;
  options.SoundFolder = context.Defaults.ExecutableFolder;
  options.StopRequested = [&interrupt] { return interrupt.Interrupted(); };
  // The header line goes out only when output is not interactive, not JSON and not quiet; on a
  // terminal the live progress line is shown instead.
  if (!quiet && !context.Console.Interactive() && !json)
    context.Console.Out(std::string(format->Name) + " preset " +
                        std::to_string(profiles::PresetInUse(*format, options.Choice.PresetIndex)) +
                        " into " + TerminalText(options.Choice.OutputFolder));
  run.Start(files.Rows(), options);
  // Each wait lasts at most 50 ms, so a Ctrl+C is noticed within that time; Cancel is called once,
  // and the loop keeps serving until the run reports completion.
  while (!run.Completed()) {
    mainThread.WaitAndServe(std::chrono::milliseconds(50));
    if (interrupt.Interrupted() && !run.Cancelled()) run.Cancel();
  }
  // Releases the bindings so that no further encoder events reach the run while its summary is
  // read.
  bindings.clear();

  const convert::TSummary& summary = run.Summary();
  const int skipped = unreadable + summary.SkippedFiles;
  // Example: 1 unreadable file plus 3 skipped by the run, of which one is unwritable and one has
  // no audio, gives skipped 4 and 4 − 1 − 1 = 2 files unread or refused.
  const int unreadOrRefused =
      skipped - summary.UnwritableFiles - summary.NoAudioFiles - summary.NoPictureFiles;
  if (unreadOrRefused > 0 && !quiet)
    context.Console.Out("Not converted: " + std::to_string(unreadOrRefused) +
                        " file(s) could not be read or added");
  if (summary.NoAudioFiles > 0 && !quiet)
    context.Console.Out("Not converted: " + std::to_string(summary.NoAudioFiles) +
                        " file(s) have no audio for the audio format");
  if (summary.NoPictureFiles > 0 && !quiet)
    context.Console.Out("Not converted: " + std::to_string(summary.NoPictureFiles) +
                        " file(s) have no picture for the video format");
  if (summary.UnwritableFiles > 0 && !quiet)
    context.Console.Out("Not converted: " + std::to_string(summary.UnwritableFiles) +
                        " file(s) could not be written");
  // Any failure, skip or cancellation gives kExitFailed, matching the exit statuses listed in the
  // command's help text.
  const bool allDone = summary.FailedCount == 0 && skipped == 0 && !summary.Cancelled;
  return allDone ? kExitOk : kExitFailed;
}

}  // namespace mediaconv::cli
