// Every preset row of every format, as the fields it sets on the output
// options, against a checked-in listing: a changed number anywhere in the
// table shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "profiles/FormatCatalogue.h"
#include "profiles/OptionBuilder.h"
#include "support/Fixtures.h"

namespace mediaconv::profiles {
namespace {

using engine::TOutputOptions;

// Pairs a field's name in the listing with a function that renders that field of an options record
// as text, so fields of different types can sit in one vector.
struct TField {
  const char* Name;
  std::function<std::string(const TOutputOptions&)> Text;
};

template <typename T>
TField Field(const char* name, T TOutputOptions::*member) {
  // The lambda captures the member pointer by value, so each entry reads its own field from
  // whichever record it is given.
  return {name, [member](const TOutputOptions& options) {
            std::ostringstream text;
            // Uses the type's stream operator, so every listed member must be streamable; bools
            // print as 1 or 0 because no boolalpha is set.
            text << options.*member;
            return text.str();
          }};
}

const std::vector<TField>& Fields() {
  // Built once on first call; the order of entries is the order fields appear on each line, so
  // reordering them changes the text compared against both listings.
  static const std::vector<TField> fields = {
      Field("FileExt", &TOutputOptions::FileExt),
      Field("FileFormat", &TOutputOptions::FileFormat),
      Field("PacketSize", &TOutputOptions::PacketSize),
      Field("MuxRate", &TOutputOptions::MuxRate),
      Field("MuxDelay", &TOutputOptions::MuxDelay),
      Field("MuxPreload", &TOutputOptions::MuxPreload),
      Field("AudioCodec", &TOutputOptions::AudioCodec),
      Field("AudioPreset", &TOutputOptions::AudioPreset),
      Field("DisableAudio", &TOutputOptions::DisableAudio),
      Field("AudioVolume", &TOutputOptions::AudioVolume),
      Field("AudioChannels", &TOutputOptions::AudioChannels),
      Field("AudioSampleRate", &TOutputOptions::AudioSampleRate),
      Field("AudioBitrate", &TOutputOptions::AudioBitrate),
      Field("AudioBitrateTolerance", &TOutputOptions::AudioBitrateTolerance),
      Field("AudioLanguage", &TOutputOptions::AudioLanguage),
      Field("AudioSync", &TOutputOptions::AudioSync),
      Field("AudioTag", &TOutputOptions::AudioTag),
      Field("VideoCodec", &TOutputOptions::VideoCodec),
      Field("VideoPreset", &TOutputOptions::VideoPreset),
      Field("DisableVideo", &TOutputOptions::DisableVideo),
      Field("FrameRate", &TOutputOptions::FrameRate),
      Field("FrameSize", &TOutputOptions::FrameSize),
      Field("MaxFrameHeight", &TOutputOptions::MaxFrameHeight),
      Field("FrameAspectRatio", &TOutputOptions::FrameAspectRatio),
      Field("GOPSize", &TOutputOptions::GOPSize),
      Field("VideoBitrate", &TOutputOptions::VideoBitrate),
      Field("VideoMaxRate", &TOutputOptions::VideoMaxRate),
      Field("VideoMinRate", &TOutputOptions::VideoMinRate),
      Field("VideoBitrateTolerance", &TOutputOptions::VideoBitrateTolerance),
      Field("VideoBufSize", &TOutputOptions::VideoBufSize),
      Field("VideoSync", &TOutputOptions::VideoSync),
      Field("VideoTag", &TOutputOptions::VideoTag),
      Field("VideoFilters", &TOutputOptions::VideoFilters),
      Field("SubtitleCodec", &TOutputOptions::SubtitleCodec),
      Field("DisableSubtitle", &TOutputOptions::DisableSubtitle),
      Field("InputSync", &TOutputOptions::InputSync),
      Field("CopyTimestamps", &TOutputOptions::CopyTimestamps),
      Field("StartTime", &TOutputOptions::StartTime),
      Field("RecordingTime", &TOutputOptions::RecordingTime),
      Field("Target", &TOutputOptions::Target),
      Field("TargetNorm", &TOutputOptions::TargetNorm),
      Field("TargetNormDefault", &TOutputOptions::TargetNormDefault),
      Field("Join", &TOutputOptions::Join),
      Field("ExtOptions", &TOutputOptions::ExtOptions),
  };
  return fields;
}

// The presets added after the first 177 (the end of the MP4 list, the
// formats after the first 24) have a listing of their own, so that the first
// one stays as it always was.
bool IsAppended(const TFormatInfo& format, size_t preset) {
  // Each of these formats has all of its presets in the appended listing.
  constexpr std::string_view kAppendedFormats[] = {"MKV", "WebM", "Android", "Opus"};
  // MP4 is split by index: presets 0 to 18 stay in the first listing and 19 onward go to the
  // appended one.
  if (format.Name == "MP4") return preset >= 19;
  return std::find(std::begin(kAppendedFormats), std::end(kAppendedFormats), format.Name) !=
         std::end(kAppendedFormats);
}

// One line per preset: the fields that differ from a fresh record.
std::string PresetListing(bool appended) {
  // A default-constructed record is the baseline; a field is printed only when its text differs
  // from this one.
  const TOutputOptions fresh;
  std::string listing;
  for (const TFormatInfo& format : AllFormats()) {
    for (size_t preset = 0; preset < format.Captions.size(); ++preset) {
      // IsAppended gives one answer per preset, so each preset lands in exactly one of the two
      // listings.
      if (IsAppended(format, preset) != appended) continue;
      // A new record for every preset keeps values set by one preset out of the next one's line.
      TOutputOptions options;
      // The same fixed value is passed for every preset so the listing does not depend on any real
      // input.
      const int32_t inputBitrate = 123456;
      ApplyOutputProfile(options, format.ClassId, format.FormatId, static_cast<int32_t>(preset), &inputBitrate);
      std::string line = std::string(format.Name) + " " + std::to_string(preset) + ":";
      for (const TField& field : Fields()) {
        const std::string value = field.Text(options);
        // Comparison is on the printed text, so a preset that sets a field to its default value
        // does not show that field.
        if (value == field.Text(fresh)) continue;
        std::string escaped;
        // A value holding a newline is written with a backslash and n instead, so each preset
        // stays on one line; "a", newline, "b" becomes a\nb.
        for (char c : value) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        line += " " + std::string(field.Name) + "=" + escaped;
      }
      listing += line + "\n";
    }
  }
  return listing;
}

TEST(PresetGoldenTest, EveryPresetSetsTheFieldsOfTheListing) {
  const std::string listing = PresetListing(false);
  // The newline count equals the number of presets listed, so a preset added to or dropped from
  // the first group fails here even if the golden file is regenerated.
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 177);
  mediaconv::test::ExpectMatchesGolden(listing, "presets.txt");
}

TEST(PresetGoldenTest, EveryAppendedPresetSetsTheFieldsOfItsListing) {
  const std::string listing = PresetListing(true);
  // The two counts together must come to TotalPresetCount(), so any preset outside the first 177
  // has to appear in this listing.
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), TotalPresetCount() - 177);
  mediaconv::test::ExpectMatchesGolden(listing, "presets-appended.txt");
}

}  // namespace
}  // namespace mediaconv::profiles
