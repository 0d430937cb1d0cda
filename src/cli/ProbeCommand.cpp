/*
 * Probes each file named on the command line and prints what it finds, either as indented text or
 * as one JSON array. After the log file opens and the media libraries load, names go one at a time
 * into a TFileList through a TFFDecoder, and a name that adds no row counts as failed. Text is
 * printed per file as it comes, while JSON objects are gathered and written together at the end,
 * with a failed file shown as an object holding its error. The exit status is failure when any
 * file failed.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Json.h"
#include "cli/TerminalText.h"
#include "cli/TerminalView.h"
#include "convert/FileList.h"
#include "engine/prober/FFDecoder.h"
#include "profiles/StreamPlan.h"

namespace mediaconv::cli {
namespace {

using convert::TFileListRow;

constexpr const char* kValueColumnNames[] = {"RealDuration", "Width", "Height", "AspectRatio"};

void PrintCells(TConsole& console, const TFileListRow& row) {
  console.Out(TerminalText(row.FullName()));
  // These are the cells from fcDuration up to, but not including, fcRealDuration, skipping the
  // full name already printed above.
  for (int column = convert::fcDuration; column < convert::fcRealDuration; ++column) {
    if (column == convert::fcFileFullName) continue;
    console.Out("  " + TerminalText(row.Cells[column]));
  }
  // The four value columns from fcRealDuration to fcAspectRatio print with the label at the same
  // position in kValueColumnNames.
  for (int column = convert::fcRealDuration; column <= convert::fcAspectRatio; ++column)
    console.Out("  " + std::string(kValueColumnNames[column - convert::fcRealDuration]) + ": " +
                row.Cells[column]);
  if (!row.Cells[convert::fcTracks].empty()) console.Out("  " + TerminalText(row.Cells[convert::fcTracks]));
}

// Every stream of the file, in its order.
std::string StreamList(const engine::TMediaLayout& layout) {
  std::string list = "[";
  for (const engine::TStreamEntry& stream : layout.Streams) {
    if (list.size() > 1) list += ",";
    list += TJsonObject()
                .Count("index", stream.Index)
                .Text("kind", std::string(profiles::StreamKindWord(stream.Kind)))
                .Text("codec", stream.Codec)
                .TextOrNull("language", stream.Language)
                .TextOrNull("title", stream.Title)
                .Bool("default", stream.Default)
                .Bool("forced", stream.Forced)
                .Str();
  }
  return list + "]";
}

std::string JsonObject(const TFileListRow& row) {
  const convert::TFileFacts& f = row.Facts;
  // A frame rate needs both parts: 30000/1001 gives 29.97002997, and a zero part gives null.
  const bool frameRateKnown = f.FrameRateNum > 0 && f.FrameRateDen > 0;
  return TJsonObject()
      .Text("file", row.FullName())
      .Count("duration", f.Duration)
      .Count("fileSize", f.FileSize)
      .Count("bitRate", f.BitRate)
      .Bool("audioOnly", row.AudioOnly)
      .TextOrNull("videoCodec", f.VideoCodec)
      .Count("videoBitRate", f.VideoBitRate)
      .Count("width", f.Width)
      .Count("height", f.Height)
      .Number("frameRate", frameRateKnown ? static_cast<double>(f.FrameRateNum) / f.FrameRateDen : 0,
              frameRateKnown)
      .Number("aspectRatio", f.AspectRatio, f.AspectRatio > 0)
      .TextOrNull("audioCodec", f.AudioCodec)
      .Count("audioBitRate", f.AudioBitRate)
      .Count("channels", f.Channels)
      .Count("sampleRate", f.SampleRate)
      .Raw("streams", StreamList(f.Layout))
      .Count("chapters", f.Layout.ChapterCount)
      .Str();
}

}  // namespace

int RunProbe(const TArguments& args, TCliContext& context) {
  if (const int status = OpenLogFile(context, args.Operands, "probe"); status != kExitOk) return status;
  // Without the libraries no file can be probed, so the command ends with its own exit status.
  if (!LoadMediaLibraries(context)) return kExitLibraries;
  const bool json = args.Has("--json");
  TTerminalView view(context.Console, context.Log, false);
  engine::TFFDecoder prober;
  convert::TFileList list(prober, view);
  int failed = 0;
  std::vector<std::string> objects;
  for (const std::string& name : args.Operands) {
    const int before = list.Count();
    // One name at a time, so that an error belongs to its file.
    list.AddFiles({name}, false);
    // No new row means the file was refused.
    if (list.Count() == before) {
      ++failed;
      const std::string error = list.FailedList().empty() ? std::string() : list.FailedList().front();
      if (json) objects.push_back(TJsonObject().Text("file", name).Text("error", error).Str());
      continue;
    }
    const TFileListRow& row = list.Rows().back();
    if (json) {
      objects.push_back(JsonObject(row));
    } else {
      // Count() already includes this row, so the blank line comes before every successfully
      // probed file after the first.
      if (list.Count() > 1) context.Console.Out("");
      PrintCells(context.Console, row);
    }
  }
  if (json) {
    std::string out = "[";
    // Objects are joined by a comma and a newline, one per line; no files give [].
    for (size_t i = 0; i < objects.size(); ++i) out += (i ? ",\n " : "") + objects[i];
    context.Console.Out(out + "]");
  }
  return failed ? kExitFailed : kExitOk;
}

}  // namespace mediaconv::cli
