// The Python module velbrook: resize() through the plug-in module's own
// render logic, resample() with the engine directly, both on numpy uint8
// arrays of shape (h, w) gray, (h, w, 2) gray and alpha, (h, w, 3) RGB or
// (h, w, 4) RGBA, treated as `velbrook resize` and `velbrook resample`
// treat such images. The GIL is released while pixels are computed.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FileResize.h"
#include "Image.h"
#include "ImageFormat.h"
#include "ImageResize.h"
#include "Numbers.h"
#include "velbrook/Version.h"

namespace py = pybind11;

namespace {

// The host's coordinates are signed 16-bit.
constexpr int64_t kMaxSide = 32767;

struct Pixels {
  std::vector<uint8_t> samples;
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  bool flat = false;  // (h, w): gray without a channel axis
};

int32_t Side(int64_t value, const char* what) {
  if (value < 1 || value > kMaxSide) {
    throw py::value_error(std::string(what) + " must be 1 to 32767 pixels, not " +
                          std::to_string(value));
  }
  return static_cast<int32_t>(value);
}

Pixels FromArray(const py::object& object) {
  if (!py::isinstance<py::array>(object)) {
    throw py::value_error("expected a numpy array of dtype uint8");
  }
  const py::array array = py::reinterpret_borrow<py::array>(object);
  if (!array.dtype().is(py::dtype::of<uint8_t>())) {
    throw py::value_error("expected dtype uint8, not " +
                          std::string(py::str(array.dtype())));
  }
  Pixels pixels;
  pixels.flat = array.ndim() == 2;
  if (pixels.flat) {
    pixels.channels = 1;
  } else if (array.ndim() == 3 && array.shape(2) >= 2 && array.shape(2) <= 4) {
    pixels.channels = static_cast<int32_t>(array.shape(2));
  } else {
    throw py::value_error("expected shape (h, w), (h, w, 2), (h, w, 3) or (h, w, 4), not " +
                          std::string(py::str(object.attr("shape"))));
  }
  pixels.height = Side(array.shape(0), "the image's height");
  pixels.width = Side(array.shape(1), "the image's width");
  const auto packed = py::array_t<uint8_t, py::array::c_style>::ensure(array);
  if (!packed) throw py::error_already_set();
  pixels.samples.assign(packed.data(), packed.data() + packed.size());
  return pixels;
}

py::array ToArray(const Pixels& like, std::vector<uint8_t> samples, int32_t width,
                  int32_t height) {
  std::vector<py::ssize_t> shape{height, width};
  if (!like.flat) shape.push_back(like.channels);
  py::array_t<uint8_t> array(shape);
  std::copy(samples.begin(), samples.end(), array.mutable_data());
  return array;
}

OSType SharpnessCode(const std::string& name) {
  if (name == "smoother") return kSharpnessSmoother;
  if (name == "normal") return kSharpnessNormal;
  if (name == "sharper") return kSharpnessSharper;
  throw py::value_error("sharpness must be 'smoother', 'normal' or 'sharper', not '" + name +
                        "'");
}

velbrook::ResizeKernel KernelKind(const std::string& name) {
  if (name == "lanczos") return velbrook::ResizeKernel::Lanczos;
  if (name == "blackman") return velbrook::ResizeKernel::Blackman;
  if (name == "blackman-harris") return velbrook::ResizeKernel::BlackmanHarris;
  if (name == "kaiser") return velbrook::ResizeKernel::Kaiser;
  throw py::value_error(
      "kernel must be 'lanczos', 'blackman', 'blackman-harris' or 'kaiser', not '" + name + "'");
}

py::array Resize(const py::object& image, int64_t width, int64_t height,
                 const std::string& sharpness) {
  const Pixels source = FromArray(image);
  const int32_t w = Side(width, "width");
  const int32_t h = Side(height, "height");
  const OSType code = SharpnessCode(sharpness);
  if (int64_t{source.width} * source.height * 3 > INT32_MAX) {
    throw py::value_error("the image is more than the module can capture (2 GiB of RGB)");
  }
  std::vector<uint8_t> result;
  {
    py::gil_scoped_release unlocked;
    result = ResizeThroughModule(source.samples, source.width, source.height, source.channels,
                                 w, h, code);
  }
  return ToArray(source, std::move(result), w, h);
}

py::array Resample(const py::object& image, int64_t width, int64_t height,
                   const std::string& kernel, int64_t radius, double beta) {
  const Pixels source = FromArray(image);
  const int32_t w = Side(width, "width");
  const int32_t h = Side(height, "height");
  const velbrook::ResizeKernel kind = KernelKind(kernel);
  if (radius < 1 || radius > 50) throw py::value_error("radius must be 1 to 50");
  if (!(beta >= 0.0 && beta <= 50.0)) throw py::value_error("beta must be 0 to 50");
  std::vector<uint8_t> result;
  {
    py::gil_scoped_release unlocked;
    result = ResampleWithEngine(source.samples, source.width, source.height, source.channels,
                                w, h, velbrook::EngineKernel{kind, static_cast<int32_t>(radius), beta});
  }
  return ToArray(source, std::move(result), w, h);
}

void ResizeFile(const std::string& input, const std::string& output, const std::string& size,
                const std::string& sharpness, const std::optional<std::string>& format,
                int quality) {
  if (quality < 1 || quality > 100) throw py::value_error("quality must be 1 to 100");
  const FileResizeRequest request{input, output, size, SharpnessCode(sharpness), format, quality};
  py::gil_scoped_release unlocked;
  ResizeImageFile(request);
}

// What each kind of ImageError words as ImageError.kind.
const char* KindName(ImageProblem problem) {
  switch (problem) {
    case ImageProblem::kDamaged: return "damaged";
    case ImageProblem::kUnsupported: return "unsupported";
    case ImageProblem::kTooLarge: return "too large";
    case ImageProblem::kInterrupted: return "interrupted";
    case ImageProblem::kRequest:
    case ImageProblem::kOutput:
    case ImageProblem::kOutOfMemory: break;
  }
  return "request";
}

// The kinds onto Python's exceptions: a failed write is the OSError Python
// raises for one, a lack of memory its MemoryError, the rest ImageError
// with the kind as its attribute.
void RegisterImageErrors(py::module_& module) {
  static py::exception<ImageError> imageError(module, "ImageError", PyExc_ValueError);
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const ImageError& error) {
      if (error.problem == ImageProblem::kOutput) {
        PyErr_SetString(PyExc_OSError, error.what());
      } else if (error.problem == ImageProblem::kOutOfMemory) {
        PyErr_SetString(PyExc_MemoryError, error.what());
      } else {
        py::object raised = py::handle(imageError.ptr())(error.what());
        raised.attr("kind") = KindName(error.problem);
        PyErr_SetObject(imageError.ptr(), raised.ptr());
      }
    }
  });
}

}  // namespace

PYBIND11_MODULE(_velbrook, module) {
  module.doc() = "Velbrook's exact fixed-point resizer";
  module.attr("__version__") = VELBROOK_VERSION;
  module.def("resize", &Resize, py::arg("array"), py::arg("width"), py::arg("height"),
             py::arg("sharpness") = "normal",
             "The image resized to width x height by the plug-in module's own render logic, "
             "the bytes `velbrook resize` makes; a new array of the same kind.");
  module.def("resample", &Resample, py::arg("array"), py::arg("width"), py::arg("height"),
             py::arg("kernel") = "kaiser", py::arg("radius") = 4, py::arg("beta") = 10.0,
             "The image resampled to width x height by the engine directly, the bytes "
             "`velbrook resample` makes; a new array of the same kind.");
  module.def("resize_file", &ResizeFile, py::arg("input"), py::arg("output"), py::arg("size"),
             py::arg("sharpness") = "normal", py::arg("format") = py::none(),
             py::arg("quality") = 92,
             "`velbrook resize INPUT OUTPUT --size SIZE --sharpness S`: OUTPUT appears only "
             "when complete. Raises ImageError (a ValueError, its kind saying why) for an input "
             "that cannot be read or a request that does not fit it, OSError when the output "
             "cannot be written, MemoryError when the image does not fit in memory, ValueError "
             "for a bad size or format.");
  // The format table: each --format keyword and the extension it writes.
  py::dict formats;
  for (const FormatRecord* record : ImageFormats()) {
    formats[record->keyword] = std::string(".") + record->extensions.front();
  }
  module.attr("formats") = formats;
  // The command line's one-line messages, as Python exceptions.
  RegisterImageErrors(module);
  py::register_exception<UsageError>(module, "UsageError", PyExc_ValueError);
}
