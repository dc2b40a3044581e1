// PNG decoding of arbitrary bytes: a valid image or an ImageError with
// one clear line, never a crash, a hang or a large allocation. A decoded
// image must also survive an encode and decode unchanged (PNG is lossless),
// and its ICC profile with it, unless libpng refuses to read that profile
// back from our file: some malformed profiles that it reads from an input
// whose stream runs on past the profile's declared end it refuses from the
// file it wrote itself (corpus/png_reader/profile-libpng-rereads).
// A profile must never come back altered.
//
// libpng refuses a chunk whose checksum is wrong before anything looks at
// its contents, so almost every mutation would end there. Each input is
// therefore also decoded with its chunk checksums made right, which lets
// mutated headers, palettes and profiles through to the code that reads them.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "PngFormat.h"
#include "ReaderChecks.h"

using namespace velbrook::imageio;

namespace {

uint32_t BigEndian(const uint8_t* at) {
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) |
         (uint32_t{at[2]} << 8) | uint32_t{at[3]};
}

// The bytes with the checksum of every complete chunk after the signature
// recomputed over its type and data.
std::vector<uint8_t> WithChunkChecksums(std::vector<uint8_t> bytes) {
  constexpr size_t kSignature = 8;
  size_t at = kSignature;
  while (at + 12 <= bytes.size()) {
    const size_t length = BigEndian(bytes.data() + at);
    if (length > bytes.size() - at - 12) break;
    const uint8_t* typeAndData = bytes.data() + at + 4;
    const auto checksum = static_cast<uint32_t>(
        crc32(0, typeAndData, static_cast<uInt>(length + 4)));
    uint8_t* out = bytes.data() + at + 8 + length;
    for (int i = 0; i < 4; ++i) {
      out[i] = static_cast<uint8_t>(checksum >> (24 - 8 * i));
    }
    at += 12 + length;
  }
  return bytes;
}

void Decode(const std::vector<uint8_t>& bytes) {
  const std::string name = "fuzz input";
  Image image;
  try {
    image = DecodePng(bytes, name, FuzzSizeCheck());
  } catch (const ImageError& error) {
    RequireClearMessage(error.what(), name);
    return;
  }
  RequireValidImage(image);
  const Image again = DecodePng(EncodePng(image, name), name);
  Require(again.width == image.width && again.height == image.height &&
              again.pixels == image.pixels,
          "encode then decode gives the same pixels");
  Require(again.iccProfile == image.iccProfile || again.iccProfile.empty(),
          "the ICC profile survives or is refused, never altered");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  Decode(bytes);
  const std::vector<uint8_t> repaired = WithChunkChecksums(bytes);
  if (repaired != bytes) Decode(repaired);
  return 0;
}
