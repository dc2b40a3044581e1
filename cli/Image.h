// An image file's pixels and the metadata the command line carries through a
// resize. Interleaved 8-bit samples, rows top to bottom with no gap.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;          // 3 (RGB) or 4 (RGBA)
  std::vector<uint8_t> pixels;   // width * height * channels bytes
  std::vector<uint8_t> iccProfile;  // empty when the file has none
  std::vector<uint8_t> exif;        // JPEG Exif block, empty when none
};

// What is wrong with an input file, for the code that handles the error
// (all three are the user's input errors to the program): it is not what
// was expected (not an image, an option that does not fit it, the output's
// name), it is valid but of a kind or size velbrook does not read, or it is
// damaged or truncated.
enum class ImageProblem { kInput, kUnsupported, kDamaged };

// A problem with the user's input or output file: the message is one line
// that names the file and says what is wrong.
struct ImageError : std::runtime_error {
  explicit ImageError(const std::string& message, ImageProblem kind = ImageProblem::kInput)
      : std::runtime_error(message), problem(kind) {}
  ImageProblem problem;
};
