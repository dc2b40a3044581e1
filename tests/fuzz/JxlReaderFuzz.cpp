// JPEG XL decoding of arbitrary bytes through libjxl fed from our byte
// source: a valid image or an ImageError with one clear line, never a
// crash, a hang or a large allocation.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "JxlFormat.h"
#include "ReaderChecks.h"

using namespace velbrook::imageio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const std::string name = "fuzz input";
  Image image;
  try {
    image = DecodeJxl(bytes, name, FuzzSizeCheck());
  } catch (const ImageError& error) {
    RequireClearMessage(error.what(), name);
    return 0;
  }
  RequireValidImage(image);
  return 0;
}
