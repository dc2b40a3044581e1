// Rasters held whole, and their rows.
#include "HeldRaster.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace velbrook::imageio {

namespace {

class RasterRows : public RowSource {
 public:
  RasterRows(ImageInfo info, std::unique_ptr<Raster> raster) : raster_(std::move(raster)) {
    info_ = std::move(info);
  }

 private:
  void DecodeRows(uint8_t* out, size_t stride, int32_t count) override {
    // Raster rows are packed without padding, so row n starts at n * rowBytes, while out moves by
    // the caller's stride. The cast comes before the multiplication to keep a large offset from
    // overflowing 32 bits.
    const size_t rowBytes = info_.RowBytes();
    for (int32_t i = 0; i < count; ++i, out += stride) {
      std::memcpy(out, raster_->data + static_cast<size_t>(nextRow() + i) * rowBytes, rowBytes);
    }
  }

  std::unique_ptr<Raster> raster_;
};

}  // namespace

Raster::Raster(size_t bytes) : data(static_cast<uint8_t*>(std::calloc(bytes, 1))) {
  if (data == nullptr) throw std::bad_alloc();
}

Raster::~Raster() { std::free(data); }

// Every pixel moves to an address no later than its own.
void CompactRgba(uint8_t* rgba, uint64_t pixels, int32_t channels) {
  if (channels == 4) return;
  uint8_t* out = rgba;
  // Going front to back overwrites only pixels already read: with 3 channels, pixel 2 moves from
  // bytes 8-10 to 6-8. With 1 or 2 channels, gray is taken from red alone.
  for (uint64_t i = 0; i < pixels; ++i, rgba += 4) {
    if (channels == 3) {
      out = std::copy(rgba, rgba + 3, out);
    } else {
      *out++ = rgba[0];
      if (channels == 2) *out++ = rgba[3];
    }
  }
}

std::unique_ptr<RowSource> HeldRows(ImageInfo info, std::unique_ptr<Raster> raster) {
  return std::make_unique<RasterRows>(std::move(info), std::move(raster));
}

}  // namespace velbrook::imageio
