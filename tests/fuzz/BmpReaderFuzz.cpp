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
  const std::optional<Image> decoded = DecodeOrRefuse(DecodeBmp, std::vector<uint8_t>(data, data + size));
  if (!decoded) return 0;
  const Image& image = *decoded;
  const std::string& name = kFuzzInputName;
  if (image.channels == 2) return 0;  // written as RGBA
  const Image again = DecodeBmp(EncodeBmp(image, name), name);
  RequireSamePixels(again, image);
  Require(again.iccProfile == (ProfileFits(image.iccProfile, 3) ? image.iccProfile : std::vector<uint8_t>{}),
          "an RGB profile survives");
  return 0;
}
