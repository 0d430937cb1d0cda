#include "engine/loader/AvCompat.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace mediaconv::engine;

namespace {

// What an encoder takes is read the same way from every release of the
// libraries, whether they give a counted list or one ended by a sentinel.
TEST(AvCompat, EncodersListWhatTheyTake) {
  const AVCodec* opus = av::avcodec_find_encoder_by_name("libopus");
  ASSERT_NE(opus, nullptr);
  const auto rates = avcompat::SupportedSampleRates(opus);
  EXPECT_NE(std::ranges::find(rates, 48000), rates.end());
  EXPECT_EQ(std::ranges::find(rates, 44100), rates.end());
  EXPECT_EQ(std::ranges::find(rates, 0), rates.end());

  const AVCodec* aac = av::avcodec_find_encoder_by_name("aac");
  ASSERT_NE(aac, nullptr);
  const auto formats = avcompat::SupportedSampleFormats(aac);
  ASSERT_EQ(formats.size(), 1u);
  EXPECT_EQ(formats[0], AV_SAMPLE_FMT_FLTP);

  const AVCodec* mpeg2 = av::avcodec_find_encoder_by_name("mpeg2video");
  ASSERT_NE(mpeg2, nullptr);
  const auto frameRates = avcompat::SupportedFrameRates(mpeg2);
  EXPECT_TRUE(std::ranges::any_of(frameRates, [](AVRational r) { return r.num == 25 && r.den == 1; }));
  EXPECT_TRUE(std::ranges::none_of(frameRates, [](AVRational r) { return r.den == 0; }));

  const AVCodec* mp2 = av::avcodec_find_encoder_by_name("mp2");
  ASSERT_NE(mp2, nullptr);
  const auto layouts = avcompat::SupportedChannelLayouts(mp2);
  EXPECT_EQ(layouts.size(), 2u);  // mono and stereo
  EXPECT_TRUE(std::ranges::none_of(layouts, [](const AVChannelLayout& l) { return l.nb_channels == 0; }));

  const auto pixels = avcompat::SupportedPixelFormats(av::avcodec_find_encoder_by_name("mjpeg"));
  EXPECT_NE(std::ranges::find(pixels, AV_PIX_FMT_YUVJ420P), pixels.end());
  EXPECT_EQ(std::ranges::find(pixels, AV_PIX_FMT_NONE), pixels.end());
}

// An encoder that names no limit gives an empty list, not a failure.
TEST(AvCompat, AnEncoderWithoutAListGivesNone) {
  const AVCodec* raw = av::avcodec_find_encoder_by_name("rawvideo");
  ASSERT_NE(raw, nullptr);
  EXPECT_TRUE(avcompat::SupportedSampleRates(raw).empty());
  EXPECT_TRUE(avcompat::SupportedFrameRates(raw).empty());
  EXPECT_TRUE(avcompat::SupportedSampleRates(nullptr).empty());
}

}  // namespace
