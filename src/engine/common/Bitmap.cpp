/*
 * Turns a decoded frame into a TBitmap for the GUI. FormatForDepth picks the scaler's output pixel
 * format for the requested depth. FrameToBitmap then works out the output size, shrinking the
 * picture into the box if it is larger, and has the scaler write into a temporary buffer. It then
 * copies each row into Bits at a stride padded to 4 bytes.
 */
#include "engine/common/Bitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/common/AvHandles.h"
#include "engine/loader/Av.h"

namespace mediaconv::engine {
namespace {

// bitsPerPixel is the depth the bitmap reports; bytesPerPixel sizes its rows, so depth 15 still
// takes 2 bytes a pixel.
struct TDepthFormat {
  AVPixelFormat format;
  int bitsPerPixel;
  int bytesPerPixel;
};

TDepthFormat FormatForDepth(int depth) {
  switch (depth) {
    case 8:
      return {AV_PIX_FMT_BGR8, 8, 1};
    // Red in the high bits, as device-independent bitmaps and QImage's
    // RGB555/RGB16 have it; the library's "BGR555/565" put blue there.
    case 15:
      return {AV_PIX_FMT_RGB555LE, 15, 2};
    case 16:
      return {AV_PIX_FMT_RGB565LE, 16, 2};
    case 32:
      return {AV_PIX_FMT_BGRA, 32, 4};
    default:
      return {AV_PIX_FMT_BGR24, 24, 3};
  }
}

}  // namespace

bool FrameToBitmap(const AVFrame* frame, int depth, TBitmap& out, int boxWidth, int boxHeight) {
  if (!frame || !frame->data[0] || frame->width <= 0 || frame->height <= 0 || frame->format < 0) return false;
  if (!av::sws_getContext) return false;
  const TDepthFormat target = FormatForDepth(depth);
  int width = frame->width;
  int height = frame->height;
  if (boxWidth > 0 && boxHeight > 0 && (width > boxWidth || height > boxHeight)) {
    // Fitted into the box with the picture's proportions, never enlarged.
    if (int64_t(width) * boxHeight >= int64_t(height) * boxWidth) {
      height = std::max(1, int(int64_t(height) * boxWidth / width));
      width = boxWidth;
    } else {
      width = std::max(1, int(int64_t(width) * boxHeight / height));
      height = boxHeight;
    }
  }

  TSwsContextPtr scaler(av::sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), width,
                                           height, target.format, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!scaler) return false;

  uint8_t* data[4] = {};
  int linesize[4] = {};
  // The scaler's buffer is 32-byte aligned and its linesize can differ from Stride; it is freed
  // below on success and on failure alike.
  if (av::av_image_alloc(data, linesize, width, height, target.format, 32) < 0) return false;
  const int scaled =
      av::sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, data, linesize);

  bool done = false;
  // Only a complete set of output rows makes a bitmap; otherwise out is left as it was.
  if (scaled == height) {
    TBitmap bitmap;
    bitmap.Width = width;
    bitmap.Height = height;
    bitmap.BitsPerPixel = target.bitsPerPixel;
    const std::size_t rowBytes = std::size_t(width) * std::size_t(target.bytesPerPixel);
    // Rounds the row up to a multiple of 4: width 3 at 24 bits is 9 bytes, giving Stride 12, with
    // the padding zeroed by assign.
    bitmap.Stride = int((rowBytes + 3) & ~std::size_t(3));
    bitmap.Bits.assign(std::size_t(bitmap.Stride) * std::size_t(height), 0);
    for (int row = 0; row < height; ++row)
      std::memcpy(bitmap.Bits.data() + std::size_t(row) * std::size_t(bitmap.Stride),
                  data[0] + std::ptrdiff_t(row) * linesize[0], rowBytes);
    out = std::move(bitmap);
    done = true;
  }
  av::av_freep(&data[0]);
  return done;
}

}  // namespace mediaconv::engine
