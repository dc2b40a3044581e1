// An image file's pixels and the metadata the command line carries through a
// resize. Interleaved 8-bit samples, rows top to bottom with no gap.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;          // 3 (RGB) or 4 (RGBA)
  std::vector<uint8_t> pixels;   // width * height * channels bytes
  std::vector<uint8_t> iccProfile;  // empty when the file has none
  std::vector<uint8_t> exif;        // JPEG Exif block, empty when none
};

// A problem with the user's input or output file: the message is one line
// that names the file and says what is wrong.
struct ImageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
