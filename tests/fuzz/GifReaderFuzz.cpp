// GIF decoding of arbitrary bytes: a valid image or an ImageError with one
// clear line, never a crash, a hang or a large allocation (a bomb, a deep
// animation and a frame past its screen among the seeds).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "GifFormat.h"
#include "ReaderChecks.h"

using namespace velbrook::imageio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<Image> decoded = DecodeOrRefuse(DecodeGif, std::vector<uint8_t>(data, data + size));
  if (!decoded) return 0;
  const Image& image = *decoded;
  Require(image.pages >= 1, "at least the frame read is counted");
  return 0;
}
