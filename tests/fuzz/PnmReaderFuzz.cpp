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
  const std::optional<Image> decoded = DecodeOrRefuse(DecodePnm, std::vector<uint8_t>(data, data + size));
  if (!decoded) return 0;
  const Image& image = *decoded;
  const std::string& name = kFuzzInputName;
  const PnmKind kind = image.channels == 3 ? PnmKind::kPpm : PnmKind::kPam;
  const Image again = DecodePnm(EncodePnm(image, kind, name), name);
  RequireSamePixels(again, image);
  return 0;
}
