// An image file's pixels and the metadata the command line carries through a
// resize. Interleaved 8-bit samples, rows top to bottom with no gap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ImageErrors.h"
#include "Metadata.h"

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;          // 1 gray, 2 gray+alpha, 3 RGB, 4 RGBA
  std::vector<uint8_t> pixels;   // width * height * channels bytes
  std::vector<uint8_t> iccProfile;  // empty when the file has none
  std::vector<uint8_t> exif;        // Exif block as JPEG's APP1 holds it
  Metadata metadata;
  int32_t fileBitDepth = 8;  // per sample in the file; 16 are rounded to 8
  int32_t pages = 1;         // images in the file; only the first is read
  // A PNG's palette as RGBA entries (alpha from its tRNS chunk), for
  // writing the result with the same palette; empty for other images.
  std::vector<uint8_t> palette;
};

// What travels with the pixels besides their layout, copied between an
// Image and the header of a row source or sink (ImageInfo).
template <typename From, typename To>
void CopyDescription(const From& from, To& to) {
  to.iccProfile = from.iccProfile;
  to.exif = from.exif;
  to.metadata = from.metadata;
  to.fileBitDepth = from.fileBitDepth;
  to.pages = from.pages;
  to.palette = from.palette;
}
