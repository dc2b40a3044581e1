// What the reader targets check: the size bound they pass their readers,
// and what a decoded image or a refusal must look like.
//
// The bound: a small file may declare a large image, and a reader allocates
// what the header declares once it has accepted it. Up to 4 M pixels (12 MB)
// lets every decoding path run while keeping each input's memory far below
// the fuzzer's limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "Image.h"
#include "ImageSize.h"

constexpr int64_t kFuzzMaxPixels = int64_t{1} << 22;

inline velbrook::imageio::SizeCheck FuzzSizeCheck() {
  return [](int32_t width, int32_t height) {
    if (int64_t{width} * height > kFuzzMaxPixels) {
      throw velbrook::imageio::ImageError("fuzz input: larger than the fuzz bound");
    }
  };
}

// A decoded image is either well formed or the reader should have refused it:
// gray or RGB, with or without alpha.
inline void RequireValidImage(const velbrook::imageio::Image& image) {
  Require(image.width >= 1 && image.height >= 1, "decoded size is positive");
  Require(image.channels >= 1 && image.channels <= 4, "decoded image has 1 to 4 channels");
  Require(image.pixels.size() == static_cast<size_t>(image.width) *
                                     static_cast<size_t>(image.height) *
                                     static_cast<size_t>(image.channels),
          "pixel count matches the size");
}

// A refusal is one line that names the file.
inline void RequireClearMessage(const std::string& message,
                                const std::string& name) {
  Require(!message.empty(), "error message is not empty");
  Require(message.find('\n') == std::string::npos, "error message is one line");
  Require(message.find(name) != std::string::npos,
          "error message names the file");
}

// The name every reader target gives its input.
inline const std::string kFuzzInputName = "fuzz input";

// `decode(bytes, name, check)` on the input: the image when the reader
// accepts it (checked well formed), nothing when it refuses with one clear
// line.
template <typename Decode>
std::optional<velbrook::imageio::Image> DecodeOrRefuse(Decode decode,
                                                       const std::vector<uint8_t>& bytes) {
  try {
    velbrook::imageio::Image image = decode(bytes, kFuzzInputName, FuzzSizeCheck());
    RequireValidImage(image);
    return image;
  } catch (const velbrook::imageio::ImageError& error) {
    RequireClearMessage(error.what(), kFuzzInputName);
    return std::nullopt;
  }
}

// What an encode then decode must give back of `image`: the same pixels.
inline void RequireSamePixels(const velbrook::imageio::Image& again,
                              const velbrook::imageio::Image& image) {
  Require(again.width == image.width && again.height == image.height &&
              again.channels == image.channels && again.pixels == image.pixels,
          "encode then decode gives the same pixels");
}
