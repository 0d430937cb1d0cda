/*
 * Tests TOptionStore, which accepts named options through ApplyGenericOption, keeps a record of
 * each one it accepts, and later copies those records onto codec or format contexts with
 * ApplyStoredOptions, filtered by a kind mask such as kOptionMaskVideoEncoding. The helpers build
 * real encoder contexts from the loaded libraries, read values back with av_opt_get, and flatten
 * the store's records into name/value pairs. With these, each test can check both what was
 * recorded and what reached a context. Further tests cover legacy names that are translated into
 * current options, the scaler flags kept beside the records, the logging of refused or
 * untranslatable options, and Clear.
 */
#include "engine/transcoder/OptionStore.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "OptionsTestSupport.h"
#include "engine/common/AvHandles.h"
#include "engine/transcoder/LegacyOptions.h"
#include "engine/transcoder/OptionText.h"

using namespace mediaconv::engine;
using mediaconv::test::TLogCapture;
using mediaconv::test::TTestTranscoder;

namespace {

// Builds a 64x64 YUV 4:2:0 encoder context at 25 frames per second, which is enough for mpeg4 and
// the external encoders to open. It returns null when the named encoder is not in the loaded
// libraries, so the libx264 tests assert on the pointer before using it.
TCodecContextPtr PictureEncoder(const char* name) {
  const AVCodec* codec = av::avcodec_find_encoder_by_name(name);
  if (!codec) return nullptr;
  TCodecContextPtr context(av::avcodec_alloc_context3(codec));
  context->width = 64;
  context->height = 64;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->time_base = AVRational{1, 25};
  context->framerate = AVRational{25, 1};
  return context;
}

// Reads an option of an AVOptions-enabled object as text and frees the buffer that av_opt_get
// allocated once it has been copied. A failed lookup yields "(none)", so an option that is absent
// shows up as a readable mismatch in EXPECT_EQ.
std::string Get(void* object, const char* name) {
  uint8_t* text = nullptr;
  if (av::av_opt_get(object, name, 0, &text) < 0) return "(none)";
  std::string result(reinterpret_cast<char*>(text));
  av::av_free(text);
  return result;
}

// Keeps the store's records in their own order, duplicates included, so one EXPECT_EQ compares the
// whole list.
std::vector<std::pair<std::string, std::string>> Stored(const TOptionStore& store) {
  std::vector<std::pair<std::string, std::string>> result;
  for (const TStoredOption& option : store.StoredOptions()) result.emplace_back(option.name, option.value);
  return result;
}

// Each test gets its own empty store, so records never carry over between tests.
class OptionStore : public ::testing::Test {
 protected:
  TOptionStore store;
};

using TPairs = std::vector<std::pair<std::string, std::string>>;

}  // namespace

// The spaces around " g " are dropped, and "vb" is recorded under the template name "b". Applying
// the records to a video context then sets gop_size to 18 and bit_rate to 300000, while an audio
// context takes only the "ab" rate.
TEST_F(OptionStore, TemplateOptionsAreRecordedByTheirOwnNameAndCopiedUnderTheMask) {
  EXPECT_TRUE(store.ApplyGenericOption(" g ", "18"));
  EXPECT_TRUE(store.ApplyGenericOption("vb", "300000"));  // the video template's "b" by the prefix rule
  EXPECT_TRUE(store.ApplyGenericOption("ab", "96000"));
  // Template options are listed with empty value text, whereas a codec-private option such as crf
  // keeps its text (see CodecPrivateOptionsKeepTheirValue).
  EXPECT_EQ(Stored(store), (TPairs{{"g", ""}, {"b", ""}, {"ab", ""}}));

  auto video = PictureEncoder("mpeg4");
  store.ApplyStoredOptions(video.get(), kOptionMaskVideoEncoding);
  EXPECT_EQ(video->gop_size, 18);
  EXPECT_EQ(video->bit_rate, 300000);

  TCodecContextPtr audio(av::avcodec_alloc_context3(av::avcodec_find_encoder_by_name("mp2")));
  // Saves the mp2 default so that the check below shows gop_size untouched without depending on
  // what the default is.
  const int audioGop = audio->gop_size;
  store.ApplyStoredOptions(audio.get(), kOptionMaskAudioEncoding);
  EXPECT_EQ(audio->bit_rate, 96000);
  EXPECT_EQ(audio->gop_size, audioGop);  // a video option stays off audio contexts
}

// A bit rate reaches an encoder only when it was set for that encoder's kind;
// otherwise the encoder keeps its own default (aac and lame choose a rate
// themselves when it is 0).
TEST_F(OptionStore, BitratesReachOnlyTheKindTheyWereSetFor) {
  struct TCase {
    const char* name;
    TPairs options;
    int64_t video;  // -1: the encoder's own default
    int64_t audio;
  };
  // The two "both" cases show that the order of "ab" and "b" does not matter. The last case shows
  // that a later "ab" replaces an earlier one even when a video rate comes between them.
  const TCase cases[] = {
      {"video rate by prefix", {{"vb", "1000k"}}, 1000000, -1},
      {"plain b is the video rate", {{"b", "1000k"}}, 1000000, -1},
      {"audio rate alone", {{"ab", "96k"}}, -1, 96000},
      {"both, video first", {{"vb", "1000k"}, {"ab", "96k"}}, 1000000, 96000},
      {"both, audio first", {{"ab", "96k"}, {"b", "1000k"}}, 1000000, 96000},
      {"the later audio rate wins", {{"ab", "96k"}, {"vb", "1000k"}, {"ab", "64k"}}, 1000000, 64000},
  };
  for (const TCase& c : cases) {
    // A fresh store per case keeps the records of earlier cases out of this one.
    TOptionStore fresh;
    for (const auto& [name, value] : c.options) ASSERT_TRUE(fresh.ApplyGenericOption(name, value)) << c.name;

    auto video = PictureEncoder("mpeg4");
    // The default is read before the records are applied, so that an expectation of -1 compares
    // against the encoder's own value.
    const int64_t videoDefault = video->bit_rate;
    fresh.ApplyStoredOptions(video.get(), kOptionMaskVideoEncoding);
    EXPECT_EQ(video->bit_rate, c.video < 0 ? videoDefault : c.video) << c.name;

    // Audio encoders missing from the loaded libraries are skipped, so each case checks whichever
    // of the three are present.
    for (const char* codecName : {"aac", "libmp3lame", "mp2"}) {
      const AVCodec* codec = av::avcodec_find_encoder_by_name(codecName);
      if (!codec) continue;
      TCodecContextPtr audio(av::avcodec_alloc_context3(codec));
      const int64_t audioDefault = audio->bit_rate;
      fresh.ApplyStoredOptions(audio.get(), kOptionMaskAudioEncoding);
      EXPECT_EQ(audio->bit_rate, c.audio < 0 ? audioDefault : c.audio) << c.name << " " << codecName;
    }
  }
}

// Without "ab" the AAC encoder opens at the rate it picks itself (69 kb/s for
// mono), not at a default of the audio template.
TEST_F(OptionStore, AacKeepsItsOwnRateBesideAVideoRate) {
  // Opens a mono 44100 Hz AAC encoder, applying the store first when one is given, and returns the
  // bit rate after avcodec_open2, which is when the encoder has filled in the rate it chose.
  const auto openedRate = [](const TOptionStore* store) {
    TCodecContextPtr aac(av::avcodec_alloc_context3(av::avcodec_find_encoder_by_name("aac")));
    aac->sample_rate = 44100;
    aac->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av::av_channel_layout_default(&aac->ch_layout, 1);
    aac->time_base = AVRational{1, 44100};
    if (store) store->ApplyStoredOptions(aac.get(), kOptionMaskAudioEncoding);
    EXPECT_EQ(av::avcodec_open2(aac.get(), nullptr, nullptr), 0);
    return aac->bit_rate;
  };
  ASSERT_TRUE(store.ApplyGenericOption("vb", "1000k"));
  const int64_t own = openedRate(nullptr);
  EXPECT_EQ(own, 69000);
  // The store holds only a video rate, so the opened AAC rate must equal the rate AAC opened at
  // with no store at all.
  EXPECT_EQ(openedRate(&store), own);
}

// An option the libraries give to several kinds still reaches each of them.
TEST_F(OptionStore, AnOptionOfSeveralKindsReachesEach) {
  // "+bitexact" sets AV_CODEC_FLAG_BITEXACT through "flags", and both the video mask and the audio
  // mask let that record through.
  ASSERT_TRUE(store.ApplyGenericOption("flags", "+bitexact"));
  auto video = PictureEncoder("mpeg4");
  store.ApplyStoredOptions(video.get(), kOptionMaskVideoEncoding);
  EXPECT_TRUE(video->flags & AV_CODEC_FLAG_BITEXACT);
  TCodecContextPtr audio(av::avcodec_alloc_context3(av::avcodec_find_encoder_by_name("mp2")));
  store.ApplyStoredOptions(audio.get(), kOptionMaskAudioEncoding);
  EXPECT_TRUE(audio->flags & AV_CODEC_FLAG_BITEXACT);
}

TEST_F(OptionStore, AnOptionSetTwiceIsRecordedTwiceAndTheLaterWins) {
  store.ApplyGenericOption("g", "10");
  store.ApplyGenericOption("g", "20");
  // Both records are kept, and applying them in order leaves the later value, 20, in gop_size.
  EXPECT_EQ(Stored(store), (TPairs{{"g", ""}, {"g", ""}}));
  auto video = PictureEncoder("mpeg4");
  store.ApplyStoredOptions(video.get(), kOptionMaskVideoEncoding);
  EXPECT_EQ(video->gop_size, 20);
}

// "nokey" arrives as AVDISCARD_NONKEY on the decoder, while the encoding mask keeps the same
// record off the mpeg4 encoder, which stays at AVDISCARD_DEFAULT.
TEST_F(OptionStore, DecodingOptionsReachDecodersOnly) {
  ASSERT_TRUE(store.ApplyGenericOption("skip_frame", "nokey"));
  TCodecContextPtr decoder(av::avcodec_alloc_context3(av::avcodec_find_decoder(AV_CODEC_ID_H264)));
  store.ApplyStoredOptions(decoder.get(), kOptionMaskVideoDecoding);
  EXPECT_EQ(decoder->skip_frame, AVDISCARD_NONKEY);
  auto encoder = PictureEncoder("mpeg4");
  store.ApplyStoredOptions(encoder.get(), kOptionMaskVideoEncoding);
  EXPECT_EQ(encoder->skip_frame, AVDISCARD_DEFAULT);
}

// packetsize is a generic format option and muxrate belongs to the vcd muxer's private data.
// sws_flags shows up through ScalerFlags rather than on any context.
TEST_F(OptionStore, FormatScalerAndMuxerOptions) {
  EXPECT_TRUE(store.ApplyGenericOption("packetsize", "2324"));
  EXPECT_TRUE(store.ApplyGenericOption("muxrate", "1411200"));  // a private option of the MPEG muxers
  EXPECT_TRUE(store.ApplyGenericOption("sws_flags", "bilinear"));
  EXPECT_EQ(store.ScalerFlags(), SWS_BILINEAR);

  AVFormatContext* raw = nullptr;
  // The unique_ptr with a lambda deleter frees the muxer context through avformat_free_context
  // even when a later assertion fails.
  ASSERT_GE(av::avformat_alloc_output_context2(&raw, nullptr, "vcd", nullptr), 0);
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> output(
      raw, [](AVFormatContext* c) { av::avformat_free_context(c); });
  // kOptionMaskEncoding lets both the generic packet_size and the muxer's private muxrate through
  // to the format context.
  store.ApplyStoredOptions(output.get(), kOptionMaskEncoding);
  EXPECT_EQ(output->packet_size, 2324u);
  EXPECT_EQ(Get(output->priv_data, "muxrate"), "1411200");
}

TEST_F(OptionStore, CodecPrivateOptionsKeepTheirValue) {
  ASSERT_TRUE(store.ApplyGenericOption("crf", "23"));
  // crf is recorded with its value text, unlike the template options above. av_opt_get then prints
  // libx264's float crf as "23.000000".
  EXPECT_EQ(Stored(store), (TPairs{{"crf", "23"}}));
  auto x264 = PictureEncoder("libx264");
  ASSERT_TRUE(x264);
  store.ApplyStoredOptions(x264.get(), kOptionMaskVideoEncoding);
  EXPECT_EQ(Get(x264->priv_data, "crf"), "23.000000");
  auto mpeg4 = PictureEncoder("mpeg4");
  // mpeg4 has no crf option, and applying the record there must not produce a fatal failure.
  EXPECT_NO_FATAL_FAILURE(store.ApplyStoredOptions(mpeg4.get(), kOptionMaskVideoEncoding));
}

// The store refuses an unknown name, a name made only of spaces, an empty name, and a value its
// option's type cannot parse. No record is left behind, and the bad value is logged once with the
// quoted value and option name.
TEST_F(OptionStore, UnknownNamesAndBadValuesAreRefused) {
  TLogCapture log;
  EXPECT_FALSE(store.ApplyGenericOption("nosuchoption", "1"));
  EXPECT_FALSE(store.ApplyGenericOption("  ", "1"));
  EXPECT_FALSE(store.ApplyGenericOption("", "1"));
  EXPECT_FALSE(store.ApplyGenericOption("g", "abc"));
  EXPECT_TRUE(store.StoredOptions().empty());
  EXPECT_EQ(log.Count(llError, "Invalid value \"abc\" for option \"g\""), 1);
}

// "high" is accepted and kept as text with no error logged, even though the generic option refuses
// it.
TEST_F(OptionStore, AValueTheGenericOptionRefusesGoesToTheCodecsOwn) {
  TLogCapture log;
  // The generic "profile" takes numbers only; libx264's own takes names.
  ASSERT_TRUE(store.ApplyGenericOption("profile", "high"));
  EXPECT_EQ(Stored(store), (TPairs{{"profile", "high"}}));
  EXPECT_EQ(log.Count(llError, "Invalid value"), 0);
  auto x264 = PictureEncoder("libx264");
  ASSERT_TRUE(x264);
  store.ApplyStoredOptions(x264.get(), kOptionMaskVideoEncoding);
  // The record lands on libx264's private "profile", while AVCodecContext::profile keeps its
  // negative unset value.
  EXPECT_EQ(Get(x264->priv_data, "profile"), "high");
  EXPECT_LT(x264->profile, 0);  // the generic one stays unset
  // A value the generic option takes stays with it.
  TOptionStore numbers;
  // A numeric value is taken by the generic option: profile becomes 77, and libx264's private
  // profile reads back empty.
  ASSERT_TRUE(numbers.ApplyGenericOption("profile", "77"));
  auto main = PictureEncoder("libx264");
  numbers.ApplyStoredOptions(main.get(), kOptionMaskVideoEncoding);
  EXPECT_EQ(main->profile, 77);
  EXPECT_EQ(Get(main->priv_data, "profile"), "");
}

// The option lines of the constant-quality presets: each reaches its
// encoder, which then opens.
TEST_F(OptionStore, ConstantQualityLinesReachTheirEncoders) {
  // Each case gives an encoder, its preset option text, and the private values the encoder should
  // then hold, written the way av_opt_get prints them: floats with six decimals, booleans as
  // words, named constants as numbers.
  const struct {
    const char* encoder;
    const char* text;
    std::vector<std::pair<const char*, const char*>> privateValues;
  } cases[] = {
      {"libx264", "crf=21\nprofile=main\npix_fmt=yuv420p", {{"crf", "21.000000"}, {"profile", "main"}}},
      {"libx265", "crf=24\nx265-params=log-level=error\npix_fmt=yuv420p", {{"crf", "24.000000"}}},
      {"libvpx-vp9",
       "crf=32\nb=0\nrow-mt=1\ndeadline=good\ncpu-used=4\npix_fmt=yuv420p",
       {{"crf", "32"}, {"row-mt", "true"}, {"deadline", "1000000"}, {"cpu-used", "4"}}},
      {"libsvtav1", "crf=32\npreset=8\npix_fmt=yuv420p", {{"crf", "32"}, {"preset", "8"}}},
  };
  // Each case uses a fresh core and log capture, and its lines go through the core's ApplyOption,
  // so they take the same path as a real run rather than calling the store directly.
  for (const auto& c : cases) {
    TLogCapture log;
    TTestTranscoder core;
    for (const TOptionLine& line : SplitOptionText(c.text)) core.ApplyOption(line.name, line.value);
    // Every error line logged while the text was applied fails the case and is shown beside the
    // encoder name.
    for (const std::string& line : log.Lines(llError)) ADD_FAILURE() << c.encoder << ": " << line;
    auto encoder = PictureEncoder(c.encoder);
    ASSERT_TRUE(encoder) << c.encoder;
    core.OptionStore().ApplyStoredOptions(encoder.get(), kOptionMaskVideoEncoding);
    for (const auto& [name, value] : c.privateValues)
      EXPECT_EQ(Get(encoder->priv_data, name), value) << c.encoder;
    // Constant quality leaves the rate to the encoder.
    EXPECT_EQ(encoder->bit_rate, 0) << c.encoder;
    // The encoder must accept every option applied above and open with them.
    ASSERT_EQ(av::avcodec_open2(encoder.get(), nullptr, nullptr), 0) << c.encoder;
    // One picture through to the end of the stream, as a run gives them.
    TFramePtr picture = MakeFrame();
    // The frame takes the context's size and pixel format. Its buffers are then filled with the
    // byte 16, so the encoder gets uniform content.
    picture->width = encoder->width;
    picture->height = encoder->height;
    picture->format = encoder->pix_fmt;
    ASSERT_GE(av::av_frame_get_buffer(picture.get(), 0), 0);
    av::av_frame_make_writable(picture.get());
    for (AVBufferRef* buffer : picture->buf)
      if (buffer) std::fill_n(buffer->data, buffer->size, uint8_t(16));
    picture->pts = 0;
    // One frame followed by a null frame flushes the encoder. The loop then drains packets until
    // receive_packet reports that no more are coming.
    EXPECT_GE(av::avcodec_send_frame(encoder.get(), picture.get()), 0) << c.encoder;
    EXPECT_GE(av::avcodec_send_frame(encoder.get(), nullptr), 0) << c.encoder;
    TPacketPtr packet = MakePacket();
    int packets = 0;
    while (av::avcodec_receive_packet(encoder.get(), packet.get()) >= 0) {
      ++packets;
      av::av_packet_unref(packet.get());
    }
    // At least one packet shows that the options produce output as well as opening the encoder.
    EXPECT_GT(packets, 0) << c.encoder;
  }
}

TEST_F(OptionStore, DebugOptionRaisesTheLogLevel) {
  TLogCapture log;  // restores the level afterwards
  // Starts from llInfo so that the rise to llDebug is visible.
  TFFLogger::DefaultLogger().SetLogLevel(llInfo);
  ASSERT_TRUE(store.ApplyGenericOption("debug", "pict"));
  EXPECT_EQ(TFFLogger::DefaultLogger().LogLevel(), llDebug);
}

// Each case gives a legacy option, its value and the records it should leave. Flags with no
// translation, such as "+fast" or "+loop", stay under the old option name as an empty-valued
// record. Partition flags fold into one comma list, or "none" when every partition is removed, and
// text already in the current form passes through. "+brdo" leaves no record at all.
TEST_F(OptionStore, LegacyOptionsAreTranslated) {
  struct TCase {
    const char* name;
    const char* value;
    TPairs stored;
  };
  const TCase cases[] = {
      {"flags2",
       "+mixed_refs+wpred+dct8x8+fastpskip",
       {{"mixed-refs", "1"}, {"weightb", "1"}, {"8x8dct", "1"}, {"fast-pskip", "1"}}},
      {"flags2", "+bpyramid-mbtree", {{"b-pyramid", "normal"}, {"mbtree", "0"}}},
      {"flags2", "-bpyramid", {{"b-pyramid", "none"}}},
      {"flags2", "+fast+dct8x8", {{"flags2", ""}, {"8x8dct", "1"}}},
      {"flags", "+loop+scan_offset", {{"flags", ""}, {"scan_offset", "1"}}},
      {"flags", "+qprd", {{"mpv_flags", "+qp_rd"}}},
      {"directpred", "3", {{"direct-pred", "3"}}},
      {"cqp", "0", {{"qp", "0"}}},
      {"deblockalpha", "-1", {{"deblock", "-1:0"}}},
      {"partitions", "+parti8x8-partp8x8+partb8x8", {{"partitions", "i8x8,b8x8"}}},
      {"partitions", "-parti4x4-partp4x4", {{"partitions", "none"}}},
      {"partitions", "p8x8,i4x4", {{"partitions", "p8x8,i4x4"}}},
      {"flags2", "+brdo", {}},
  };
  for (const TCase& c : cases) {
    // A fresh store per case means each expected list holds only that case's records.
    TOptionStore fresh;
    EXPECT_TRUE(fresh.ApplyGenericOption(c.name, c.value)) << c.name << "=" << c.value;
    EXPECT_EQ(Stored(fresh), c.stored) << c.name << "=" << c.value;
  }
}

TEST_F(OptionStore, TranslatedOptionsReachTheEncoders) {
  TLogCapture log;
  ASSERT_TRUE(store.ApplyGenericOption("flags2", "+mixed_refs-wpred+dct8x8-fastpskip+bpyramid"));
  // deblockalpha and deblockbeta are given separately, and the check below shows they end up
  // combined into one "deblock" value of alpha:beta.
  ASSERT_TRUE(store.ApplyGenericOption("deblockalpha", "1"));
  ASSERT_TRUE(store.ApplyGenericOption("deblockbeta", "-2"));
  ASSERT_TRUE(store.ApplyGenericOption("flags", "+scan_offset"));
  auto x264 = PictureEncoder("libx264");
  store.ApplyStoredOptions(x264.get(), kOptionMaskVideoEncoding);
  ASSERT_EQ(av::avcodec_open2(x264.get(), nullptr, nullptr), 0);
  EXPECT_EQ(Get(x264->priv_data, "mixed-refs"), "true");
  EXPECT_EQ(Get(x264->priv_data, "weightb"), "false");
  EXPECT_EQ(Get(x264->priv_data, "8x8dct"), "true");
  EXPECT_EQ(Get(x264->priv_data, "fast-pskip"), "false");
  // b-pyramid reads back from libx264 in numeric form.
  EXPECT_EQ(Get(x264->priv_data, "b-pyramid"), "2");
  EXPECT_EQ(Get(x264->priv_data, "deblock"), "1:-2");

  auto mpeg2 = PictureEncoder("mpeg2video");
  store.ApplyStoredOptions(mpeg2.get(), kOptionMaskVideoEncoding);
  ASSERT_EQ(av::avcodec_open2(mpeg2.get(), nullptr, nullptr), 0);
  // "+scan_offset" in the legacy "flags" reaches mpeg2video's private scan_offset.
  EXPECT_EQ(Get(mpeg2->priv_data, "scan_offset"), "true");

  // Each translation is reported once, however often it acts.
  EXPECT_EQ(log.Count(llWarning,
                      "Legacy option \"flags2=+mixed_refs-wpred+dct8x8-fastpskip+bpyramid\" applied as "
                      "\"mixed-refs=1\""),
            1);
  // The identical text is applied a second time, and the translation warning must still be counted
  // only once.
  store.ApplyGenericOption("flags2", "+mixed_refs-wpred+dct8x8-fastpskip+bpyramid");
  EXPECT_EQ(log.Count(llWarning, "applied as \"mixed-refs=1\""), 1);
}

// Options with no equivalent are accepted, returning true, but leave no record. Each distinct
// option text is warned about once, even when it is given twice.
TEST_F(OptionStore, OptionsWithoutEquivalentAreLoggedOnceAndIgnored) {
  TLogCapture log;
  EXPECT_TRUE(store.ApplyGenericOption("flags2", "+brdo"));
  EXPECT_TRUE(store.ApplyGenericOption("flags2", "+brdo"));
  EXPECT_TRUE(store.ApplyGenericOption("mbqp", "1"));
  EXPECT_TRUE(store.StoredOptions().empty());
  EXPECT_EQ(log.Count(llWarning, "Option \"flags2=+brdo\" has no equivalent"), 1);
  EXPECT_EQ(log.Count(llWarning, "Option \"mbqp=1\" has no equivalent"), 1);
}

// The test walks both legacy tables and requires each translating row to be accepted and to leave
// at least one record.
TEST_F(OptionStore, EveryLegacyRowNamesAnOptionOfTheLoadedLibraries) {
  // A row whose current name no library knows would silently do nothing.
  for (const TLegacyFlag& row : LegacyFlags()) {
    // A row without newName has no equivalent and is covered by
    // OptionsWithoutEquivalentAreLoggedOnceAndIgnored instead.
    if (!row.newName) continue;
    TOptionStore fresh;
    // A flag row is exercised by turning its flag on with "+" under the row's option name.
    EXPECT_TRUE(fresh.ApplyGenericOption(row.option, std::string("+") + row.flag)) << row.flag;
    EXPECT_FALSE(fresh.StoredOptions().empty()) << row.flag;
  }
  for (const TLegacyName& row : LegacyNames()) {
    // Name rows are given the value "1"; the row mapping to "deblock" is left out of this loop.
    if (!row.newName || std::string(row.newName) == "deblock") continue;
    TOptionStore fresh;
    EXPECT_TRUE(fresh.ApplyGenericOption(row.name, "1")) << row.name;
    EXPECT_FALSE(fresh.StoredOptions().empty()) << row.name;
  }
}

namespace {

// The two H.264 option blocks of the option builder, as written there.
const char kBlockA[] =
    "flags=+loop\r\ncmp=+chroma\r\ndeblockalpha=0\r\ndeblockbeta=0crf=24\r\nrefs=1\r\ncoder=0\r\nme_range="
    "16\r\n"
    "subq=5\r\npartitions=+parti4x4+parti8x8+partp8x8\r\ng=250\r\nkeyint_min=25\r\nlevel=30\r\nqmin=10\r\n"
    "qmax=51\r\ntrellis=2\r\nsc_threshold=40\r\ni_qfactor=0.71\r\n";
// Lines are separated by "\r\n", and the last line, level=21, runs to the end of the text with no
// separator.
const char kBlockB[] =
    "flags=+loop\r\ncmp=+chroma\r\npartitions=+parti4x4+partp8x8+partb8x8\r\nme_method=umh\r\nsubq=5\r\n"
    "trellis=1\r\nrefs=2\r\nbf=1\r\ncoder=1\r\nme_range=16\r\ng=300\r\nkeyint_min=25\r\nsc_threshold=40\r\n"
    "i_qfactor=0.71\r\nbt=64k\r\nmaxrate=4M\r\nbufsize=4M\r\nrc_eq='blurCplx^(1-qComp)'\r\nqcomp=0.6\r\n"
    "qmin=10\r\nqmax=51\r\nqdiff=4\r\nlevel=21";

}  // namespace

TEST_F(OptionStore, EveryLineOfTheBuilderBlocksIsAccepted) {
  TLogCapture log;
  for (const char* block : {kBlockA, kBlockB}) {
    TOptionStore fresh;
    for (const TOptionLine& line : SplitOptionText(block)) {
      // Every other line of both blocks must be accepted.
      const bool rejected = line.name == "deblockbeta";  // its value "0crf=24" is no number
      EXPECT_EQ(fresh.ApplyGenericOption(line.name, line.value), !rejected) << line.name << "=" << line.value;
    }
  }
  // kBlockB has no deblockbeta line, so the error appears once across both blocks.
  EXPECT_EQ(log.Count(llError, "Invalid value \"0crf=24\" for option \"deblockbeta\""), 1);
}

// Each block goes through the core's output-text path. The stored records then go onto libx264,
// which must open, and the test checks the reference count, GOP size, loop filter, chroma compare,
// partitions, coder and scene-cut threshold.
TEST_F(OptionStore, BuilderBlocksOpenTheEncoder) {
  struct TCase {
    const char* block;
    int refs, gop, maxBFrames;
    const char* partitions;
    const char* coder;
  };
  // Partitions are expected in libx264's comma form, in the order the block's flags listed them.
  const TCase cases[] = {{kBlockA, 1, 250, -1, "i4x4,i8x8,p8x8", "0"},
                         {kBlockB, 2, 300, 1, "i4x4,p8x8,b8x8", "1"}};
  for (const TCase& c : cases) {
    TTestTranscoder core;
    core.ApplyOutputOptionText("out.mp4", false, c.block, {});
    auto x264 = PictureEncoder("libx264");
    core.OptionStore().ApplyStoredOptions(x264.get(), kOptionMaskVideoEncoding);
    ASSERT_EQ(av::avcodec_open2(x264.get(), nullptr, nullptr), 0);
    EXPECT_EQ(x264->refs, c.refs);
    EXPECT_EQ(x264->gop_size, c.gop);
    // A maxBFrames of -1 marks kBlockA, which sets no "bf", so its B-frame count is left
    // unchecked.
    if (c.maxBFrames >= 0) {
      EXPECT_EQ(x264->max_b_frames, c.maxBFrames);
    }
    EXPECT_EQ(x264->flags & AV_CODEC_FLAG_LOOP_FILTER, AV_CODEC_FLAG_LOOP_FILTER);
    EXPECT_EQ(x264->me_cmp & FF_CMP_CHROMA, FF_CMP_CHROMA);
    EXPECT_EQ(Get(x264->priv_data, "partitions"), c.partitions);
    EXPECT_EQ(Get(x264->priv_data, "coder"), c.coder);
    EXPECT_EQ(Get(x264->priv_data, "sc_threshold"), "40");
  }
}

// Clear drops the records and also resets the scaler flags.
TEST_F(OptionStore, ClearForgetsEverything) {
  store.ApplyGenericOption("g", "10");
  store.ApplyGenericOption("sws_flags", "bilinear");
  store.Clear();
  EXPECT_TRUE(store.StoredOptions().empty());
  // SWS_BICUBIC is the same value a fresh core reports in DefaultsOfTheSettings.
  EXPECT_EQ(store.ScalerFlags(), SWS_BICUBIC);
}
