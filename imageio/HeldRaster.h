// An image decoded whole before its first row can be given (a bottom-up or
// RLE bitmap, a GIF frame on its canvas), held in memory that costs only
// where pixels arrive, and served as rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "RowSource.h"

namespace velbrook::imageio {

// Heap bytes as calloc gives them: a large block is the system's zero pages
// until written, so a raster costs memory only where pixels arrive.
struct Raster {
  explicit Raster(size_t bytes);
  ~Raster();
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;
  uint8_t* data;
};

// An RGBA raster of `pixels` brought in place to `channels`: gray (R), gray
// + alpha (R, A), RGB, or left as RGBA.
void CompactRgba(uint8_t* rgba, uint64_t pixels, int32_t channels);

// The raster's rows (info's RowBytes each, top to bottom) as a row source.
std::unique_ptr<RowSource> HeldRows(ImageInfo info, std::unique_ptr<Raster> raster);

}  // namespace velbrook::imageio
