// PPM and PAM decoding of arbitrary bytes: a valid image or an ImageError
// with one clear line, never a crash, a hang or a large allocation. A decoded
// image must also survive an encode and decode unchanged.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "PnmFormat.h"
#include "ReaderChecks.h"

using namespace velbrook::imageio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const std::string name = "fuzz input";
  Image image;
  try {
    image = DecodePnm(bytes, name, FuzzSizeCheck());
  } catch (const ImageError& error) {
    RequireClearMessage(error.what(), name);
    return 0;
  }
  RequireValidImage(image);
  const PnmKind kind = image.channels == 3 ? PnmKind::kPpm : PnmKind::kPam;
  const Image again = DecodePnm(EncodePnm(image, kind, name), name);
  Require(again.width == image.width && again.height == image.height &&
              again.channels == image.channels && again.pixels == image.pixels,
          "encode then decode gives the same pixels");
  return 0;
}
