/*
 * Makes small AVIF files in memory with libheif from gray images, with or without alpha, and
 * checks what such a file declares about itself. The encoder gets a luma plane and no chroma, and
 * the finished file is collected through a writer callback. A libheif error becomes a
 * std::runtime_error carrying its message.
 */
#include "HeifFixtures.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

void Require(const heif_error& error) {
  if (error.code != heif_error_Ok) throw std::runtime_error(error.message);
}

heif_error Append(heif_context*, const void* data, size_t size, void* userdata) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  static_cast<Bytes*>(userdata)->insert(static_cast<Bytes*>(userdata)->end(), bytes, bytes + size);
  return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

// Copies one interleaved sample per pixel, 0 for gray or 1 for alpha, into a new 8-bit plane. Rows
// are stepped by the stride libheif reports, which may be wider than the image.
void FillPlane(heif_image* image, heif_channel channel, const velbrook::imageio::Image& gray,
               int32_t sample) {
  Require(heif_image_add_plane(image, channel, gray.width, gray.height, 8));
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(image, channel, &stride);
  const size_t channels = static_cast<size_t>(gray.channels);
  for (size_t y = 0; y < static_cast<size_t>(gray.height); ++y) {
    for (size_t x = 0; x < static_cast<size_t>(gray.width); ++x) {
      plane[y * static_cast<size_t>(stride) + x] =
          gray.pixels[(y * static_cast<size_t>(gray.width) + x) * channels + static_cast<size_t>(sample)];
    }
  }
}

}  // namespace

bool HaveAvifEncoder() { return heif_have_encoder_for_format(heif_compression_AV1) != 0; }

Bytes MonochromeAvif(const velbrook::imageio::Image& gray) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_image* image = nullptr;
  Bytes file;
  // The handles start as null so that the catch block can release them whichever step threw.
  try {
    Require(heif_context_get_encoder_for_format(context, heif_compression_AV1, &encoder));
    Require(heif_encoder_set_lossy_quality(encoder, 80));
    Require(heif_image_create(gray.width, gray.height, heif_colorspace_monochrome,
                              heif_chroma_monochrome, &image));
    FillPlane(image, heif_channel_Y, gray, 0);
    if (gray.channels == 2) FillPlane(image, heif_channel_Alpha, gray, 1);
    Require(heif_context_encode_image(context, image, encoder, nullptr, nullptr));
    heif_writer writer{1, Append};
    Require(heif_context_write(context, &writer, &file));
  } catch (...) {
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    throw;
  }
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(context);
  return file;
}

// Finds the first av1C box type and reads the third byte of the configuration after it, where bit
// 0x10 is the monochrome flag. Without the box, or with fewer than three bytes after its type, the
// answer is false.
bool Av1ConfigurationSaysMonochrome(const Bytes& avif) {
  const char type[4] = {'a', 'v', '1', 'C'};
  const auto at = std::search(avif.begin(), avif.end(), type, type + 4);
  if (avif.end() - at < 4 + 3) return false;
  return (at[4 + 2] & 0x10) != 0;
}
