// WebP decoding of arbitrary bytes: a valid image or an ImageError with one
// clear line, never a crash, a hang or a large allocation. A decoded image
// must also survive a lossless encode and decode unchanged, with its ICC
// profile, Exif and XMP chunks. (Lossless WebP may change the colour of a
// fully transparent pixel; such pixels are left out of the comparison. An
// animation's canvas larger than a still WebP holds is not written again.)
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ReaderChecks.h"
#include "WebpFormat.h"

using namespace velbrook::imageio;

namespace {

bool SameVisiblePixels(const Image& a, const Image& b) {
  if (a.channels != b.channels || a.pixels.size() != b.pixels.size()) return false;
  const size_t step = static_cast<size_t>(a.channels);
  for (size_t i = 0; i < a.pixels.size(); i += step) {
    if (step == 4 && a.pixels[i + 3] == 0 && b.pixels[i + 3] == 0) continue;
    for (size_t c = 0; c < step; ++c) {
      if (a.pixels[i + c] != b.pixels[i + c]) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const std::string name = "fuzz input";
  Image image;
  try {
    image = DecodeWebp(bytes, name, FuzzSizeCheck());
  } catch (const ImageError& error) {
    RequireClearMessage(error.what(), name);
    return 0;
  }
  RequireValidImage(image);
  Require(image.channels == 3 || image.channels == 4, "WebP decodes to RGB or RGBA");
  // An animation's canvas may be larger than one WebP image holds.
  if (image.width > kMaxWebpSide || image.height > kMaxWebpSide) return 0;
  const Image again = DecodeWebp(EncodeWebp(image, WebpOptions{92, true}, name), name);
  Require(again.width == image.width && again.height == image.height &&
              SameVisiblePixels(again, image),
          "lossless encode then decode gives the same pixels");
  Require(again.iccProfile == image.iccProfile && again.exif == image.exif &&
              again.metadata.xmp == image.metadata.xmp,
          "the profile, Exif and XMP survive");
  return 0;
}
