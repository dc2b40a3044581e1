// The bitmap fixture writer: the layout as Microsoft's BITMAPFILEHEADER,
// BITMAPCOREHEADER, BITMAPINFOHEADER and BITMAPV4/V5HEADER define it.
#include "BmpFixtures.h"

namespace {

// Writes the low byte first and drops anything above 16 bits, so 0x1234 becomes 34 12.
void Put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The DIB header without what comes after it.
Bytes DibHeader(const BmpShape& shape, uint32_t profileOffset) {
  Bytes dib;
  Put32(dib, shape.headerSize);
  // The 12-byte header has 16-bit sizes and ends after the bit count; compression, resolution and
  // masks have no place in it.
  if (shape.headerSize == 12) {
    Put16(dib, static_cast<uint32_t>(shape.width));
    Put16(dib, static_cast<uint32_t>(shape.height));
    Put16(dib, 1);
    Put16(dib, shape.bitCount);
    return dib;
  }
  Put32(dib, static_cast<uint32_t>(shape.width));
  // A negative height keeps its two's complement bits: -2 is written as 0xFFFFFFFE.
  Put32(dib, static_cast<uint32_t>(shape.height));
  Put16(dib, 1);  // planes
  Put16(dib, shape.bitCount);
  Put32(dib, shape.compression);
  Put32(dib, shape.imageSize);
  Put32(dib, static_cast<uint32_t>(shape.xPerMetre));
  Put32(dib, static_cast<uint32_t>(shape.yPerMetre));
  Put32(dib, shape.coloursUsed);
  Put32(dib, 0);  // colours important
  // Headers from 52 bytes hold three masks and those from 56 a fourth for alpha; masks the shape
  // lacks become zero.
  if (shape.headerSize >= 52) {
    for (size_t c = 0; c < (shape.headerSize >= 56 ? 4u : 3u); ++c) {
      Put32(dib, c < shape.masks.size() ? shape.masks[c] : 0);
    }
  }
  if (shape.headerSize >= 108) {
    Put32(dib, shape.profile.empty() ? 0x73524742 : 0x4D424544);  // 'sRGB', 'MBED'
    // 56 bytes so far, 4 of colour space tag and these 48 add up to 108.
    dib.resize(dib.size() + 36 + 12, 0);  // endpoints, gammas
  }
  if (shape.headerSize >= 124) {
    Put32(dib, 4);  // LCS_GM_IMAGES
    Put32(dib, profileOffset);
    Put32(dib, static_cast<uint32_t>(shape.profile.size()));
    Put32(dib, 0);
  }
  return dib;
}

}  // namespace

Bytes MakeBmp(const BmpShape& shape) {
  Bytes afterHeader;
  // A 40-byte header has no mask fields, so the masks follow it, ahead of the palette.
  if (shape.headerSize == 40) {
    for (uint32_t mask : shape.masks) Put32(afterHeader, mask);
  }
  afterHeader.insert(afterHeader.end(), shape.palette.begin(), shape.palette.end());
  // 14 is the file header's size. With a 40-byte header, an 8-byte palette and no gap, the pixels
  // start at 62.
  const uint32_t beforeGap = 14 + shape.headerSize + static_cast<uint32_t>(afterHeader.size());
  const uint32_t pixelOffset = beforeGap + shape.gap;
  // The profile's offset counts from the DIB header's start.
  const uint32_t profileOffset =
      (shape.profileInGap ? beforeGap : pixelOffset + static_cast<uint32_t>(shape.pixels.size())) - 14;
  Bytes gap(shape.gap, 0xEE);
  // The gap must be at least as long as the profile, since the copy does not enlarge it.
  if (shape.profileInGap) std::copy(shape.profile.begin(), shape.profile.end(), gap.begin());
  const Bytes dib = DibHeader(shape, profileOffset);
  // A profile inside the gap is already counted in pixelOffset.
  const size_t total = pixelOffset + shape.pixels.size() + (shape.profileInGap ? 0 : shape.profile.size());
  Bytes bmp = {'B', 'M'};
  Put32(bmp, static_cast<uint32_t>(total));
  Put32(bmp, 0);
  Put32(bmp, pixelOffset);
  bmp.insert(bmp.end(), dib.begin(), dib.end());
  bmp.insert(bmp.end(), afterHeader.begin(), afterHeader.end());
  bmp.insert(bmp.end(), gap.begin(), gap.end());
  bmp.insert(bmp.end(), shape.pixels.begin(), shape.pixels.end());
  if (!shape.profileInGap) bmp.insert(bmp.end(), shape.profile.begin(), shape.profile.end());
  return bmp;
}

Bytes BmpRows(const std::vector<Bytes>& rows) {
  Bytes out;
  for (const Bytes& row : rows) {
    out.insert(out.end(), row.begin(), row.end());
    // Earlier rows end on a multiple of 4, so rounding the total pads just this row: 5 bytes grow
    // to 8.
    out.resize((out.size() + 3) / 4 * 4, 0);
  }
  return out;
}

uint16_t BmpU16(const Bytes& bmp, size_t at) {
  // at() throws on an offset past the end instead of reading there.
  return static_cast<uint16_t>(bmp.at(at) | (bmp.at(at + 1) << 8));
}

uint32_t BmpU32(const Bytes& bmp, size_t at) {
  // The upper half is widened to unsigned before the shift, which could overflow a signed int.
  return BmpU16(bmp, at) | (uint32_t{BmpU16(bmp, at + 2)} << 16);
}
