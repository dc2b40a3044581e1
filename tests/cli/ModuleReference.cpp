/*
 * Computes the expected image one row at a time, each row written straight to its place in a
 * zeroed buffer whose rows follow each other without gaps.
 */
#include "ModuleReference.h"

#include "velbrook/CResize.h"

using velbrook::CResize;
using velbrook::ResizeKernel;
using velbrook::imageio::Image;

Image HalfSize(const Image& source) {
  const int32_t width = (source.width + 1) / 2;
  const int32_t height = (source.height + 1) / 2;
  CResize resizer(source.width, source.height, source.pixels.data(), width, height, 4, 3,
                  static_cast<int32_t>(ResizeKernel::Kaiser), 10.0);
  // Copying the source first carries over its other fields; size and pixels are replaced below.
  Image result = source;
  result.width = width;
  result.height = height;
  const size_t rowBytes = static_cast<size_t>(resizer.DstRowBytes());
  result.pixels.assign(rowBytes * static_cast<size_t>(height), 0);
  for (int32_t row = 0; row < height; ++row) {
    resizer.ComputeRow(result.pixels.data() + static_cast<size_t>(row) * rowBytes, row, 1);
  }
  return result;
}
