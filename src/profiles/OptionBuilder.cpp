/*
 * Turns a chosen class, format and preset into engine output options and output paths.
 * ApplyOutputProfile layers the format's EveryPreset row and then the chosen preset row onto
 * TOutputOptions, and each layer changes only the fields it sets. BuildOutputOptions adds a
 * per-input file name kept unique within the run through TOutputNames. BuildJoinedTask feeds every
 * input into the encoder's task 0 and then gives that task one merged output.
 */
#include "profiles/OptionBuilder.h"

#include <cstdio>

#include "app/FileNameHelpers.h"
#include "app/OutputFile.h"
#include "app/TimeText.h"
#include "profiles/FormatCatalogue.h"
#include "profiles/PresetTable.h"

namespace mediaconv::profiles {
namespace {

// An empty text in a row means no change, so a row can never clear a field that an earlier layer
// set.
void SetText(std::string& field, std::string_view value) {
  if (!value.empty()) field = value;
}

// kKeep plays the same part for numbers; any other value overwrites the field.
void SetNumber(int32_t& field, int32_t value) {
  if (value != kKeep) field = value;
}

void ApplyRow(engine::TOutputOptions& options, const TPresetRow& row) {
  SetText(options.VideoCodec, row.VideoCodec);
  SetText(options.FrameSize, row.FrameSize);
  SetText(options.FrameRate, row.FrameRate);
  SetNumber(options.VideoBitrate, row.VideoBitrate);
  SetText(options.AudioCodec, row.AudioCodec);
  SetNumber(options.AudioChannels, row.AudioChannels);
  SetNumber(options.AudioSampleRate, row.AudioSampleRate);
  SetNumber(options.AudioBitrate, row.AudioBitrate);
  const TPresetExtras& other = row.Other;
  SetText(options.VideoTag, other.VideoTag);
  SetText(options.VideoPreset, other.VideoPreset);
  SetText(options.FrameAspectRatio, other.FrameAspectRatio);
  SetText(options.FileFormat, other.FileFormat);
  SetText(options.ExtOptions, other.ExtOptions);
  SetNumber(options.VideoMaxRate, other.VideoMaxRate);
  SetNumber(options.VideoMinRate, other.VideoMinRate);
  SetNumber(options.VideoBufSize, other.VideoBufSize);
  SetNumber(options.Target, other.Target);
  SetNumber(options.TargetNorm, other.TargetNorm);
  SetNumber(options.MaxFrameHeight, other.MaxFrameHeight);
}

std::string NameWithoutFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name with its extension replaced; a leading dot marks a hidden file,
// not an extension.
std::string ChangeExtension(const std::string& name, std::string_view extension) {
  // For example, "clip.avi" with ".mp4" gives "clip.mp4", "a.b.avi" gives "a.b.mp4", and ".hidden"
  // gives ".hidden.mp4".
  const size_t dot = name.rfind('.');
  const std::string base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  return base + std::string(extension);
}

// UniqueFileName, also stepping over the paths already handed out in the run.
std::string UniqueOutputName(const std::string& name, const std::string& folder, TOutputNames* names) {
  const std::string prefix = app::WithTrailingSeparator(folder);
  std::string unique = app::UniqueFileName(name, folder);
  if (names && names->Contains(prefix + unique)) {
    // There is no upper bound: n grows until a name is neither handed out in this run nor altered
    // by UniqueFileName for the folder.
    for (long long n = 1;; ++n) {
      unique = app::NumberedFileName(name, n);
      if (!names->Contains(prefix + unique) && app::UniqueFileName(unique, folder) == unique) break;
    }
  }
  // Recording the path makes a later call with the same names step over it. With names null,
  // nothing is tracked.
  if (names) names->Add(prefix + unique);
  return prefix + unique;
}

std::string MergeOutputPath(const TOutputChoice& choice) {
  // With bad ids the extension is empty and the name is just "Output_Merge". This path is not
  // recorded in any TOutputNames.
  const std::string name = "Output_Merge" + std::string(OutputExtension(choice.ClassId, choice.FormatId));
  return app::WithTrailingSeparator(choice.OutputFolder) + app::UniqueFileName(name, choice.OutputFolder);
}

std::string DecimalText(double value) {
  char text[64];
  // %.15g keeps at most 15 significant digits: 16/9 prints as "1.77777777777778" and 1.5 as "1.5".
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

}  // namespace

void ApplyOutputProfile(engine::TOutputOptions& options, int classId, int formatId, int32_t presetIndex,
                        const int32_t* inputAudioBitrate) {
  const TFormatPresets* format = FindFormatPresets(classId, formatId);
  if (!format) return;
  // Device formats leave DisableVideo as the caller set it.
  if (classId == kClassAudio)
    options.DisableVideo = true;
  else if (classId == kClassVideo)
    options.DisableVideo = false;
  // No preset makes a picture of its own.
  options.PictureRequired = classId != kClassAudio;
  // EveryPreset goes first so that the chosen row's own values win. An index that FindPresetRow
  // does not know keeps just this base layer.
  ApplyRow(options, format->EveryPreset);
  const TPresetRow* row = FindPresetRow(classId, formatId, presetIndex);
  if (!row) return;
  ApplyRow(options, *row);
  // Only callers that pass the input's bitrate get it. BuildJoinedTask passes none, so there the
  // row's own audio bitrate stays.
  if (row->Other.AudioBitrateOfInput && inputAudioBitrate) options.AudioBitrate = *inputAudioBitrate;
}

std::string OutputFileName(const TOutputChoice& choice, const std::string& inputFileName,
                           TOutputNames* names) {
  const std::string name =
      ChangeExtension(NameWithoutFolder(inputFileName), OutputExtension(choice.ClassId, choice.FormatId));
  return UniqueOutputName(name, choice.OutputFolder, names);
}

engine::TOutputOptions BuildOutputOptions(const TOutputChoice& choice, const TInputFacts& input,
                                          TOutputNames* names) {
  engine::TOutputOptions options;
  options.FileExt = OutputExtension(choice.ClassId, choice.FormatId);
  options.FileName = OutputFileName(choice, input.FileName, names);
  ApplyOutputProfile(options, choice.ClassId, choice.FormatId, choice.PresetIndex, &input.AudioBitrate);
  return options;
}

TJoinedTask BuildJoinedTask(const TOutputChoice& choice, std::span<const TJoinInput> files,
                            TJoinEncoder& encoder, const std::function<void(const std::string&)>& appendLog) {
  TJoinedTask joined;
  // Nothing is written before the output opens, so every row shows the path
  // the output gets.
  joined.OutputFileName = MergeOutputPath(choice);
  for (const TJoinInput& file : files) {
    engine::TInputOptions input;
    input.FileName = file.FileName;
    // The first file that is added opens task 0, and later files join that task. An encoder that
    // already holds a task gets every file added to its task 0.
    const bool added = encoder.TasksCount() > 0 ? encoder.AddInputFile(0, file.FileName, &input)
                                                : encoder.AddTask(file.FileName, &input) >= 0;
    // A failed file is logged and skipped, so it gets no row and adds no duration.
    if (!added) {
      appendLog("Adding file error: " + encoder.LastErrMsg());
      continue;
    }
    TJoinProgressRow row;
    row.Caption = NameWithoutFolder(file.FileName);
    // Files without a positive duration add nothing to QueuedDuration and keep the row's default
    // Duration.
    if (file.RealDuration > 0) {
      row.Duration = file.RealDuration;
      row.DurationText = app::MicrosecondsText(file.RealDuration);
      joined.QueuedDuration += file.RealDuration;
    } else {
      row.DurationText = "Duration is not preseted";
    }
    row.PictureSize = std::to_string(file.Width) + "x" + std::to_string(file.Height);
    row.AspectRatio = DecimalText(file.AspectRatio);
    row.OutputPath = joined.OutputFileName;
    joined.Rows.push_back(std::move(row));
    appendLog("File has been added to convert list.");
  }

  // With no input added there is no task to give the output to.
  if (encoder.TasksCount() == 0) {
    // An empty file list returns without a log line; otherwise the encoder's last error explains
    // why no file was added.
    if (!files.empty()) appendLog("Cannot do convert, error: " + encoder.LastErrMsg());
    return joined;
  }
  engine::TOutputOptions options;
  ApplyOutputProfile(options, choice.ClassId, choice.FormatId, choice.PresetIndex);
  options.Join = true;
  // The joined output carries the first file's tags (title, artist ...).
  options.KeepFileTags = true;
  options.FileName = joined.OutputFileName;
  if (!encoder.SetOutputFile(0, joined.OutputFileName, &options)) {
    // Task 0 is dropped so the encoder keeps no task without an output, and Created stays false.
    encoder.RemoveTask(0);
    appendLog("Cannot do convert, error: " + encoder.LastErrMsg());
    return joined;
  }
  joined.Created = true;
  return joined;
}

}  // namespace mediaconv::profiles
