// The bound on an image file's declared dimensions. Every reader checks the
// size a file declares before it allocates pixel memory for it, so a small
// file that claims a huge image is refused instead of exhausting memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Image.h"

namespace velbrook::imageio {

// The largest side the plug-in module handles: the host's rectangles hold
// 16-bit signed coordinates. `velbrook resize` and the Python module's
// resizes check it; the readers do not.
constexpr int64_t kMaxModuleSide = 32767;

// The largest side a reader admits and the engine resamples: the engine
// counts a row's bytes (up to 4 a pixel) in a signed 32-bit integer.
constexpr int64_t kMaxImageSide = INT32_MAX / 4;

// The default of --limit-pixels: the most pixels whose 3-byte RGB capture
// fits in one host buffer (a signed 32-bit byte count), so every image the
// module can take is admitted.
constexpr int64_t kDefaultPixelLimit = ((int64_t{1} << 31) - 1) / 3;

// Throws ImageError naming `name` when width x height is more than `limit`
// pixels: the user's bound on what an input may cost before it is decoded.
inline void CheckPixelLimit(const std::string& name, int32_t width, int32_t height,
                            int64_t limit) {
  const int64_t pixels = int64_t{width} * height;
  if (pixels > limit) {
    throw ImageError(name + ": the image is " + std::to_string(width) + " x " +
                     std::to_string(height) + " pixels, more than --limit-pixels allows (" +
                     std::to_string(limit) + ")",
                     ImageProblem::kTooLarge);
  }
}

// A caller's further limit on a declared size (what one host buffer holds,
// say); it throws ImageError to refuse. Empty for none.
using SizeCheck = std::function<void(int32_t width, int32_t height)>;

// Throws ImageError naming `name` when a side is outside 1..kMaxImageSide
// (damaged below, a size velbrook does not read above),
// then applies `extra` when it is set.
inline void CheckDeclaredSize(const std::string& name, int64_t width,
                              int64_t height, const SizeCheck& extra) {
  if (width < 1 || height < 1 || width > kMaxImageSide ||
      height > kMaxImageSide) {
    throw ImageError(name + ": the image is " + std::to_string(width) + " x " +
                     std::to_string(height) +
                     " pixels; each side must be 1 to " +
                     std::to_string(kMaxImageSide),
                     width < 1 || height < 1 ? ImageProblem::kDamaged : ImageProblem::kUnsupported);
  }
  if (extra) extra(static_cast<int32_t>(width), static_cast<int32_t>(height));
}

// Throws ImageError naming `name` when `heldBytes`, every buffer a
// reader's path holds at once for an image of width x height (the decoded
// image the caller keeps included), is more than this machine's memory.
// Readers call it from the header, before they allocate any of them; a
// resize of the image, with `doing` ("to resample") in the message. An
// encoder's check gives `kind` kOutOfMemory: the input was fine.
void CheckMemoryBudget(const std::string& name, int32_t width, int32_t height,
                       uint64_t heldBytes, const char* doing = "to read",
                       ImageProblem kind = ImageProblem::kTooLarge);

// The bytes of width x height pixels of `bytesPerPixel` each.
inline uint64_t PlaneBytes(int64_t width, int64_t height, uint64_t bytesPerPixel) {
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * bytesPerPixel;
}

}  // namespace velbrook::imageio
