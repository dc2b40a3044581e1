// JPEG decoding of arbitrary bytes: a valid image or an ImageError with
// one clear line, never a crash, a hang or a large allocation. A decoded
// image encoded again must bring back its Exif block, ICC profile, XMP,
// IPTC and comments unchanged (the pixels may differ: JPEG is lossy).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "JpegFormat.h"
#include "ReaderChecks.h"

using namespace velbrook::imageio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<Image> decoded = DecodeOrRefuse(DecodeJpeg, std::vector<uint8_t>(data, data + size));
  if (!decoded) return 0;
  const Image& image = *decoded;
  const std::string& name = kFuzzInputName;
  const Image again =
      DecodeJpeg(EncodeJpeg(image, kDefaultJpegQuality, name), name);
  Require(again.width == image.width && again.height == image.height,
          "encode then decode keeps the size");
  Require(again.exif == image.exif, "the Exif block survives");
  Require(again.iccProfile == image.iccProfile, "the ICC profile survives");
  Require(again.metadata.xmp == image.metadata.xmp && again.metadata.iptc == image.metadata.iptc &&
              again.metadata.comments == image.metadata.comments,
          "XMP, IPTC and comments survive");
  return 0;
}
