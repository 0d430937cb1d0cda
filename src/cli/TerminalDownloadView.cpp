#include "cli/TerminalDownloadView.h"

#include "cli/TerminalText.h"
#include "download/QualityTable.h"

namespace mediaconv::cli {
namespace {

// A terminal needs no more than this many redraws a second; the run reports
// every block.
constexpr std::chrono::milliseconds kLiveInterval(100);

// Titles, statuses and error texts come from the server: on one line, and
// nothing in them may act on the terminal.
std::string Shown(const std::string& text) { return TerminalText(text); }

}  // namespace

TTerminalDownloadView::TTerminalDownloadView(TConsole& console, TCliLog& log, bool quiet)
    : console_(console), log_(log), quiet_(quiet) {}

bool TTerminalDownloadView::ConfirmLinkMessage(const std::string& text) {
  // "link LF CR LF CR reason" on one line.
  std::string line = text;
  const size_t split = line.find(download::kMessageBreak);
  if (split != std::string::npos) line.replace(split, std::string_view(download::kMessageBreak).size(), ": ");
  console_.Err("mediaconv-cli: " + Shown(line));
  return true;
}

std::string TTerminalDownloadView::Counter() const {
  return "[" + std::to_string(current_ + 1) + "/" + std::to_string(rowCount_) + "]";
}

void TTerminalDownloadView::DownloadRowAdded(int index, const download::TDownloadRow& row) {
  rowCount_ = index + 1;
  statuses_.resize(rowCount_);
  statuses_[index] = row.State;
}

void TTerminalDownloadView::DownloadRowChanged(int index, const download::TDownloadRow& row) {
  if (index < 0 || index >= rowCount_) return;
  current_ = index;
  if (statuses_[index] == row.State) return;
  statuses_[index] = row.State;
  const std::string line = Counter() + " " + Shown(row.Caption) + ": " + download::RowStateText(row.State);
  if (row.State == download::TRowState::Failed) {
    console_.Err(line + (row.Error.empty() ? std::string() : " (" + Shown(row.Error) + ")"));
    return;
  }
  if (quiet_) return;
  // On a terminal the live line shows the steps before the end.
  const bool ended = row.State == download::TRowState::Finished || row.State == download::TRowState::Skipped;
  if (console_.Interactive() && !ended) return;
  console_.Out(line);
}

std::string TTerminalDownloadView::LiveLine(const download::TDownloadPanel& panel) const {
  const download::TDownloadPanelTexts texts = download::PanelTexts(panel);
  std::string line = Counter() + " " + Shown(texts.CurrentFile) + "  " + texts.Status;
  if (panel.State != download::TRowState::Downloading) return line;
  // A speed or time left not known yet is left out, not guessed.
  const std::string speed = panel.BytesPerSecond >= 0 ? "  " + texts.Speed : std::string();
  const std::string left = panel.ShownLeft >= 0 ? "  left " + texts.Left : std::string();
  // Without a length the bytes received are all there is to show.
  if (panel.TotalBytes == 0)
    return line + "  " + download::SizeText(panel.Bytes) + speed + "  elapsed " + texts.Elapsed;
  return line + "  " + texts.Percent + " of " + download::SizeText(panel.TotalBytes) + speed + "  elapsed " +
         texts.Elapsed + left;
}

void TTerminalDownloadView::StatusPanelChanged(const download::TDownloadPanel& panel) {
  if (quiet_) return;
  // A fallback to the next quality is an event of its own.
  if (panel.TriedIds.size() > tried_) console_.Out(Counter() + " " + Shown(download::FallbackText(panel)));
  tried_ = panel.TriedIds.size();
  if (!console_.Interactive() || !panel.State) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastLive_ < kLiveInterval) return;
  lastLive_ = now;
  console_.Live(FitCells(LiveLine(panel), console_.Width() - 1));
}

void TTerminalDownloadView::AppendLog(const std::string& line) { log_.AppendLog(line); }

void TTerminalDownloadView::ShowDownloadSummary(const download::TDownloadSummary& summary) {
  console_.EndLive();
  if (quiet_) return;
  if (summary.Cancelled) console_.Out("Download stopped.");
  console_.Out(std::string(download::kTotalFilesLabel) + " " + std::to_string(summary.TotalFiles));
  console_.Out(std::string(download::kSucceededLabel) + " " + std::to_string(summary.SucceededCount));
  console_.Out(std::string(download::kFailedLabel) + " " + std::to_string(summary.FailedCount));
  if (summary.SkippedCount > 0)
    console_.Out("Skipped, already downloaded: " + std::to_string(summary.SkippedCount));
  if (summary.LeftOutEntries > 0)
    console_.Out("Playlist limit reached: " + std::to_string(summary.LeftOutEntries) +
                 " more videos left out (--playlist-limit N, 0: all)");
  for (const std::string& file : summary.Files) console_.Out("Stored: " + Shown(file));
}

}  // namespace mediaconv::cli
