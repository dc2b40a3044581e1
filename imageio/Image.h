// One description of an image, read from a file's header and carried with
// its pixels through a resize: a row source's and sink's header is an
// ImageInfo, an image in memory the same plus its pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ImageErrors.h"
#include "Metadata.h"

namespace velbrook::imageio {

// What a file's header tells before any row is read: the pixels' layout
// and what travels with them.
struct ImageInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;  // 1 gray, 2 gray+alpha, 3 RGB, 4 RGBA, interleaved
  int32_t bitDepth = 8;  // bits per sample; 16-bit samples in host order
  std::vector<uint8_t> iccProfile;  // empty when the file has none
  std::vector<uint8_t> exif;        // Exif block as JPEG's APP1 holds it
  Metadata metadata;
  int32_t fileBitDepth = 8;  // per sample in the file; 16 are rounded to 8
  int32_t pages = 1;         // images in the file; only the first is read
  // A PNG's palette as RGBA entries (alpha from its tRNS chunk), for
  // writing the result with the same palette; empty for other images.
  std::vector<uint8_t> palette;

  size_t RowBytes() const {
    return static_cast<size_t>(width) * static_cast<size_t>(channels) *
           static_cast<size_t>(bitDepth / 8);
  }
};

// An image in memory: its description and its pixels, rows top to bottom
// with no gap (8-bit samples: bitDepth stays 8).
struct Image : ImageInfo {
  std::vector<uint8_t> pixels;  // height * RowBytes() bytes
};

}  // namespace velbrook::imageio
