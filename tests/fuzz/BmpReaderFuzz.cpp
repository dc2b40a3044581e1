// BMP decoding of arbitrary bytes: a valid image or an ImageError with one
// clear line, never a crash, a hang or a large allocation (the RLE bomb and
// the huge claims among the seeds). A decoded gray, RGB or RGBA image must
// survive our encode and decode unchanged, with an RGB profile.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "BmpFormat.h"
#include "IccProfile.h"
#include "ReaderChecks.h"

using namespace velbrook::imageio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const std::string name = "fuzz input";
  Image image;
  try {
    image = DecodeBmp(bytes, name, FuzzSizeCheck());
  } catch (const ImageError& error) {
    RequireClearMessage(error.what(), name);
    return 0;
  }
  RequireValidImage(image);
  if (image.channels == 2) return 0;  // written as RGBA
  const Image again = DecodeBmp(EncodeBmp(image, name), name);
  Require(again.width == image.width && again.height == image.height &&
              again.channels == image.channels && again.pixels == image.pixels,
          "encode then decode gives the same pixels");
  Require(again.iccProfile == (ProfileFits(image.iccProfile, 3) ? image.iccProfile : std::vector<uint8_t>{}),
          "an RGB profile survives");
  return 0;
}
