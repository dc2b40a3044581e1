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

Pixels Upright(const Pixels& stored, int orientation) {
  if (orientation < 2 || orientation > 8) return stored;
  Pixels shown;
  shown.channels = stored.channels;
  shown.width = SwapsSides(orientation) ? stored.height : stored.width;
  shown.height = SwapsSides(orientation) ? stored.width : stored.height;
  const size_t step = static_cast<size_t>(stored.channels);
  shown.samples.resize(stored.samples.size());
  uint8_t* out = shown.samples.data();
  for (int64_t y = 0; y < shown.height; ++y) {
    for (int64_t x = 0; x < shown.width; ++x) {
      const Source from =
          StoredPosition(orientation, x, y, shown.width, shown.height);
      const uint8_t* pixel =
          stored.samples.data() +
          static_cast<size_t>(from.y * stored.width + from.x) * step;
      out = std::copy_n(pixel, step, out);
    }
  }
  return shown;
}

}  // namespace velbrook
