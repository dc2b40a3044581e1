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
  DecodeOrRefuse(DecodeJxl, std::vector<uint8_t>(data, data + size));
  return 0;
}
