/*
 * Borrows an image from Python, checks it, copies it into tightly packed samples, and wraps a
 * finished result as a numpy array. Construction does the borrowing and the checks, so a bad type
 * or shape is refused before any sample is copied. The shape found then drives both the copy and
 * the form of the returned array.
 */
#include "PixelBuffer.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "ImageSize.h"

namespace velbrook::python {

namespace py = pybind11;

namespace {

std::string TypeName(const py::handle& object) {
  return py::str(py::type::of(object).attr("__name__"));
}

// A buffer's format is a struct module code; bytes have no byte order, so
// any order mark before "B" means the same.
bool IsByteFormat(const std::string& format) {
  // "<B" is compared from place 1, "B" from place 0. The size test matters for an empty format:
  // strchr would match its terminator, and compare would start past the end and throw.
  const size_t start = format.size() > 1 && std::strchr("@=<>!", format[0]) ? 1 : 0;
  return format.compare(start, std::string::npos, "B") == 0;
}

// numpy's dtype is compared by value: one that came through pickle, or
// from another process, is an equal object but not the same one.
void CheckNumpyType(const py::array& array) {
  const py::dtype dtype = array.dtype();
  // The kind is tested as well as the size because int8 and bool also take one byte per item.
  if (dtype.kind() != 'u' || dtype.itemsize() != 1) {
    throw py::value_error("expected dtype uint8, not " + std::string(py::str(py::handle(dtype))));
  }
}

// The buffer lent as it is (strides, read-only allowed): nothing is copied.
py::buffer_info Lend(const py::object& image) {
  const bool numpy = py::isinstance<py::array>(image);
  // numpy arrays are checked first so that the message can name their dtype; other objects are
  // judged by the buffer format below.
  if (numpy) {
    CheckNumpyType(py::reinterpret_borrow<py::array>(image));
  } else if (!PyObject_CheckBuffer(image.ptr())) {
    throw py::value_error(
        "expected a numpy array of dtype uint8 or another object with the buffer protocol, "
        "not " + TypeName(image));
  }
  py::buffer_info view = py::reinterpret_borrow<py::buffer>(image).request();
  if (view.itemsize != 1 || !IsByteFormat(view.format)) {
    throw py::value_error("expected samples of type uint8 (buffer format 'B'), not format '" +
                          view.format + "'");
  }
  return view;
}

std::string ShapeText(const std::vector<py::ssize_t>& shape) {
  std::string text = "(";
  for (size_t i = 0; i < shape.size(); ++i) {
    text += (i ? ", " : "") + std::to_string(shape[i]);
  }
  // A single dimension is written as Python writes a one-item tuple, "(5,)".
  return text + (shape.size() == 1 ? ",)" : ")");
}

ImageShape ShapeOf(const py::buffer_info& view) {
  ImageShape shape;
  // Remembered so that ToArray returns two dimensions for two. A shape of (h, w, 1) is refused
  // below.
  shape.flat = view.ndim == 2;
  if (shape.flat) {
    shape.channels = 1;
  } else if (view.ndim == 3 && view.shape[2] >= 2 && view.shape[2] <= 4) {
    shape.channels = static_cast<int32_t>(view.shape[2]);
  } else {
    throw py::value_error("expected shape (h, w), (h, w, 2), (h, w, 3) or (h, w, 4), not " +
                          ShapeText(view.shape));
  }
  shape.height = CheckedSide(view.shape[0], "the image's height");
  shape.width = CheckedSide(view.shape[1], "the image's width");
  // Two valid sides can still make too many pixels: 32767 x 32767 is 1073676289, above the limit
  // of 715827882.
  const int64_t pixels = int64_t{shape.width} * shape.height;
  if (pixels > imageio::kDefaultPixelLimit) {
    throw py::value_error("the image is " + std::to_string(shape.width) + " x " +
                          std::to_string(shape.height) + " pixels, more than one capture of " +
                          "the module holds (" + std::to_string(imageio::kDefaultPixelLimit) +
                          " pixels, 2 GiB of RGB); reduce it in two steps");
  }
  return shape;
}

}  // namespace

int32_t CheckedSide(int64_t value, const char* what) {
  // Tested at 64 bits, before narrowing: 4294967297 would otherwise turn into 1 and pass.
  if (value < 1 || value > imageio::kMaxModuleSide) {
    throw py::value_error(std::string(what) + " must be 1 to " +
                          std::to_string(imageio::kMaxModuleSide) + " pixels, not " +
                          std::to_string(value));
  }
  return static_cast<int32_t>(value);
}

// ShapeOf reads view_, so the class must declare view_ before shape_: members are initialised in
// declaration order.
PixelBuffer::PixelBuffer(const py::object& image) : view_(Lend(image)), shape_(ShapeOf(view_)) {}

// Called with the GIL released, so it must use only the raw pointer, strides and shape, and no
// Python object.
std::vector<uint8_t> PixelBuffer::Packed() const {
  const auto channels = static_cast<size_t>(shape_.channels);
  const size_t rowBytes = static_cast<size_t>(shape_.width) * channels;
  std::vector<uint8_t> packed(rowBytes * static_cast<size_t>(shape_.height));
  const auto* base = static_cast<const uint8_t*>(view_.ptr);
  // Strides are in bytes and signed: a flipped view steps backwards, and a broadcast one may step
  // by 0.
  const py::ssize_t rowStep = view_.strides[0];
  const py::ssize_t pixelStep = view_.strides[1];
  const py::ssize_t sampleStep = shape_.flat ? 1 : view_.strides[2];
  // Only the samples within a row must be adjacent, as with steps of 3 and 1 for RGB. Padding
  // between rows is fine, since each row starts from rowStep.
  const bool rowsPacked =
      pixelStep == static_cast<py::ssize_t>(channels) && (sampleStep == 1 || channels == 1);
  uint8_t* out = packed.data();
  for (py::ssize_t y = 0; y < shape_.height; ++y) {
    const uint8_t* row = base + y * rowStep;
    if (rowsPacked) {
      std::memcpy(out, row, rowBytes);
      out += rowBytes;
      continue;
    }
    for (py::ssize_t x = 0; x < shape_.width; ++x) {
      const uint8_t* pixel = row + x * pixelStep;
      for (py::ssize_t c = 0; c < shape_.channels; ++c) *out++ = pixel[c * sampleStep];
    }
  }
  return packed;
}

py::array ToArray(const ImageShape& like, std::vector<uint8_t> samples, int32_t width,
                  int32_t height) {
  std::vector<py::ssize_t> shape{height, width};
  if (!like.flat) shape.push_back(like.channels);
  auto owner = std::make_unique<std::vector<uint8_t>>(std::move(samples));
  uint8_t* data = owner->data();
  // The capsule frees the vector once the array no longer needs it. owner lets go only after the
  // capsule exists, so a failure to create it still frees the samples. Passing base makes the
  // array use data in place instead of copying it.
  const py::capsule base(owner.get(), [](void* vector) {
    delete static_cast<std::vector<uint8_t>*>(vector);
  });
  owner.release();
  return py::array_t<uint8_t>(shape, data, base);
}

}  // namespace velbrook::python
