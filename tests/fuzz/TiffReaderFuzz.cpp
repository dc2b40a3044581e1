// TIFF decoding of arbitrary bytes: a valid image or an ImageError with one
// clear line, never a crash, a hang or a large allocation. A decoded image
// must also survive an encode and decode unchanged (our TIFF is lossless),
// with its ICC profile, XMP and IPTC data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ReaderChecks.h"
#include "TiffFormat.h"

using namespace velbrook::imageio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const std::string name = "fuzz input";
  Image image;
  try {
    image = DecodeTiff(bytes, name, FuzzSizeCheck());
  } catch (const ImageError& error) {
    RequireClearMessage(error.what(), name);
    return 0;
  }
  RequireValidImage(image);
  const Image again = DecodeTiff(EncodeTiff(image, name), name);
  Require(again.width == image.width && again.height == image.height &&
              again.channels == image.channels && again.pixels == image.pixels,
          "encode then decode gives the same pixels");
  Require(again.iccProfile == image.iccProfile && again.metadata.xmp == image.metadata.xmp &&
              again.metadata.iptc == image.metadata.iptc,
          "the profile, XMP and IPTC survive");
  return 0;
}
