// BMP files spelled out byte by byte from the format's definition, so the
// fixtures share nothing with the codec under test: the file header, a DIB
// header of any kind, masks, palette, pixel data and an embedded profile
// where the definition puts them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct BmpShape {
  uint32_t headerSize = 40;  // 12 core, 40 INFO, 52, 56, 108 V4, 124 V5
  int32_t width = 1;
  int32_t height = 1;        // negative: top-down
  uint16_t bitCount = 24;
  uint32_t compression = 0;  // BI_RGB, 1 RLE8, 2 RLE4, 3 BITFIELDS, 6 ALPHABITFIELDS
  // Red, green, blue (and alpha) masks: inside a V2+ header, or after an
  // INFO header (as many as given).
  std::vector<uint32_t> masks;
  Bytes palette;             // as the file holds it: BGR0 entries, BGR in a core header
  uint32_t coloursUsed = 0;
  Bytes pixels;              // the pixel data as the file holds it
  uint32_t imageSize = 0;    // the header's biSizeImage
  uint32_t gap = 0;          // bytes between the palette and the pixels
  Bytes profile;             // V5: embedded, after the pixels or in the gap
  bool profileInGap = false;
  int32_t xPerMetre = 0;
  int32_t yPerMetre = 0;
};
Bytes MakeBmp(const BmpShape& shape);

// Rows as a bitmap stores them: each padded with zeros to a multiple of 4
// bytes, in the order given.
Bytes BmpRows(const std::vector<Bytes>& rows);

// Little-endian fields of a bitmap's headers.
uint16_t BmpU16(const Bytes& bmp, size_t at);
uint32_t BmpU32(const Bytes& bmp, size_t at);
