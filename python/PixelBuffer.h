// A caller's image as Python lends it through the buffer protocol: a numpy
// array of any layout (C or Fortran order, strided, reversed, broadcast,
// read-only), a memoryview, or any other exporter of unsigned bytes. Its
// type, shape and size are checked when it is taken, before a byte is
// copied or allocated; Packed() then makes the one copy the resizers need.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

namespace velbrook::python {

// `value` as a side of an image, 1 to 32767 (the host's coordinates are
// signed 16-bit); else pybind11::value_error naming `what`.
int32_t CheckedSide(int64_t value, const char* what);

struct ImageShape {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;  // 1 gray, 2 gray and alpha, 3 RGB, 4 RGBA
  bool flat = false;     // (h, w): gray without a channel axis
};

class PixelBuffer {
 public:
  // Throws pybind11::value_error for anything but uint8 samples of shape
  // (h, w), (h, w, 2), (h, w, 3) or (h, w, 4), sides 1 to 32767, at most
  // as many pixels as one module capture holds.
  explicit PixelBuffer(const pybind11::object& image);

  const ImageShape& shape() const { return shape_; }

  // The samples packed: rows top to bottom, each pixel's samples together.
  // Needs no GIL: the buffer stays lent while this object lives.
  std::vector<uint8_t> Packed() const;

 private:
  pybind11::buffer_info view_;
  ImageShape shape_;
};

// `samples` (height x width pixels of `like`'s kind) as a new numpy array
// that owns them: no copy.
pybind11::array ToArray(const ImageShape& like, std::vector<uint8_t> samples, int32_t width,
                        int32_t height);

}  // namespace velbrook::python
