/*
 * Tests DecideStreamCopy, DecideJoinCopy and ApplyCopyDecision, which decide whether an input's
 * video and audio can pass into the output a preset describes without being encoded again. Classes
 * holds, for each of several presets, an input that matches it. Each test starts from such a
 * fitting input, changes one thing, and checks the copy flag and the one-line reason.
 * PresetOptions builds the options from a format's extension and preset the way a run does, and
 * every decision is made against those. Reasons are compared as exact text, so their wording,
 * units and rounding are part of what is tested.
 */
#include "profiles/StreamCopy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "profiles/FormatCatalogue.h"
#include "profiles/OptionBuilder.h"
#include "profiles/PresetTable.h"

namespace mediaconv::profiles {
namespace {

using engine::TOutputOptions;

// The extension is filled in before the profile is applied, so the options carry the output's
// extension along with the preset's settings, as in a run.
TOutputOptions PresetOptions(int classId, int formatId, int preset) {
  TOutputOptions options;
  options.FileExt = OutputExtension(classId, formatId);
  ApplyOutputProfile(options, classId, formatId, preset);
  return options;
}

// One preset paired with an input that it should copy. Name appears in the failure trace.
struct TPresetClass {
  const char* Name;
  int ClassId, FormatId, Preset;
  // Container name, file size in bytes, the one-second duration (1000000) the sizes are based on,
  // then the video facts (absent for audio presets) and the audio facts.
  TCopyInputFacts Fitting;
};

// H.264 Main at level 30, which the reasons show as 3.0, tagged avc1. Frame rates are whole
// numbers over a denominator of 1.
TCopyStreamFacts H264(int w, int h, int fps, int64_t rate) {
  return {.Codec = "h264", .Profile = "Main", .Level = 30, .Tag = "avc1", .Width = w, .Height = h,
          .FrameRateNum = fps, .FrameRateDen = 1, .BitRate = rate};
}
// Each picture made here is 8-bit 4:2:0 at 30 fps and 4000 kb/s. With 128 kb/s of sound that gives
// the 516000-byte second used by the entries that call it.
TCopyStreamFacts Picture(const char* codec, const char* profile, const char* tag, int w, int h) {
  return {.Codec = codec, .Profile = profile, .Tag = tag, .Width = w, .Height = h, .PixelFormat = "yuv420p",
          .FrameRateNum = 30, .FrameRateDen = 1, .BitRate = 4000000};
}
// Sound facts carry only codec, rate in bits per second, sample rate and channel count.
TCopyStreamFacts Audio(const char* codec, int sampleRate, int channels, int64_t rate) {
  return {.Codec = codec, .BitRate = rate, .SampleRate = sampleRate, .Channels = channels};
}

// The file sizes are those of one second at the streams' rates.
const std::vector<TPresetClass>& Classes() {
  // Built once on first use. The tests pick entries by position, so the order must stay: 0 iPod, 1
  // AVI XviD, 2 MP3, 3 WAV, 4 MP4 Original, 5 Android 720p, 6 WebM VP9, 7 MP4 HEVC, 8 MKV AV1, 9
  // Opus. The iPod second is (480000 + 128000) / 8 = 76000 bytes. The MP4 Original video at 1300
  // kb/s still fits the preset's 1200 kb/s within the ten percent the limits test allows.
  static const std::vector<TPresetClass> classes = {
      // iPod Classic Standard: H.264 320x240, 24 fps, 1000 kb/s, level 3.0; AAC 44100 Hz stereo 128 kb/s.
      {"iPod",
       kClassDevice,
       0,
       5,
       {"mov,mp4,m4a,3gp,3g2,mj2", 76000, 1000000, H264(320, 240, 24, 480000),
        Audio("aac", 44100, 2, 128000)}},
      // AVI 320x240 XviD 768 kb/s; MP3 44100 Hz stereo 96 kb/s.
      {"AVI XviD",
       kClassVideo,
       0,
       7,
       {"avi", 100000, 1000000,
        TCopyStreamFacts{.Codec = "mpeg4",
                         .Tag = "XVID",
                         .Width = 320,
                         .Height = 240,
                         .FrameRateNum = 25,
                         .FrameRateDen = 1,
                         .BitRate = 700000},
        Audio("mp3", 44100, 2, 96000)}},
      // MP3 for mobile: 44100 Hz stereo 112 kb/s.
      {"MP3", kClassAudio, 1, 0, {"mp3", 14000, 1000000, std::nullopt, Audio("mp3", 44100, 2, 112000)}},
      // WAV HiFi: PCM 32-bit 48000 Hz stereo, no bit rate of its own.
      {"WAV",
       kClassAudio,
       0,
       3,
       {"wav", 100000, 1000000, std::nullopt, Audio("pcm_s32le", 48000, 2, 3072000)}},
      // MP4 PC Standard: MPEG-4 at the original size, 25 fps, 1200 kb/s; AAC 48000 Hz stereo 192 kb/s.
      {"MP4 Original",
       kClassVideo,
       1,
       15,
       {"mov,mp4,m4a,3gp,3g2,mj2", 100000, 1000000,
        TCopyStreamFacts{.Codec = "mpeg4",
                         .Tag = "mp4v",
                         .Width = 1920,
                         .Height = 816,
                         .FrameRateNum = 25,
                         .FrameRateDen = 1,
                         .BitRate = 1300000},
        Audio("aac", 48000, 2, 192000)}},
      // Android 720p: H.264 Main, 8-bit 4:2:0, at most 720 lines; AAC 48000 Hz stereo 128 kb/s.
      {"Android 720p",
       kClassDevice,
       7,
       1,
       {"mov,mp4,m4a,3gp,3g2,mj2", 516000, 1000000, Picture("h264", "Main", "avc1", 1280, 720),
        Audio("aac", 48000, 2, 128000)}},
      // WebM VP9 at constant quality, any size; Opus 48000 Hz stereo 128 kb/s.
      {"WebM VP9",
       kClassVideo,
       10,
       0,
       {"matroska,webm", 516000, 1000000, Picture("vp9", "Profile 0", "", 1920, 1080),
        Audio("opus", 48000, 2, 128000)}},
      // MP4 HEVC tagged hvc1; AAC 48000 Hz stereo 160 kb/s.
      {"MP4 HEVC",
       kClassVideo,
       1,
       19,
       {"mov,mp4,m4a,3gp,3g2,mj2", 520000, 1000000, Picture("hevc", "Main", "hvc1", 3840, 2160),
        Audio("aac", 48000, 2, 160000)}},
      // MKV AV1, 8-bit; Opus 48000 Hz stereo 128 kb/s.
      {"MKV AV1",
       kClassVideo,
       9,
       2,
       {"matroska,webm", 516000, 1000000, Picture("av1", "Main", "", 1280, 720),
        Audio("opus", 48000, 2, 128000)}},
      // Opus 128 kb/s.
      {"Opus", kClassAudio, 8, 2, {"ogg", 16000, 1000000, std::nullopt, Audio("opus", 48000, 2, 128000)}},
  };
  return classes;
}

// A fitting input copies every stream it has. For audio presets the video is reported as absent
// and not copied, because the input has no video facts.
TEST(StreamCopy, FittingInputsCopyEveryStream) {
  for (const TPresetClass& c : Classes()) {
    SCOPED_TRACE(c.Name);
    const TCopyDecision d = DecideStreamCopy(c.Fitting, PresetOptions(c.ClassId, c.FormatId, c.Preset));
    EXPECT_EQ(d.Video.Present, c.Fitting.Video.has_value());
    EXPECT_EQ(d.Video.Copy, c.Fitting.Video.has_value()) << d.Video.Reason;
    EXPECT_TRUE(d.Audio.Copy) << d.Audio.Reason;
  }
}

// Only the sample rate is moved off the iPod preset's 44100 Hz. The video's reason reports the
// copy with its rate in kb/s, and the audio's names both the input's value and the preset's.
TEST(StreamCopy, ReasonTextsNameWhatFitsAndWhatDoesNot) {
  TCopyInputFacts input = Classes()[0].Fitting;
  input.Audio->SampleRate = 48000;
  const TCopyDecision d = DecideStreamCopy(input, PresetOptions(kClassDevice, 0, 5));
  EXPECT_EQ(d.Video.Reason, "video copied: h264 320x240 at 480 kb/s fits");
  EXPECT_EQ(d.Audio.Reason, "audio encoded: 48000 Hz, the preset sets 44100 Hz");
  EXPECT_TRUE(d.Video.Copy);
  EXPECT_FALSE(d.Audio.Copy);
}

// One property changed from a fitting input; the stream it belongs to is
// encoded and says why, the other stream is still copied.
struct TMiss {
  const char* Property;
  std::size_t ClassIndex;
  // Edits a copy of the fitting input. Several lambdas set two fields in one expression with the
  // comma operator.
  std::function<void(TCopyInputFacts&)> Change;
  // For audio presets both flags are false, because the input has no video to copy.
  bool VideoCopied;
  bool AudioCopied;
  const char* Reason;  // of the encoded stream
};

TEST(StreamCopy, MissingByOnePropertyEncodesThatStreamOnly) {
  // Rows name their preset by index in Classes. For the iPod preset, a height of 180 makes the
  // aspect 320/180 = 1.78 against the preset's 320/240 = 1.33, and level 40 is written 4.0. Each
  // reason puts the input's value first and the preset's second.
  const std::vector<TMiss> misses = {
      {"codec", 0, [](TCopyInputFacts& i) { i.Video->Codec = "hevc"; }, false, true,
       "video encoded: hevc, the preset sets h264"},
      {"size", 0, [](TCopyInputFacts& i) { i.Video->Width = 640, i.Video->Height = 480; }, false, true,
       "video encoded: 640x480, the preset sets 320x240"},
      {"aspect", 0, [](TCopyInputFacts& i) { i.Video->Height = 180; }, false, true,
       "video encoded: aspect 1.78, the preset's is 1.33"},
      {"frame rate", 0, [](TCopyInputFacts& i) { i.Video->FrameRateNum = 30; }, false, true,
       "video encoded: 30 fps, the preset sets 24 fps"},
      {"video bit rate", 0, [](TCopyInputFacts& i) { i.Video->BitRate = 1200000; }, false, true,
       "video encoded: 1200 kb/s, the preset sets 1000 kb/s"},
      {"profile", 0, [](TCopyInputFacts& i) { i.Video->Profile = "High 10"; }, false, true,
       "video encoded: profile High 10, the preset takes Baseline, Main or High"},
      {"level", 0, [](TCopyInputFacts& i) { i.Video->Level = 40; }, false, true,
       "video encoded: level 4.0, the preset sets 3.0"},
      {"sample rate", 0, [](TCopyInputFacts& i) { i.Audio->SampleRate = 48000; }, true, false,
       "audio encoded: 48000 Hz, the preset sets 44100 Hz"},
      {"channels", 0, [](TCopyInputFacts& i) { i.Audio->Channels = 6; }, true, false,
       "audio encoded: 6 channels, the preset sets 2"},
      {"audio bit rate", 0, [](TCopyInputFacts& i) { i.Audio->BitRate = 160000; }, true, false,
       "audio encoded: 160 kb/s, the preset sets 128 kb/s"},
      {"audio codec", 0, [](TCopyInputFacts& i) { i.Audio->Codec = "mp3"; }, true, false,
       "audio encoded: mp3, the preset sets aac"},
      {"tag", 1, [](TCopyInputFacts& i) { i.Video->Tag = "FMP4"; }, false, true,
       "video encoded: tag FMP4, the preset sets XVID"},
      {"size", 1, [](TCopyInputFacts& i) { i.Video->Width = 352, i.Video->Height = 288; }, false, true,
       "video encoded: 352x288, the preset sets 320x240"},
      {"codec", 1, [](TCopyInputFacts& i) { i.Video->Codec = "h264"; }, false, true,
       "video encoded: h264, the preset sets mpeg4"},
      {"bit rate", 1, [](TCopyInputFacts& i) { i.Audio->BitRate = 128000; }, true, false,
       "audio encoded: 128 kb/s, the preset sets 96 kb/s"},
      {"sample rate", 2, [](TCopyInputFacts& i) { i.Audio->SampleRate = 48000; }, false, false,
       "audio encoded: 48000 Hz, the preset sets 44100 Hz"},
      {"bit rate", 2, [](TCopyInputFacts& i) { i.Audio->BitRate = 192000; }, false, false,
       "audio encoded: 192 kb/s, the preset sets 112 kb/s"},
      {"channels", 2, [](TCopyInputFacts& i) { i.Audio->Channels = 1; }, false, false,
       "audio encoded: 1 channels, the preset sets 2"},
      {"codec", 3, [](TCopyInputFacts& i) { i.Audio->Codec = "pcm_s16le"; }, false, false,
       "audio encoded: pcm_s16le, the preset sets pcm_s32le"},
      {"sample rate", 3, [](TCopyInputFacts& i) { i.Audio->SampleRate = 44100; }, false, false,
       "audio encoded: 44100 Hz, the preset sets 48000 Hz"},
      {"frame rate", 4, [](TCopyInputFacts& i) { i.Video->FrameRateNum = 30; }, false, true,
       "video encoded: 30 fps, the preset sets 25 fps"},
      {"bit rate", 4, [](TCopyInputFacts& i) { i.Video->BitRate = 1400000; }, false, true,
       "video encoded: 1400 kb/s, the preset sets 1200 kb/s"},
      {"sample rate", 4, [](TCopyInputFacts& i) { i.Audio->SampleRate = 44100; }, true, false,
       "audio encoded: 44100 Hz, the preset sets 48000 Hz"},
      {"height", 5, [](TCopyInputFacts& i) { i.Video->Width = 1920, i.Video->Height = 1080; }, false, true,
       "video encoded: 1920x1080, the preset keeps the height to 720"},
      {"profile above the preset's", 5, [](TCopyInputFacts& i) { i.Video->Profile = "High"; }, false, true,
       "video encoded: profile High, the preset takes Baseline or Main"},
      {"full-range pixels", 5, [](TCopyInputFacts& i) { i.Video->PixelFormat = "yuvj420p"; }, false, true,
       "video encoded: pixel format yuvj420p, the preset sets yuv420p"},
      {"unknown pixel format", 5, [](TCopyInputFacts& i) { i.Video->PixelFormat.clear(); }, false, true,
       "video encoded: pixel format unknown, the preset sets yuv420p"},
      {"10-bit profile", 6, [](TCopyInputFacts& i) { i.Video->Profile = "Profile 2"; }, false, true,
       "video encoded: profile Profile 2, the preset takes Profile 0"},
      {"codec", 6, [](TCopyInputFacts& i) { i.Video->Codec = "vp8"; }, false, true,
       "video encoded: vp8, the preset sets vp9"},
      {"audio codec", 6, [](TCopyInputFacts& i) { i.Audio->Codec = "vorbis"; }, true, false,
       "audio encoded: vorbis, the preset sets opus"},
      {"tag", 7, [](TCopyInputFacts& i) { i.Video->Tag = "hev1"; }, false, true,
       "video encoded: tag hev1, the preset sets hvc1"},
      {"10-bit profile", 7, [](TCopyInputFacts& i) { i.Video->Profile = "Main 10"; }, false, true,
       "video encoded: profile Main 10, the preset takes Main"},
      {"10-bit pixels", 8, [](TCopyInputFacts& i) { i.Video->PixelFormat = "yuv420p10le"; }, false, true,
       "video encoded: pixel format yuv420p10le, the preset sets yuv420p"},
      {"bit rate", 9, [](TCopyInputFacts& i) { i.Audio->BitRate = 192000; }, false, false,
       "audio encoded: 192 kb/s, the preset sets 128 kb/s"},
  };
  for (const TMiss& miss : misses) {
    const TPresetClass& c = Classes()[miss.ClassIndex];
    SCOPED_TRACE(std::string(c.Name) + ": " + miss.Property);
    // Each row starts from a fresh copy, so one row's change never carries into the next.
    TCopyInputFacts input = c.Fitting;
    miss.Change(input);
    const TCopyDecision d = DecideStreamCopy(input, PresetOptions(c.ClassId, c.FormatId, c.Preset));
    EXPECT_EQ(d.Video.Copy, miss.VideoCopied) << d.Video.Reason;
    EXPECT_EQ(d.Audio.Copy, miss.AudioCopied) << d.Audio.Reason;
    // The checked reason belongs to the encoded stream: the audio's when the video was copied or
    // is absent, otherwise the video's. Rows where both flags are false are audio presets, so they
    // check the audio reason.
    EXPECT_EQ(miss.VideoCopied || !input.Video ? d.Audio.Reason : d.Video.Reason, miss.Reason);
  }
}

// Every case starts from the iPod input, against its preset of 320x240, 24 fps, 1000 kb/s, level
// 3.0 and profiles Baseline, Main or High.
TEST(StreamCopy, LimitsThatStillFit) {
  struct TCase {
    const char* Name;
    std::function<void(TCopyInputFacts&)> Change;
    bool VideoCopied;
  };
  // 1100000 is exactly ten percent over 1000 kb/s and still copies, while one bit more does not. A
  // smaller picture of the same aspect, a lower frame rate and a lower profile and level all fit.
  // An unknown level (-1) and a raw h264 container make the video encoded.
  const std::vector<TCase> cases = {
      {"ten percent over the rate", [](TCopyInputFacts& i) { i.Video->BitRate = 1100000; }, true},
      {"just past ten percent", [](TCopyInputFacts& i) { i.Video->BitRate = 1100001; }, false},
      {"smaller picture, same aspect",
       [](TCopyInputFacts& i) { i.Video->Width = 160, i.Video->Height = 120; }, true},
      {"lower frame rate", [](TCopyInputFacts& i) { i.Video->FrameRateNum = 15; }, true},
      {"Baseline profile, lower level",
       [](TCopyInputFacts& i) { i.Video->Profile = "Baseline", i.Video->Level = 13; }, true},
      {"unknown level", [](TCopyInputFacts& i) { i.Video->Level = -1; }, false},
      // Without a rate per stream the file's rate less the audio's is used:
      // 100000 bytes over 1 s is 800 kb/s, less 128 kb/s of audio.
      {"rate from the file size", [](TCopyInputFacts& i) { i.Video->BitRate = -1, i.FileSize = 100000; },
       true},
      {"rate from a file too large", [](TCopyInputFacts& i) { i.Video->BitRate = -1, i.FileSize = 200000; },
       false},
      {"bare H.264 stream", [](TCopyInputFacts& i) { i.Container = "h264"; }, false},
  };
  // With a 200000-byte file, the derived rate is 1600000 - 128000 = 1472 kb/s, above the 1100 kb/s
  // limit, so that row is encoded.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCopyInputFacts input = Classes()[0].Fitting;
    c.Change(input);
    const TCopyDecision d = DecideStreamCopy(input, PresetOptions(kClassDevice, 0, 5));
    EXPECT_EQ(d.Video.Copy, c.VideoCopied) << d.Video.Reason;
  }
  // With no stream rate, 100000 bytes over one second give 800000 b/s. Less the 128000 of audio,
  // that leaves the 672 kb/s the reason reports.
  TCopyInputFacts input = Classes()[0].Fitting;
  input.Video->BitRate = -1;
  input.FileSize = 100000;
  EXPECT_EQ(DecideStreamCopy(input, PresetOptions(kClassDevice, 0, 5)).Video.Reason,
            "video copied: h264 320x240 at 672 kb/s fits");
}

// What a copy would carry besides the header's figures: frames an edit list
// hides, a size that changes midway, more data than the stated rate, and the
// shape the picture is shown at.
TEST(StreamCopy, WhatACopyWouldCarryDecides) {
  struct TCase {
    const char* Name;
    std::size_t ClassIndex;
    std::function<void(TCopyInputFacts&)> Change;
    int FormatClass, FormatId, Preset;  // of the output
    const char* VideoReason;
  };
  // Marks leading frames that an edit list hides. Copying into MP4 keeps them hidden, but Matroska
  // and AVI make the video encoded.
  const auto trimmed = [](TCopyInputFacts& i) { i.Video->LeadingFramesDiscarded = true; };
  // A 720x576 picture shown at 16:9. Used with the AVI XviD entry, 3000000 b/s of video plus its
  // 96000 b/s of MP3 is 3096000 b/s, the 387000 bytes of one second.
  const auto anamorphic = [](TCopyInputFacts& i) {
    i.Video->Width = 720, i.Video->Height = 576, i.Video->AspectRatio = 16.0 / 9, i.Video->BitRate = 3000000;
    i.FileSize = 387000;
  };
  // Each row names the output by class, format and preset. One declared size equal to the header's
  // copies, while a change from 1280x720 to 1920x1080 does not. 250000 bytes give 2000000 - 128000
  // = 1872 kb/s, so the file belies the stated rate. 83000 bytes give 664000 - 128000 = 536 kb/s,
  // which still lets the stated 480 kb/s stand. The tag check ignores letter case: xvid matches
  // XVID but DIVX does not. With no display aspect (-1), 720x576 counts as 720/576 = 1.25 against
  // the 16:9 preset's 1.78.
  const std::vector<TCase> cases = {
      {"edit list into MP4", 0, trimmed, kClassDevice, 0, 5, "video copied: h264 320x240 at 480 kb/s fits"},
      {"edit list into Matroska", 5, trimmed, kClassVideo, 9, 0,
       "video encoded: an edit list hides its first frames, which matroska cannot keep hidden"},
      {"edit list into AVI", 0, trimmed, kClassVideo, 0, 8,
       "video encoded: an edit list hides its first frames, which avi cannot keep hidden"},
      {"no edit list into AVI", 0, nullptr, kClassVideo, 0, 8, "video copied: h264 320x240 at 480 kb/s fits"},
      {"one size in-band", 0,
       [](TCopyInputFacts& i) {
         i.Video->DeclaredSizes = {{320, 240}};
       },
       kClassDevice, 0, 5, "video copied: h264 320x240 at 480 kb/s fits"},
      {"a size change midway", 5,
       [](TCopyInputFacts& i) {
         i.Video->DeclaredSizes = {{1280, 720}, {1920, 1080}};
       },
       kClassVideo, 9, 4, "video encoded: 1280x720, its size changes midway to 1920x1080"},
      // 250000 bytes in one second are 2000 kb/s, less 128 kb/s of sound.
      {"a rate the file belies", 0, [](TCopyInputFacts& i) { i.FileSize = 250000; }, kClassDevice, 0, 5,
       "video encoded: 1872 kb/s, the preset sets 1000 kb/s"},
      {"a rate within the headroom of the file's", 0, [](TCopyInputFacts& i) { i.FileSize = 83000; },
       kClassDevice, 0, 5, "video copied: h264 320x240 at 480 kb/s fits"},
      {"a tag in other letter case", 1, [](TCopyInputFacts& i) { i.Video->Tag = "xvid"; }, kClassVideo, 0, 7,
       "video copied: mpeg4 320x240 at 700 kb/s fits"},
      {"another tag", 1, [](TCopyInputFacts& i) { i.Video->Tag = "DIVX"; }, kClassVideo, 0, 7,
       "video encoded: tag DIVX, the preset sets XVID"},
      {"anamorphic 16:9 into 16:9", 1, anamorphic, kClassVideo, 0, 0,
       "video copied: mpeg4 720x576 at 3000 kb/s fits"},
      {"square pixels at 720x576 into 16:9", 1,
       [&](TCopyInputFacts& i) { anamorphic(i), i.Video->AspectRatio = -1; }, kClassVideo, 0, 0,
       "video encoded: aspect 1.25, the preset's is 1.78"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCopyInputFacts input = Classes()[c.ClassIndex].Fitting;
    // Rows with no change test the fitting input as it is against another output.
    if (c.Change) c.Change(input);
    const TCopyDecision d = DecideStreamCopy(input, PresetOptions(c.FormatClass, c.FormatId, c.Preset));
    EXPECT_EQ(d.Video.Reason, c.VideoReason);
  }
}

TEST(StreamCopy, OptionsThatChangeAStreamNeverCopyIt) {
  struct TCase {
    const char* Name;
    std::function<void(TOutputOptions&)> Change;
    bool VideoCopied;
    bool AudioCopied;
    const char* Reason;
  };
  // A start time, a t= duration or pass=1 blocks both streams. A video filter or a crop blocks
  // only the video. A volume other than 256 blocks only the audio, and 256 counts as unchanged.
  const std::vector<TCase> cases = {
      {"user says never", nullptr, false, false, "video encoded: stream copy is off"},
      {"two-pass", [](TOutputOptions& o) { o.ExtOptions += "\r\npass=1"; }, false, false,
       "video encoded: the preset encodes in two passes"},
      {"time cut", [](TOutputOptions& o) { o.StartTime = 1000000; }, false, false, "video encoded: a time cut"},
      {"duration cut", [](TOutputOptions& o) { o.ExtOptions = "t=5"; }, false, false, "video encoded: a time cut"},
      {"filter", [](TOutputOptions& o) { o.VideoFilters = "hflip"; }, false, true,
       "video encoded: a filter changes the picture"},
      {"crop", [](TOutputOptions& o) { o.ExtOptions = "croptop=8<CRLF>cropbottom=8"; }, false, true,
       "video encoded: a filter changes the picture"},
      {"volume", [](TOutputOptions& o) { o.AudioVolume = 512; }, true, false, "audio encoded: a volume change"},
      {"volume kept", [](TOutputOptions& o) { o.AudioVolume = 256; }, true, true, "audio copied"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOutputOptions options = PresetOptions(kClassDevice, 0, 5);
    if (c.Change) c.Change(options);
    // The third argument is true exactly when the row changed the options. So the row with no
    // change stands for a user who turned stream copy off, and then both streams are encoded.
    const TCopyDecision d = DecideStreamCopy(Classes()[0].Fitting, options, c.Change != nullptr);
    EXPECT_EQ(d.Video.Copy, c.VideoCopied);
    EXPECT_EQ(d.Audio.Copy, c.AudioCopied);
    const std::string& reason = c.VideoCopied ? d.Audio.Reason : d.Video.Reason;
    // Only the start of the reason is compared, the length of the expected text.
    EXPECT_EQ(reason.substr(0, std::string(c.Reason).size()), c.Reason) << reason;
  }
}

TEST(StreamCopy, ContainerFormsGetTheFilterTheMuxerNeeds) {
  struct TCase {
    const char* Container;
    int ClassId, FormatId, Preset;
    bool Video;
    const char* Filter;
  };
  // AAC from an ADTS file or a transport stream needs aac_adtstoasc to go into MP4. H.264 from an
  // MP4-family input into AVI needs h264_mp4toannexb. The other rows expect no filter.
  const TCase cases[] = {
      {"aac", kClassDevice, 0, 5, false, "aac_adtstoasc"},     // ADTS file into MP4
      {"mpegts", kClassDevice, 0, 5, false, "aac_adtstoasc"},  // transport stream into MP4
      {"mov,mp4,m4a,3gp,3g2,mj2", kClassDevice, 0, 5, false, ""},
      {"mov,mp4,m4a,3gp,3g2,mj2", kClassVideo, 0, 9, true, "h264_mp4toannexb"},  // into AVI
      {"mpegts", kClassVideo, 0, 9, true, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Container) + (c.Video ? " video" : " audio"));
    TCopyInputFacts input = Classes()[0].Fitting;
    input.Container = c.Container;
    // For the AVI rows, the level is made unknown and the audio removed, leaving the video as the
    // one stream under test.
    if (c.ClassId == kClassVideo) input.Video->Level = -1, input.Audio.reset();
    const TCopyDecision d = DecideStreamCopy(input, PresetOptions(c.ClassId, c.FormatId, c.Preset));
    // The row's Video flag picks which stream's choice to check.
    const TStreamChoice& choice = c.Video ? d.Video : d.Audio;
    ASSERT_TRUE(choice.Copy) << choice.Reason;
    EXPECT_EQ(choice.BitstreamFilter, c.Filter);
  }
}

TEST(StreamCopy, AudioPresetsLeaveNoVideoToDecide) {
  // An MP3 sound that fits preset 0 of MP3 format 1 is paired with the iPod input's video. The
  // audio preset reports no video at all, rather than a video that is encoded.
  TCopyInputFacts input = Classes()[0].Fitting;
  input.Audio = Audio("mp3", 44100, 2, 112000);
  const TCopyDecision d = DecideStreamCopy(input, PresetOptions(kClassAudio, 1, 0));
  EXPECT_FALSE(d.Video.Present);
  EXPECT_FALSE(d.Video.Copy);
  EXPECT_TRUE(d.Audio.Copy);
}

// Inputs that differ only in video bit rate still copy together. A different picture size makes
// the video encoded with a join reason, while the audio still copies. One input's audio that
// misses the preset makes the audio encoded with that input's own reason, and the video still
// copies.
TEST(StreamCopy, JoinCopiesOnlyWhenEveryInputAgrees) {
  const TOutputOptions options = PresetOptions(kClassDevice, 0, 5);
  const TCopyInputFacts a = Classes()[0].Fitting;
  TCopyInputFacts sameButRate = a;
  sameButRate.Video->BitRate = 500000;
  TCopyInputFacts smaller = a;
  smaller.Video->Width = 160, smaller.Video->Height = 120;
  TCopyInputFacts stereoAt48k = a;
  stereoAt48k.Audio->SampleRate = 48000;

  const std::vector<TCopyInputFacts> same = {a, sameButRate};
  TCopyDecision d = DecideJoinCopy(same, options);
  EXPECT_TRUE(d.Video.Copy);
  EXPECT_TRUE(d.Audio.Copy);

  const std::vector<TCopyInputFacts> differ = {a, smaller};
  d = DecideJoinCopy(differ, options);
  EXPECT_FALSE(d.Video.Copy);
  EXPECT_EQ(d.Video.Reason, "video encoded: the joined files differ");
  EXPECT_TRUE(d.Audio.Copy);

  const std::vector<TCopyInputFacts> oneMisses = {a, stereoAt48k};
  d = DecideJoinCopy(oneMisses, options);
  EXPECT_TRUE(d.Video.Copy);
  EXPECT_EQ(d.Audio.Reason, "audio encoded: 48000 Hz, the preset sets 44100 Hz");
}

TEST(StreamCopy, AppliedDecisionCopiesAndDropsTheEncoderSettings) {
  TOutputOptions options = PresetOptions(kClassDevice, 0, 5);
  TCopyDecision d;
  // The fields in order are present, copied, bitstream filter and reason.
  d.Video = {true, true, "", "video copied"};
  d.Audio = {true, true, "aac_adtstoasc", "audio copied"};
  ApplyCopyDecision(options, d);
  EXPECT_EQ(options.VideoCodec, "copy");
  EXPECT_EQ(options.AudioCodec, "copy");
  EXPECT_EQ(options.FrameSize, "");
  EXPECT_EQ(options.FrameRate, "");
  EXPECT_EQ(options.VideoBitrate, -1);
  EXPECT_EQ(options.AudioSampleRate, -1);
  EXPECT_EQ(options.AudioBitrate, -1);
  // With the video copied, the preset's extra options are gone, and the audio's bitstream filter
  // is written as an absf= entry.
  EXPECT_EQ(options.ExtOptions, "absf=aac_adtstoasc");

  // Only the audio copied: the video keeps every setting of the preset.
  TOutputOptions audioOnly = PresetOptions(kClassDevice, 0, 5);
  d.Video = {true, false, "", "video encoded"};
  ApplyCopyDecision(audioOnly, d);
  EXPECT_EQ(audioOnly.VideoCodec, "libx264");
  EXPECT_EQ(audioOnly.FrameSize, "320x240");
  // With the video encoded, the preset's option block stays in front and the absf entry is
  // appended after it.
  EXPECT_EQ(audioOnly.ExtOptions.substr(0, kOptionBlockA.size()), kOptionBlockA);
  EXPECT_EQ(audioOnly.ExtOptions.substr(kOptionBlockA.size()), "absf=aac_adtstoasc");
}

}  // namespace
}  // namespace mediaconv::profiles
