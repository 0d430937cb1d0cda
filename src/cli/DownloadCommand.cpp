#include <cstdint>
#include <filesystem>
#include <string>

#include "app/FileNameHelpers.h"
#include "app/QueueMainThread.h"
#include "app/SettingsFolders.h"
#include "app/TimeText.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/JsonViews.h"
#include "cli/TerminalDownloadView.h"
#include "download/DownloadRun.h"
#include "download/LinkList.h"
#include "engine/loader/FFLoader.h"

namespace mediaconv::cli {
namespace {

// A whole number from 0 up, as a limit takes it.
bool ParseCount(const std::string& text, int32_t& count) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  count = std::stoi(text);
  return true;
}

}  // namespace

int RunDownload(const TArguments& args, TCliContext& context) {
  if (args.Has("--prefer") && args.Has("--no-prefer"))
    return UsageError(context, "--prefer and --no-prefer exclude each other", "download");
  // The choices are made on a copy of the settings, which is never saved.
  app::AppSettings settings = context.Defaults.Settings;
  if (args.Has("--prefer")) settings.PreferYouTubeQuality = true;
  if (args.Has("--no-prefer")) settings.PreferYouTubeQuality = false;
  if (args.Has("--live-limit") && !app::ParseDuration(args.Value("--live-limit"), settings.LiveRecordLimit))
    return UsageError(context,
                      "--live-limit '" + args.Value("--live-limit") + "' is no duration (4:00:00, 90m, 2h)",
                      "download");
  if (args.Has("--playlist-limit") && !ParseCount(args.Value("--playlist-limit"), settings.PlaylistLimit))
    return UsageError(context,
                      "--playlist-limit '" + args.Value("--playlist-limit") + "' is no count (0: all)",
                      "download");
  if (args.Has("--audio-only")) settings.DownloadAudioOnly = true;
  if (args.Has("--no-skip-downloaded")) settings.SkipDownloaded = false;
  if (args.Has("--out")) settings.OutputURLDir = app::WithTrailingSeparator(args.Value("--out"));
  if (settings.OutputURLDir.empty()) return UsageError(context, "no download folder; give --out", "download");
  if (const int status = OpenLogFile(context, {}, "download"); status != kExitOk) return status;
  std::error_code error;
  std::filesystem::create_directories(settings.OutputURLDir, error);
  if (!std::filesystem::is_directory(settings.OutputURLDir)) {
    context.Console.Err("mediaconv-cli: cannot create the download folder " + settings.OutputURLDir +
                        (error ? ": " + error.message() : std::string()));
    return kExitFailed;
  }

  const bool quiet = args.Has("--quiet");
  const bool json = args.Has("--json");
  context.Console.SetJsonOutput(json);
  TTerminalDownloadView lines(context.Console, context.Log, quiet);
  TJsonDownloadView jsonView(context.Console, lines);
  download::TDownloadView& view = json ? static_cast<download::TDownloadView&>(jsonView) : lines;
  download::TLinkListView& listView = json ? static_cast<download::TLinkListView&>(jsonView) : lines;
  download::TLinkList links(listView);
  for (const std::string& url : args.Operands) links.AddLink(url);
  const size_t refused = args.Operands.size() - links.Links().size();
  if (links.Empty()) return kExitFailed;

  // A playlist link is saved by the engine, which loads its libraries when
  // it first needs them: from beside the program, as the convert command does.
  auto& loader = engine::TFFLoader::Instance();
  if (loader.LibraryPath().empty()) loader.SetLibraryPath(context.Defaults.ExecutableFolder + "lib");
  // Declared first: the transfers hand their events to it until they are gone.
  app::TQueueMainThread mainThread;
  TInterruptGuard interrupt;
  download::TDownloadRun run(view, mainThread);
  run.SetRecordFile(
      app::WithTrailingSeparator(app::SettingsFolder(app::AppDataFolder(), context.Defaults.Edition.Name)) +
      download::kDownloadRecordFileName);
  run.Start(links, settings);
  while (!run.Finished()) {
    mainThread.WaitAndServe(std::chrono::milliseconds(50));
    // Repeated until it takes: between two steps the run has no transfer to abort.
    if (interrupt.Interrupted()) run.Cancel();
  }
  const download::TDownloadSummary& summary = run.Summary();
  const bool allStored = refused == 0 && summary.FailedCount == 0 && !summary.Cancelled;
  return allStored ? kExitOk : kExitFailed;
}

}  // namespace mediaconv::cli
