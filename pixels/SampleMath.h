// Integer helpers shared by the pixel preparations: rounding a product of
// two 8-bit values back to 8 bits, a 16-bit sample to 8, and a sample of
// any other range to 8.
#pragma once

#include <cstdint>

namespace velbrook {

// round(x / 255) for 0 <= x <= 255 * 255, exact: the classic shift form of
// dividing by 255 with rounding, correct over that whole range.
constexpr uint8_t DivideBy255(uint32_t x) {
  const uint32_t t = x + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// round(v * 255 / 65535) = round(v / 257); 65535 / 255 is exactly 257 and
// v / 257 never lands on a half, so adding 128 before dividing rounds.
constexpr uint8_t ReduceSample16(uint16_t v) {
  return static_cast<uint8_t>((uint32_t{v} + 128) / 257);
}

// round(v * 255 / maxval), halves up, for 0 <= v <= maxval <= 65535: the
// sample of a file whose samples run from 0 to maxval (a PNM's 1023 or
// 4095, or 15) on the 0..255 scale. Doubled to keep the half exact; the
// product stays below 2^25.
constexpr uint8_t ScaleSample(uint32_t v, uint32_t maxval) {
  return static_cast<uint8_t>((v * 510 + maxval) / (2 * maxval));
}

}  // namespace velbrook
