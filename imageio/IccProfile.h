// Which ICC profiles travel with an image through the filter.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace velbrook::imageio {

// True for a profile whose header says it describes the colour model of an
// image with `channels` samples per pixel: "GRAY" for 1 or 2 (gray, alpha),
// "RGB " for 3 or 4. A gray image written as RGB (to a format without gray)
// would carry a profile describing the wrong data, which PNG forbids and
// other readers misapply: such a profile stays behind.
inline bool ProfileFits(const std::vector<uint8_t>& profile, int32_t channels) {
  // 128-byte header with the data colour space at offset 16, then the tag
  // count: anything shorter is no profile.
  constexpr size_t kSmallestProfile = 132;
  if (profile.size() < kSmallestProfile) return false;
  const char* space = channels <= 2 ? "GRAY" : "RGB ";
  return std::memcmp(profile.data() + 16, space, 4) == 0;
}

}  // namespace velbrook::imageio
