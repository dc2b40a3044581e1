// Gray images through an RGB resizer: each gray sample becomes three equal
// ones, and an RGB result whose three samples are equal in every pixel goes
// back to one. A resizer that treats its channels alike (the module and the
// engine do) keeps them equal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velbrook {

std::vector<uint8_t> GrayToRgb(const uint8_t* gray, size_t count);

// The gray image, or nothing when some pixel's three samples differ.
std::optional<std::vector<uint8_t>> RgbToGray(const uint8_t* rgb, size_t count);

}  // namespace velbrook
