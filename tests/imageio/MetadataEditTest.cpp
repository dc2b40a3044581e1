// The Exif block for an output whose pixels were turned upright: its
// orientation 1 and its thumbnail (IFD1) gone, since the thumbnail shows
// the stored pixels. The block is spelled out from Exif's TIFF layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MetadataEdit.h"

using namespace velbrook::imageio;

namespace {

using Bytes = std::vector<uint8_t>;

void PutBigEndian(Bytes& bytes, uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void Entry(Bytes& bytes, uint16_t tag, uint16_t type, uint32_t value) {
  PutBigEndian(bytes, tag, 2);
  PutBigEndian(bytes, type, 2);
  PutBigEndian(bytes, 1, 4);
  // A SHORT sits in the first two bytes of the value field.
  PutBigEndian(bytes, type == 3 ? value << 16 : value, 4);
}

// "Exif\0\0", a big-endian TIFF header, IFD0 with Orientation 6 at 8, IFD1
// at 26 with a 4-byte JPEG thumbnail at 56.
Bytes CameraExifWithThumbnail() {
  Bytes tiff = {'M', 'M', 0, 42};
  PutBigEndian(tiff, 8, 4);
  PutBigEndian(tiff, 1, 2);
  Entry(tiff, 0x0112, 3, 6);
  PutBigEndian(tiff, 26, 4);
  PutBigEndian(tiff, 2, 2);
  Entry(tiff, 0x0201, 4, 56);  // JPEGInterchangeFormat
  Entry(tiff, 0x0202, 4, 4);   // JPEGInterchangeFormatLength
  PutBigEndian(tiff, 0, 4);
  PutBigEndian(tiff, 0xFFD8FFD9, 4);
  const std::string header("Exif\0\0", 6);
  std::string exif = header + std::string(tiff.begin(), tiff.end());
  return Bytes(exif.begin(), exif.end());
}

uint32_t Read(const Bytes& tiff, size_t at, int count) {
  const bool big = tiff[0] == 'M';
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    const uint32_t byte = tiff.at(at + static_cast<size_t>(big ? i : count - 1 - i));
    value = value << 8 | byte;
  }
  return value;
}

struct Ifd0 {
  uint32_t orientation = 0;
  uint32_t next = 0;  // IFD1's offset, 0 for none
};

Ifd0 ReadIfd0(const Bytes& exif) {
  const std::string all(exif.begin(), exif.end());
  const std::string after = all.substr(6);
  const Bytes tiff(after.begin(), after.end());
  const uint32_t at = Read(tiff, 4, 4);
  const uint32_t count = Read(tiff, at, 2);
  Ifd0 ifd;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = at + 2 + 12 * i;
    if (Read(tiff, entry, 2) == 0x0112) ifd.orientation = Read(tiff, entry + 8, 2);
  }
  ifd.next = Read(tiff, at + 2 + 12 * count, 4);
  return ifd;
}

TEST(MetadataEdit, TurnedPixelsTakeTheExifThumbnailAway) {
  const Bytes camera = CameraExifWithThumbnail();
  ASSERT_EQ(ReadIfd0(camera).orientation, 6u);
  ASSERT_EQ(ReadIfd0(camera).next, 26u);
  const Ifd0 turned = ReadIfd0(ExifForOutput(camera, 30, 20, true));
  EXPECT_EQ(turned.orientation, 1u);
  EXPECT_EQ(turned.next, 0u);
  // Not turned: nothing to change, the block as it was, thumbnail and all.
  EXPECT_EQ(ExifForOutput(camera, 30, 20, false), camera);
}

}  // namespace
