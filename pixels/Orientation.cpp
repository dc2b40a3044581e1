/*
 * Turns stored pixels into display order by walking the displayed image and fetching each pixel
 * from its stored position. Upright sizes the result and has UprightRows fill all of it;
 * UprightRows can also produce any run of rows alone, since each row depends only on the stored
 * image.
 */
#include "Orientation.h"

#include <algorithm>
#include <cstddef>

namespace velbrook {

namespace {

// Where displayed pixel (x, y) comes from in the stored image, for a
// displayed image of w x h pixels.
struct Source {
  int64_t x;
  int64_t y;
};

// w and h are the displayed sides, already swapped for 5 to 8. For a stored 3 × 2 image and
// orientation 6, w is 2 and h is 3, so displayed (0, 0) comes from stored (0, 1), the bottom left
// pixel.
Source StoredPosition(int orientation, int64_t x, int64_t y, int64_t w,
                      int64_t h) {
  switch (orientation) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {y, w - 1 - x};
    case 7: return {h - 1 - y, w - 1 - x};
    case 8: return {h - 1 - y, x};
    default: return {x, y};
  }
}

}  // namespace

void UprightRows(const uint8_t* stored, int32_t storedWidth, int32_t storedHeight,
                 int32_t channels, int orientation, int32_t top, int32_t count, uint8_t* out,
                 size_t stride) {
  const int64_t width = SwapsSides(orientation) ? storedHeight : storedWidth;
  const int64_t height = SwapsSides(orientation) ? storedWidth : storedHeight;
  const size_t step = static_cast<size_t>(channels);
  // `out` advances by the stride while `to` walks the pixels, so any bytes between rows stay
  // untouched.
  for (int64_t y = top; y < int64_t{top} + count; ++y, out += stride) {
    uint8_t* to = out;
    for (int64_t x = 0; x < width; ++x) {
      const Source from = StoredPosition(orientation, x, y, width, height);
      to = std::copy_n(stored + static_cast<size_t>(from.y * storedWidth + from.x) * step, step,
                       to);
    }
  }
}

Pixels Upright(const Pixels& stored, int orientation) {
  if (orientation < 2 || orientation > 8) return stored;
  Pixels shown;
  shown.channels = stored.channels;
  shown.width = SwapsSides(orientation) ? stored.height : stored.width;
  shown.height = SwapsSides(orientation) ? stored.width : stored.height;
  // Turning only rearranges pixels, so the sample count is unchanged even when the sides swap.
  shown.samples.resize(stored.samples.size());
  UprightRows(stored.samples.data(), stored.width, stored.height, stored.channels, orientation, 0,
              shown.height, shown.samples.data(),
              static_cast<size_t>(shown.width) * static_cast<size_t>(shown.channels));
  return shown;
}

}  // namespace velbrook
