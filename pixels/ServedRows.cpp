/*
 * Converts rows one at a time on both sides of an RGB resizer. On the way in, a row is pulled from
 * the source, widened, premultiplied or flattened, and any alpha to be kept is appended to a
 * plane. On the way out, each RGB row is narrowed or divided by the matching row of the resized
 * plane and pushed to the sink. The two sides share no state: with alpha kept, the caller must
 * read all served rows, take the plane and set up its resampling before returning any.
 */
#include "ServedRows.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "AlphaPlanes.h"
#include "GrayPlanes.h"
#include "Orientation.h"

namespace velbrook {

namespace {

bool HasAlpha(int32_t channels) { return channels == 2 || channels == 4; }

imageio::ImageInfo AsRgb(imageio::ImageInfo info) {
  info.channels = 3;
  return info;
}

imageio::ImageInfo RgbOfSize(int32_t width, int32_t height) {
  imageio::ImageInfo info;
  info.width = width;
  info.height = height;
  info.channels = 3;
  return info;
}

// `colour` (1 or 3 samples a pixel) as RGB at `out`.
void WidenInto(const std::vector<uint8_t>& colour, size_t pixels, uint8_t* out) {
  // The length alone tells the layout: for 4 pixels, 12 samples are RGB already and are copied,
  // while 4 samples are gray and are widened to 12.
  if (colour.size() == pixels * 3) {
    std::copy(colour.begin(), colour.end(), out);
    return;
  }
  const std::vector<uint8_t> rgb = GrayToRgb(colour.data(), pixels);
  std::copy(rgb.begin(), rgb.end(), out);
}

class HeldUpright : public imageio::RowSource {
 public:
  HeldUpright(imageio::Image held, int orientation)
      : held_(std::move(held)), orientation_(orientation) {
    // Read from held_, since the parameter has been moved from. Only info_ gets the swapped sides;
    // held_ keeps the stored size, which UprightRows needs to find its samples.
    info_ = held_;
    if (SwapsSides(orientation)) std::swap(info_.width, info_.height);
  }

 private:
  void DecodeRows(uint8_t* out, size_t stride, int32_t count) override {
    UprightRows(held_.pixels.data(), held_.width, held_.height, held_.channels, orientation_,
                nextRow(), count, out, stride);
  }

  const imageio::Image held_;
  const int orientation_;
};

}  // namespace

std::unique_ptr<imageio::RowSource> UprightRowsOf(imageio::Image held, int orientation) {
  return std::make_unique<HeldUpright>(std::move(held), orientation);
}

RgbRowsServed::RgbRowsServed(imageio::RowSource& source, std::optional<Rgb> background)
    : source_(source), background_(background) {
  if (source.info().bitDepth != 8) {
    throw std::invalid_argument("rows served to an RGB resizer have 8-bit samples");
  }
  info_ = AsRgb(source.info());
  row_.resize(source.info().RowBytes());
  const int32_t channels = source.info().channels;
  colourChannels_ = HasAlpha(channels) ? channels - 1 : channels;
  if (HasAlpha(channels) && background_) {
    // Flatten's own choice, asked of one transparent pixel.
    const uint8_t pixel[4] = {0, 0, 0, 0};
    // With a single pixel, the length of the result is the number of samples per pixel, so the
    // count is known before any row is read.
    colourChannels_ = static_cast<int32_t>(Flatten(pixel, 1, channels, *background_).size());
  }
  if (HasAlpha(channels) && !background_) {
    // Address space for the whole plane, pages only as rows arrive.
    alpha_.reserve(static_cast<size_t>(info_.width) * static_cast<size_t>(info_.height));
  }
}

void RgbRowsServed::DecodeRows(uint8_t* out, size_t stride, int32_t count) {
  const int32_t channels = source_.info().channels;
  const size_t pixels = static_cast<size_t>(info_.width);
  for (int32_t i = 0; i < count; ++i, out += stride) {
    source_.ReadRows(row_.data(), row_.size(), 1);
    if (!HasAlpha(channels)) {
      WidenInto(row_, pixels, out);
      continue;
    }
    // Once one row is not opaque the flag stays false, and later rows skip the scan.
    opaque_ = opaque_ && IsOpaque(row_.data(), pixels, channels);
    if (background_) {
      WidenInto(Flatten(row_.data(), pixels, channels, *background_), pixels, out);
      continue;
    }
    // Alpha is appended in reading order, so after the last row alpha_ is a complete plane of
    // width x height samples.
    const SplitPlanes planes = Premultiply(row_.data(), pixels, channels);
    WidenInto(planes.colour, pixels, out);
    alpha_.insert(alpha_.end(), planes.alpha.begin(), planes.alpha.end());
  }
  // What the file's end told (a PNG's text after its pixels).
  if (source_.nextRow() == info_.height) info_ = AsRgb(source_.info());
}

// The exchange leaves alpha_ definitely empty, which a plain move would not promise.
std::vector<uint8_t> RgbRowsServed::TakeAlpha() { return std::exchange(alpha_, {}); }

RgbRowsReturned::RgbRowsReturned(imageio::RowSink& sink, int32_t width, int32_t height,
                                 int32_t channels, ResampledPlaneRows* alpha)
    : RowSink(RgbOfSize(width, height)), sink_(sink), channels_(channels), alpha_(alpha) {
  if (HasAlpha(channels) &&
      (alpha == nullptr || alpha->width() != width || alpha->height() != height)) {
    throw std::invalid_argument("an alpha plane of the result's size");
  }
}

void RgbRowsReturned::EncodeRows(const uint8_t* rows, size_t stride, int32_t count) {
  const size_t pixels = static_cast<size_t>(info_.width);
  const int32_t colourChannels = HasAlpha(channels_) ? channels_ - 1 : channels_;
  for (int32_t i = 0; i < count; ++i, rows += stride) {
    SplitPlanes planes;
    if (colourChannels == 3) {
      planes.colour.assign(rows, rows + pixels * 3);
    } else {
      auto gray = RgbToGray(rows, pixels);
      if (!gray) {
        throw std::runtime_error("the resizer gave a gray image back with unequal channels");
      }
      planes.colour = std::move(*gray);
    }
    if (HasAlpha(channels_)) {
      // nextRow() is the first row of this batch throughout the loop, so i is added: in a batch
      // starting at row 8, the third row asks for row 10. The samples are copied at once because
      // the next Row call reuses the buffer.
      const uint8_t* alpha = alpha_->Row(nextRow() + i);
      planes.alpha.assign(alpha, alpha + pixels);
      const std::vector<uint8_t> pixelsOut = Unpremultiply(planes, colourChannels);
      sink_.WriteRows(pixelsOut.data(), pixelsOut.size(), 1);
    } else {
      sink_.WriteRows(planes.colour.data(), planes.colour.size(), 1);
    }
  }
}

}  // namespace velbrook
