// The eight Exif orientations: how the stored pixels are to be turned and
// mirrored to show the image upright. 1 is upright already; 2 mirrored left
// to right; 3 turned half round; 4 mirrored top to bottom; 5 mirrored along
// the main diagonal (transposed); 6 stored turned a quarter left, so shown
// a quarter right; 7 mirrored along the other diagonal; 8 shown a quarter
// left. 5 to 8 swap width and height.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velbrook {

struct Pixels {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  std::vector<uint8_t> samples;  // interleaved, rows top to bottom
};

// True for orientations 5 to 8, which show the image with its sides swapped.
constexpr bool SwapsSides(int orientation) {
  return orientation >= 5 && orientation <= 8;
}

// The image as displayed for `orientation` 1 to 8; any other value is
// taken as 1 (the tag is missing or meaningless).
Pixels Upright(const Pixels& stored, int orientation);

// Displayed rows top .. top + count - 1 of `stored` (storedWidth x
// storedHeight pixels of `channels` samples) for `orientation` 2 to 8, at
// `out`, `stride` bytes apart: Upright a row at a time, without the copy.
void UprightRows(const uint8_t* stored, int32_t storedWidth, int32_t storedHeight,
                 int32_t channels, int orientation, int32_t top, int32_t count, uint8_t* out,
                 size_t stride);

}  // namespace velbrook
