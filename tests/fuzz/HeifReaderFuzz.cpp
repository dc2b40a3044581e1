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
  const auto decode = [](const std::vector<uint8_t>& bytes, const std::string& name,
                         const SizeCheck& check) {
    ByteSource input(bytes.data(), bytes.size(), name);
    return ReadWholeImage(*OpenHeifSource(input, check));
  };
  DecodeOrRefuse(decode, std::vector<uint8_t>(data, data + size));
  return 0;
}
