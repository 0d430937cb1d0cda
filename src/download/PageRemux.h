#pragma once
#include <string>
#include <utility>
#include <vector>

#include "download/PageInfo.h"
#include "engine/prober/StreamInfo.h"
#include "engine/tasks/TaskRecords.h"

namespace mediaconv::download {

// A subtitle file fetched for a download.
struct TRemuxSubtitle {
  std::string Path;
  std::string Extension;  // "vtt", "srt", "ass", "ssa"
  std::string Language;   // as the page names it
  std::string Name;       // the page's name of it; may be empty
};

// What a remux adds to a downloaded file.
struct TRemuxExtras {
  // Under the libraries' generic keys: "title", "artist", "date",
  // "description", "comment" (the page's address).
  std::vector<std::pair<std::string, std::string>> Tags;
  std::vector<engine::TOutputChapter> Chapters;
  std::string CoverPath;   // a picture file; empty: none
  std::string CoverCodec;  // its codec as the prober names it ("mjpeg", "png", "webp")
  std::vector<TRemuxSubtitle> Subtitles;
};

// The tags and chapters of a page.
TRemuxExtras PageExtras(const TPageInfo& page);

// The container a download of that extension (".mp4") is written in again;
// null when its files are not rewritten.
struct TRemuxContainer {
  const char* Extension;
  const char* Muxer;
  int ClassId;  // of the format catalogue, for what the container holds
  int FormatId;
};
const TRemuxContainer* FindRemuxContainer(const std::string& extension);

// One stream-copy task: inputs (the download first, then the cover, then
// each subtitle), the output's options, and what could not be added.
struct TRemuxPlan {
  struct TInput {
    std::string Path;
    std::string Format;  // forced demuxer; empty: probed
  };
  std::vector<TInput> Inputs;
  engine::TOutputOptions Output;
  std::vector<std::string> Notes;  // "subtitle de left out: MP3 cannot hold subtitles"
};

// Every stream of the download (described by layout) copied, with the
// extras that container holds. Output.FileFormat is the container's muxer;
// Output.Streams is empty when the download cannot be planned.
TRemuxPlan PlanRemux(const engine::TMediaLayout& layout, const std::string& downloadPath,
                     const TRemuxContainer& container, const TRemuxExtras& extras);

}  // namespace mediaconv::download
