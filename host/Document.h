// The image our host lets the module filter: 8-bit RGB, interleaved, rows
// packed top to bottom. The caller may resize it between invocations, as a
// script resizes the host's document between the two steps.
#pragma once

#include <cstdint>
#include <vector>

namespace velbrook::host {

class Document {
 public:
  static constexpr int32_t kChannels = 3;
  // The host's coordinates are signed 16-bit.
  static constexpr int32_t kMaxSide = 32767;

  Document() = default;

  // New dimensions, every sample `fill`. False (and no change) outside
  // 0..kMaxSide.
  bool Resize(int32_t width, int32_t height, uint8_t fill = 0);

  // New dimensions with these samples (width x height x kChannels), taken
  // over without a copy. False (and no change) outside 0..kMaxSide or when
  // the count does not match.
  bool Assign(int32_t width, int32_t height, std::vector<uint8_t> pixels);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int64_t rowBytes() const { return int64_t{width_} * kChannels; }

  uint8_t* Row(int32_t y) { return pixels_.data() + y * rowBytes(); }
  const uint8_t* Row(int32_t y) const { return pixels_.data() + y * rowBytes(); }
  std::vector<uint8_t>& pixels() { return pixels_; }
  const std::vector<uint8_t>& pixels() const { return pixels_; }

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<uint8_t> pixels_;
};

}  // namespace velbrook::host
