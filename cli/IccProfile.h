// Which ICC profiles travel with an image through the filter.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// True for a profile whose header says it describes RGB data. The output
// is always RGB, so a grayscale input's profile would describe the wrong
// data there (and PNG forbids it); such a profile stays behind.
inline bool DescribesRgb(const std::vector<uint8_t>& profile) {
  // 128-byte header with the data colour space at offset 16, then the tag
  // count: anything shorter is no profile.
  constexpr size_t kSmallestProfile = 132;
  return profile.size() >= kSmallestProfile &&
         std::memcmp(profile.data() + 16, "RGB ", 4) == 0;
}
