// HEIC and AVIF decoding of arbitrary bytes through our box check and
// libheif: a valid image or an ImageError with one clear line, never a
// crash, a hang or a large allocation.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "HeifFormat.h"
#include "ReaderChecks.h"

using namespace velbrook::imageio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const std::string name = "fuzz input";
  ByteSource input(bytes.data(), bytes.size(), name);
  Image image;
  try {
    image = ReadWholeImage(*OpenHeifSource(input, FuzzSizeCheck()));
  } catch (const ImageError& error) {
    RequireClearMessage(error.what(), name);
    return 0;
  }
  RequireValidImage(image);
  return 0;
}
