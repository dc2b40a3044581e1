// The bound on an image file's declared dimensions. Every reader checks the
// size a file declares before it allocates pixel memory for it, so a small
// file that claims a huge image is refused instead of exhausting memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Image.h"

// The largest side the filter handles: the host's rectangles hold 16-bit
// signed coordinates.
constexpr int64_t kMaxImageSide = 32767;

// A caller's further limit on a declared size (what one host buffer holds,
// say); it throws ImageError to refuse. Empty for none.
using SizeCheck = std::function<void(int32_t width, int32_t height)>;

// Throws ImageError naming `name` when a side is outside 1..kMaxImageSide,
// then applies `extra` when it is set.
inline void CheckDeclaredSize(const std::string& name, int64_t width,
                              int64_t height, const SizeCheck& extra) {
  if (width < 1 || height < 1 || width > kMaxImageSide ||
      height > kMaxImageSide) {
    throw ImageError(name + ": the image is " + std::to_string(width) + " x " +
                     std::to_string(height) +
                     " pixels; each side must be 1 to " +
                     std::to_string(kMaxImageSide),
                     ImageProblem::kUnsupported);
  }
  if (extra) extra(static_cast<int32_t>(width), static_cast<int32_t>(height));
}
