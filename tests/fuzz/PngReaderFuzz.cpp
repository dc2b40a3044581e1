// PNG decoding of arbitrary bytes: a valid RGB image or an ImageError with
// one clear line, never a crash, a hang or a large allocation. A decoded
// image must also survive an encode and decode unchanged (PNG is lossless).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "PngFormat.h"
#include "ReaderChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const std::string name = "fuzz input";
  Image image;
  try {
    image = DecodePng(bytes, name, FuzzSizeCheck());
  } catch (const ImageError& error) {
    RequireClearMessage(error.what(), name);
    return 0;
  }
  RequireValidImage(image);
  const Image again = DecodePng(EncodePng(image, name), name);
  Require(again.width == image.width && again.height == image.height &&
              again.pixels == image.pixels,
          "encode then decode gives the same pixels");
  Require(again.iccProfile == image.iccProfile, "the ICC profile survives");
  return 0;
}
