/*
 * Converts between one gray sample per pixel and three equal RGB samples, checking equality on the
 * way back.
 */
#include "GrayPlanes.h"

namespace velbrook {

std::vector<uint8_t> GrayToRgb(const uint8_t* gray, size_t count) {
  std::vector<uint8_t> rgb(count * 3);
  for (size_t i = 0; i < count; ++i) {
    rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = gray[i];
  }
  return rgb;
}

std::optional<std::vector<uint8_t>> RgbToGray(const uint8_t* rgb, size_t count) {
  std::vector<uint8_t> gray(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* pixel = rgb + 3 * i;
    // One unequal pixel rejects the whole image; zero pixels give an empty image, not nullopt.
    if (pixel[0] != pixel[1] || pixel[1] != pixel[2]) return std::nullopt;
    gray[i] = pixel[0];
  }
  return gray;
}

}  // namespace velbrook
