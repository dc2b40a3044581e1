// The document our host filters (see Document.h).
#include "Document.h"

#include <cstddef>
#include <utility>

namespace velbrook::host {

// Sets the document's size and samples together, refusing a bad size before any member changes, so
// pixels_ holds width x height x kChannels bytes after each success.
bool Document::Resize(int32_t width, int32_t height, uint8_t fill) {
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) {
    return false;
  }
  width_ = width;
  height_ = height;
  // Converting to size_t first keeps the product out of 32-bit arithmetic; 4 x 2 gives 24 bytes.
  pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) *
                     kChannels,
                 fill);
  return true;
}

bool Document::Assign(int32_t width, int32_t height, std::vector<uint8_t> pixels) {
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide ||
      pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * kChannels) {
    return false;
  }
  width_ = width;
  height_ = height;
  pixels_ = std::move(pixels);
  return true;
}

}  // namespace velbrook::host
