/*
 * Lists the distinct picture sizes declared in a file's first video stream without decoding. It
 * picks the first video stream that is not an attached picture. It sets the demuxer to deliver
 * only that stream's key frames and feeds each packet to the codec's parser. After each packet,
 * the parser's width and height are read, and each new positive size is appended in order of first
 * appearance. Every early return yields the sizes found so far, which is empty before the read
 * loop.
 */
#include "engine/prober/ParameterSetSizes.h"

#include <algorithm>
#include <memory>

#include "engine/common/AvHandles.h"
#include "engine/loader/Av.h"

namespace mediaconv::engine {
namespace {

// Lets the unique_ptr close the parser through the loaded library on every return path; a null
// parser is skipped.
struct TParserCloser {
  void operator()(AVCodecParserContext* parser) const {
    if (parser) av::av_parser_close(parser);
  }
};
using TParserPtr = std::unique_ptr<AVCodecParserContext, TParserCloser>;

AVStream* FirstVideoStream(AVFormatContext* context) {
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    AVStream* st = context->streams[i];
    // Cover art is stored as a video stream flagged as an attached picture, so it is passed over
    // here.
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
      return st;
  }
  return nullptr;
}

}  // namespace

std::vector<TPictureSize> DeclaredPictureSizes(const std::string& fileName) {
  std::vector<TPictureSize> sizes;
  TInputFormatPtr input = OpenInput(fileName);
  if (!input) return sizes;
  AVStream* video = FirstVideoStream(input.get());
  if (!video) return sizes;
  TParserPtr parser(av::av_parser_init(video->codecpar->codec_id));
  TCodecContextPtr codec = MakeCodecContext(nullptr);
  TPacketPtr packet = MakePacket();
  if (!parser || !codec || !packet || av::avcodec_parameters_to_context(codec.get(), video->codecpar) < 0)
    return sizes;
  // A packet is one whole frame; a size changes only at a key frame.
  parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  // The demuxer drops every other stream and the video stream's non-key packets, so av_read_frame
  // only returns key frames of the chosen stream.
  for (unsigned i = 0; i < input->nb_streams; ++i)
    input->streams[i]->discard = input->streams[i] == video ? AVDISCARD_NONKEY : AVDISCARD_ALL;
  while (av::av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == video->index) {
      uint8_t* out = nullptr;
      int outSize = 0;
      // The parser's output buffer is not used; the call is made only for the width and height it
      // records on the parser context.
      av::av_parser_parse2(parser.get(), codec.get(), &out, &outSize, packet->data, packet->size, packet->pts,
                           packet->dts, packet->pos);
      const TPictureSize size{parser->width, parser->height};
      if (size.Width > 0 && size.Height > 0 && std::find(sizes.begin(), sizes.end(), size) == sizes.end())
        sizes.push_back(size);
    }
    // The one packet is reused for every read, so its data is released after each packet,
    // whichever stream it came from.
    av::av_packet_unref(packet.get());
  }
  return sizes;
}

}  // namespace mediaconv::engine
