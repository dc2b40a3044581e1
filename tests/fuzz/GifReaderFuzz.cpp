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
  const std::vector<uint8_t> bytes(data, data + size);
  const std::string name = "fuzz input";
  Image image;
  try {
    image = DecodeGif(bytes, name, FuzzSizeCheck());
  } catch (const ImageError& error) {
    RequireClearMessage(error.what(), name);
    return 0;
  }
  RequireValidImage(image);
  Require(image.pages >= 1, "at least the frame read is counted");
  return 0;
}
