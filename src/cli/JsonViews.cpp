/*
 * Mirrors a conversion run and a download run as JSON lines. Each view event goes first to the
 * wrapped terminal view, which keeps writing for people, and then, where a script needs it,
 * becomes one object through console_.Json. Both views keep a copy of every row by index so that a
 * change can be compared with the row before it. An ended event goes out only on the step into an
 * end state. Progress is thinned, by dropping exact repeats for conversions and by a 250 ms gap
 * for downloads. Indexes go out counted from 1.
 */
#include "cli/JsonViews.h"

#include <cmath>

#include "cli/Json.h"
#include "download/QualityTable.h"
#include "profiles/StreamPlan.h"

namespace mediaconv::cli {
namespace {

// A script needs no more than this many progress lines a second per run; the
// download reports every block.
constexpr std::chrono::milliseconds kDownloadProgressInterval(250);

// By download::TRowState.
constexpr const char* kDownloadStatusWords[] = {"waiting",  "page",   "analyzed", "downloading",
                                                "finished", "failed", "skipped"};

// The array is read by the enum's numeric value, so its words must stay in the order of
// download::TRowState's values.
std::string DownloadStatusWord(download::TRowState state) {
  return kDownloadStatusWords[static_cast<int>(state)];
}

// Seconds to the precision worth printing: steps of 1/per.
double Rounded(double seconds, double per) { return std::round(seconds * per) / per; }

// Finished and failed are the two statuses that end a task here; ProgressRowChanged reports an end
// only on the step into one of them.
bool Ended(const std::string& status) {
  return status == convert::kStatusFinished || status == convert::kStatusFailed;
}

// The streams a task copied, as a JSON array of "video" and "audio".
std::string CopiedList(const convert::TProgressRow& row) {
  std::string list = "[";
  for (const std::string& stream : row.CopiedStreams) {
    // A comma goes before every element but the first, judged by the list being longer than its
    // opening bracket; an empty list stays [].
    if (list.size() > 1) list += ",";
    list += "\"" + stream + "\"";
  }
  return list + "]";
}

const char* ActionWord(profiles::TPlanAction action) {
  // kEncode, and any value the switch does not name, ends as encode.
  switch (action) {
    case profiles::TPlanAction::kCopy:
      return "copy";
    case profiles::TPlanAction::kConvert:
      return "convert";
    case profiles::TPlanAction::kEncode:
      break;
  }
  return "encode";
}

// What the output keeps, in its order: each input stream, what is done to
// it, and the codec a conversion (or an encoder other than the options'
// choice) makes of it.
std::string KeptList(const convert::TProgressRow& row) {
  std::string list = "[";
  for (const profiles::TPlannedStream& stream : row.KeptStreams) {
    if (list.size() > 1) list += ",";
    // The "to" field is null for a copied stream, and for any stream whose planned codec is empty,
    // since TextOrNull turns an empty string into null.
    list +=
        TJsonObject()
            .Text("kind", std::string(profiles::StreamKindWord(stream.Input.Kind)))
            .Count("index", stream.Input.Index)
            .Text("codec", stream.Input.Codec)
            .Text("action", ActionWord(stream.Action))
            .TextOrNull("to", stream.Action == profiles::TPlanAction::kCopy ? std::string() : stream.Codec)
            .TextOrNull("language", stream.Input.Language)
            .Str();
  }
  return list + "]";
}

std::string LeftOutList(const convert::TProgressRow& row) {
  std::string list = "[";
  for (const profiles::TLeftOutStream& stream : row.LeftOutStreams) {
    if (list.size() > 1) list += ",";
    list += TJsonObject()
                .Text("kind", std::string(profiles::StreamKindWord(stream.Input.Kind)))
                .Count("index", stream.Input.Index)
                .Text("codec", stream.Input.Codec)
                .TextOrNull("language", stream.Input.Language)
                .Text("reason", stream.Reason)
                .Str();
  }
  return list + "]";
}

}  // namespace

TJsonRunView::TJsonRunView(TConsole& console, TTerminalView& lines) : console_(console), lines_(lines) {}

std::string TJsonRunView::FileOf(const convert::TProgressRow& row) const {
  // A joined run's rows keep the output in Path.
  return joined_ ? row.Caption : row.Path + row.Caption;
}

void TJsonRunView::FileSkipped(const std::string& file, const std::string& reason) {
  console_.Json(TJsonObject().Text("event", "skipped").Text("file", file).Text("reason", reason).Str());
}

void TJsonRunView::ShowRunLayout(const convert::TRunLayout& layout) {
  joined_ = layout.Joined;
  lines_.ShowRunLayout(layout);
}

void TJsonRunView::ProgressRowAdded(int index, const convert::TProgressRow& row) {
  lines_.ProgressRowAdded(index, row);
  // Rows may arrive past the end; the vector grows to hold the index, and any gap is filled with
  // default rows.
  if (index >= static_cast<int>(rows_.size())) rows_.resize(index + 1);
  rows_[index] = row;
  // The duration is sent as null unless it is positive, because -1 goes through Count, which
  // writes negatives as null.
  console_.Json(TJsonObject()
                    .Text("event", "added")
                    .Count("index", index + 1)
                    .Text("file", FileOf(row))
                    .Text("output", row.OutputFile)
                    .Count("duration", row.FileDuration > 0 ? row.FileDuration : -1)
                    .Str());
}

void TJsonRunView::ProgressRowChanged(int index, const convert::TProgressRow& row) {
  lines_.ProgressRowChanged(index, row);
  if (index < 0 || index >= static_cast<int>(rows_.size())) return;
  // This is compared before rows_ is overwritten, so a row that has already ended emits nothing
  // more, and a finished row that changes again is not reported twice.
  const bool ended = Ended(row.Status) && !Ended(rows_[index].Status);
  rows_[index] = row;
  if (!ended) return;
  // Only a stopped task keeps a file without finishing.
  const char* status = row.Status == convert::kStatusFinished ? "finished"
                       : row.NotStarted                       ? "not started"
                       : row.WrittenFile.empty()              ? "failed"
                                                              : "stopped";
  // An ended event carries the written file, the error and the three stream lists; empty texts
  // become null.
  console_.Json(TJsonObject()
                    .Text("event", "ended")
                    .Count("index", index + 1)
                    .Text("file", FileOf(row))
                    .Text("status", status)
                    .TextOrNull("output", row.WrittenFile)
                    .TextOrNull("error", row.Error)
                    .Raw("copied", CopiedList(row))
                    .Raw("kept", KeptList(row))
                    .Raw("leftOut", LeftOutList(row))
                    .Str());
}

void TJsonRunView::ShowProgress(const convert::TProgressDisplay& display) {
  lines_.ShowProgress(display);
  // The run's closing display (bar back to 0) belongs to no file.
  if (display.TaskIndex < 0 || display.TaskIndex >= static_cast<int>(rows_.size())) return;
  const convert::TTimeTexts& times = display.Times;
  // A task's end repeats its last report at 100%.
  if (display.TaskIndex == lastProgressIndex_ && display.BarPosition == lastProgressPercent_ &&
      times.ElapsedSeconds == lastProgressElapsed_)
    return;
  // These are remembered so that the next report with the same task, percent and elapsed time is
  // dropped.
  lastProgressIndex_ = display.TaskIndex;
  lastProgressPercent_ = display.BarPosition;
  lastProgressElapsed_ = times.ElapsedSeconds;
  // The "left" field is null while negative, which marks a time not yet known.
  console_.Json(TJsonObject()
                    .Text("event", "progress")
                    .Count("index", display.TaskIndex + 1)
                    .Text("file", FileOf(rows_[display.TaskIndex]))
                    .Count("percent", display.BarPosition)
                    .Number("elapsed", times.ElapsedSeconds)
                    .Number("left", times.LeftSeconds, times.LeftSeconds >= 0)
                    .Count("overall", times.OverallPercent)
                    .Str());
}

void TJsonRunView::ShowSummary(const convert::TSummary& summary) {
  lines_.ShowSummary(summary);
  // Each task error becomes an object with its index counted from 1, so task 0 is sent as index 1.
  std::string errors = "[";
  for (const convert::TTaskError& error : summary.Errors) {
    if (errors.size() > 1) errors += ",";
    errors += TJsonObject().Count("index", error.TaskIndex + 1).Text("message", error.Message).Str();
  }
  console_.Json(TJsonObject()
                    .Text("event", "summary")
                    .Count("total", summary.TotalFiles)
                    .Count("succeeded", summary.SucceededCount)
                    .Count("failed", summary.FailedCount)
                    .Count("skipped", summary.SkippedFiles)
                    .Bool("cancelled", summary.Cancelled)
                    .Raw("errors", errors + "]")
                    .Str());
}

TJsonDownloadView::TJsonDownloadView(TConsole& console, TTerminalDownloadView& lines)
    : console_(console), lines_(lines) {}

bool TJsonDownloadView::ConfirmLinkMessage(const std::string& text) {
  std::string reason = text;
  std::string link;
  // The text is the link, the break and the reason. Without the break, the link stays empty and
  // the whole text is the reason.
  const size_t split = reason.find(download::kMessageBreak);
  if (split != std::string::npos) {
    link = reason.substr(0, split);
    reason = reason.substr(split + std::string_view(download::kMessageBreak).size());
  }
  console_.Json(TJsonObject().Text("event", "refused").Text("link", link).Text("reason", reason).Str());
  // The answer is whatever the terminal view gives, once the refused event has been sent.
  return lines_.ConfirmLinkMessage(text);
}

void TJsonDownloadView::DownloadRowAdded(int index, const download::TDownloadRow& row) {
  lines_.DownloadRowAdded(index, row);
  if (index >= static_cast<int>(rows_.size())) rows_.resize(index + 1);
  rows_[index] = row;
  console_.Json(
      TJsonObject().Text("event", "added").Count("index", index + 1).Text("link", row.Caption).Str());
}

void TJsonDownloadView::DownloadRowChanged(int index, const download::TDownloadRow& row) {
  lines_.DownloadRowChanged(index, row);
  if (index < 0 || index >= static_cast<int>(rows_.size())) return;
  // current_ moves even when the state is unchanged, so the fallback and progress events of
  // StatusPanelChanged name the row last touched.
  current_ = index;
  // Only a change of state is an event; progress within one state comes through the panel.
  const bool changed = rows_[index].State != row.State;
  rows_[index] = row;
  if (!changed) return;
  const bool failed = row.State == download::TRowState::Failed;
  const bool ended =
      failed || row.State == download::TRowState::Finished || row.State == download::TRowState::Skipped;
  TJsonObject event;
  event.Text("event", ended ? "ended" : "status").Count("index", index + 1).Text("title", row.Caption);
  event.Text("status", DownloadStatusWord(row.State));
  // The error is the row's text only for a failed end; finished and skipped ends carry null.
  if (ended) event.TextOrNull("error", failed ? row.Error : std::string());
  console_.Json(event.Str());
}

void TJsonDownloadView::StatusPanelChanged(const download::TDownloadPanel& panel) {
  lines_.StatusPanelChanged(panel);
  // TriedIds growing past tried_ means a new quality was tried; one event goes out per growth,
  // however many ids were added.
  if (panel.TriedIds.size() > tried_)
    console_.Json(TJsonObject()
                      .Text("event", "fallback")
                      .Count("index", current_ + 1)
                      .Text("quality", download::FallbackText(panel))
                      .Str());
  // This is set to the current size even when it shrank, so a fresh list for the next link starts
  // counting again.
  tried_ = panel.TriedIds.size();
  // Progress belongs only to a downloading row already named by DownloadRowChanged; a current_ of
  // -1 means there is none yet.
  if (panel.State != download::TRowState::Downloading || current_ < 0) return;
  // The stored file's 100% always gets through.
  const auto now = std::chrono::steady_clock::now();
  // With reports every 100 ms, the ones at 0, 300 and 600 ms go out; a report at 100% is sent
  // whatever the gap.
  if (now - lastProgress_ < kDownloadProgressInterval && panel.Percent < 100) return;
  lastProgress_ = now;
  // The size is null for a total of 0, an unknown length. Speed is rounded to whole bytes a
  // second, elapsed time to milliseconds and time left to tenths, so 12.34 s left becomes 12.3.
  console_.Json(TJsonObject()
                    .Text("event", "progress")
                    .Count("index", current_ + 1)
                    .Count("percent", panel.Percent)
                    .Count("bytes", static_cast<int64_t>(panel.Bytes))
                    .Count("size", panel.TotalBytes == 0 ? -1 : static_cast<int64_t>(panel.TotalBytes))
                    .Number("speed", std::round(panel.BytesPerSecond), panel.BytesPerSecond >= 0)
                    .Number("elapsed", Rounded(panel.ElapsedSeconds, 1000), panel.ElapsedSeconds >= 0)
                    .Number("left", Rounded(panel.LeftSeconds, 10), panel.LeftSeconds >= 0)
                    .Str());
}

void TJsonDownloadView::AppendLog(const std::string& line) { lines_.AppendLog(line); }

void TJsonDownloadView::ShowDownloadSummary(const download::TDownloadSummary& summary) {
  lines_.ShowDownloadSummary(summary);
  std::string files = "[";
  for (const std::string& file : summary.Files) {
    if (files.size() > 1) files += ",";
    // Each stored file name goes through JsonString, so odd bytes in it arrive escaped.
    files += JsonString(file);
  }
  console_.Json(TJsonObject()
                    .Text("event", "summary")
                    .Count("total", summary.TotalFiles)
                    .Count("succeeded", summary.SucceededCount)
                    .Count("failed", summary.FailedCount)
                    .Count("skipped", summary.SkippedCount)
                    .Count("leftOutByLimit", summary.LeftOutEntries)
                    .Bool("cancelled", summary.Cancelled)
                    .Raw("files", files + "]")
                    .Str());
}

}  // namespace mediaconv::cli
