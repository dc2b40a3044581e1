// JPEG decoding of arbitrary bytes: a valid RGB image or an ImageError with
// one clear line, never a crash, a hang or a large allocation.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "JpegFormat.h"
#include "ReaderChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const std::string name = "fuzz input";
  try {
    RequireValidImage(DecodeJpeg(bytes, name, FuzzSizeCheck()));
  } catch (const ImageError& error) {
    RequireClearMessage(error.what(), name);
  }
  return 0;
}
