// The document our host filters (see Document.h).
#include "Document.h"

#include <cstddef>

namespace velbrook::host {

bool Document::Resize(int32_t width, int32_t height, uint8_t fill) {
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) {
    return false;
  }
  width_ = width;
  height_ = height;
  pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) *
                     kChannels,
                 fill);
  return true;
}

}  // namespace velbrook::host
