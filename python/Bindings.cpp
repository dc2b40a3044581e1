// The Python module velbrook: resize() through the plug-in module's own
// render logic, resample() with the engine directly, both on uint8 images
// of shape (h, w) gray, (h, w, 2) gray and alpha, (h, w, 3) RGB or
// (h, w, 4) RGBA, treated as `velbrook resize` and `velbrook resample`
// treat such images; resize_file() on files. Every argument is checked
// before a pixel is copied; the GIL is released while pixels are copied
// and computed.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FileResize.h"
#include "Image.h"
#include "ImageFile.h"
#include "ImageFormat.h"
#include "ImageResize.h"
#include "Numbers.h"
#include "PixelBuffer.h"
#include "velbrook/Version.h"

namespace py = pybind11;

namespace velbrook::python {
namespace {

OSType SharpnessCode(const std::string& name) {
  if (name == "smoother") return kSharpnessSmoother;
  if (name == "normal") return kSharpnessNormal;
  if (name == "sharper") return kSharpnessSharper;
  throw velbrook::options::UsageError("sharpness must be 'smoother', 'normal' or 'sharper', not '" +
                                      name + "'");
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
  const PixelBuffer source(image);
  const int32_t w = CheckedSide(width, "width");
  const int32_t h = CheckedSide(height, "height");
  const OSType code = SharpnessCode(sharpness);
  const ImageShape& shape = source.shape();
  std::vector<uint8_t> result;
  {
    py::gil_scoped_release unlocked;
    result = ResizeThroughModule(source.Packed(), shape.width, shape.height, shape.channels, w,
                                 h, code);
  }
  return ToArray(shape, std::move(result), w, h);
}

py::array Resample(const py::object& image, int64_t width, int64_t height,
                   const std::string& kernel, int64_t radius, double beta) {
  const PixelBuffer source(image);
  const int32_t w = CheckedSide(width, "width");
  const int32_t h = CheckedSide(height, "height");
  const velbrook::ResizeKernel kind = KernelKind(kernel);
  if (radius < 1 || radius > 50) throw py::value_error("radius must be 1 to 50");
  if (!(beta >= 0.0 && beta <= 50.0)) throw py::value_error("beta must be 0 to 50");
  const ImageShape& shape = source.shape();
  std::vector<uint8_t> result;
  {
    py::gil_scoped_release unlocked;
    result = ResampleWithEngine(source.Packed(), shape.width, shape.height, shape.channels, w,
                                h, velbrook::EngineKernel{kind, static_cast<int32_t>(radius), beta});
  }
  return ToArray(shape, std::move(result), w, h);
}

// A path as Python's own file functions take it: str, bytes or
// os.PathLike, in the file system's encoding. A NUL byte would cut the name
// short, so it is refused as open() refuses it.
std::string FileSystemPath(const py::object& path, const char* what) {
  const std::string bytes = py::bytes(py::module_::import("os").attr("fsencode")(path));
  if (bytes.find('\0') != std::string::npos) {
    throw py::value_error(std::string(what) + ": embedded null byte");
  }
  // Here "-" is a file of that name, not standard input or output.
  return bytes == imageio::kStandardInput ? "./-" : bytes;
}

void ResizeFile(const py::object& input, const py::object& output, const std::string& size,
                const std::string& sharpness, const std::optional<std::string>& format,
                int quality) {
  if (quality < 1 || quality > 100) throw velbrook::options::UsageError("quality must be 1 to 100");
  const FileResizeRequest request{FileSystemPath(input, "input"), FileSystemPath(output, "output"),
                                  size, SharpnessCode(sharpness), format, quality};
  py::gil_scoped_release unlocked;
  ResizeImageFile(request);
}

// What each kind of ImageError words as ImageError.kind.
const char* KindName(imageio::ImageProblem problem) {
  switch (problem) {
    case imageio::ImageProblem::kDamaged: return "damaged";
    case imageio::ImageProblem::kUnsupported: return "unsupported";
    case imageio::ImageProblem::kTooLarge: return "too large";
    case imageio::ImageProblem::kInterrupted: return "interrupted";
    case imageio::ImageProblem::kRequest:
    case imageio::ImageProblem::kOutput:
    case imageio::ImageProblem::kOutOfMemory: break;
  }
  return "request";
}

// The kinds onto Python's exceptions: an output the system would not
// create or write is the OSError open() raises (FileNotFoundError for a
// missing folder, PermissionError, ...), a lack of memory MemoryError, the
// rest ImageError with the kind as its attribute.
void RegisterImageErrors(py::module_& module) {
  static py::exception<imageio::ImageError> imageError(module, "ImageError", PyExc_ValueError);
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const imageio::ImageError& error) {
      if (error.systemError != 0) {
        // OSError(errno, text) makes the subclass that errno names.
        py::object raised = py::handle(PyExc_OSError)(error.systemError, error.what());
        PyErr_SetObject(PyExc_OSError, raised.ptr());
      } else if (error.problem == imageio::ImageProblem::kOutput) {
        PyErr_SetString(PyExc_OSError, error.what());
      } else if (error.problem == imageio::ImageProblem::kOutOfMemory) {
        PyErr_SetString(PyExc_MemoryError, error.what());
      } else {
        py::object raised = py::handle(imageError.ptr())(error.what());
        raised.attr("kind") = KindName(error.problem);
        PyErr_SetObject(imageError.ptr(), raised.ptr());
      }
    }
  });
}

constexpr const char* kResizeDoc = R"(Resize an image through the plug-in module's own render logic.

The pixels come out byte for byte as `velbrook resize` makes them from the
same pixels: a Kaiser-windowed sinc in fixed point, its radius and beta
chosen by `sharpness` ("smoother", "normal" or "sharper") and the width
ratio, rows rendered by two workers per band.

array: uint8 samples of shape (h, w) gray, (h, w, 2) gray and alpha,
    (h, w, 3) RGB or (h, w, 4) RGBA: a numpy array of any layout (C or
    Fortran order, strided, read-only, a broadcast view), a memoryview or
    any object with the buffer protocol. It is copied once, never changed.
width, height: the new size, 1 to 32767 pixels each.

Gray goes through the module as R = G = B and comes back as one channel;
alpha is resized premultiplied beside the colour with the module's kernel;
an alpha opaque everywhere comes back opaque. Returns a new numpy uint8
array of the same kind, shape (height, width[, channels]). Raises
ValueError, before any pixel is copied, for another dtype or shape, a side
outside 1 to 32767, or an image larger than one capture of the module
(715827882 pixels).)";

constexpr const char* kResampleDoc = R"(Resample an image with the engine directly, as `velbrook resample` does.

array, width, height: as for resize().
kernel: "kaiser", "lanczos", "blackman" or "blackman-harris".
radius: the kernel's radius in source pixels at scale 1, 1 to 50.
beta: the Kaiser window's beta, 0 to 50 (kaiser only).

Returns a new numpy uint8 array of the same kind; raises ValueError as
resize() does.)";

constexpr const char* kResizeFileDoc = R"(Resize one image file, as `velbrook resize INPUT OUTPUT --size SIZE` does.

input, output: str, bytes or os.PathLike ("-" is a file of that name).
size: as --size takes it: "50%", "800" (width), "x600" (height), "800x600"
    (fit within), "800x600!" (exactly), any of them ending in ">" to only
    shrink.
sharpness: "smoother", "normal" or "sharper".
format: a key of formats, or None for the one the output's extension names.
quality: the quality of a lossy output (JPEG, WebP, HEIC, AVIF, JPEG XL),
    1 to 100.

The input's format is told by its contents; it is turned upright from its
Exif orientation and its metadata is carried. OUTPUT appears only when
complete: a failure leaves no file, and an existing one as it was. Raises
UsageError (a ValueError) for an argument it cannot take: a bad size,
sharpness, format or quality, an output name that names no format, a new
side above 32767; ImageError (a ValueError) naming the file, its kind saying
why ("damaged", "unsupported", "too large", "request"), for an input that
cannot be read or an image the request does not fit; OSError (as open()
raises it: FileNotFoundError for a missing folder, PermissionError, ...)
when the output cannot be created or written; MemoryError when the image
does not fit in memory; ValueError for a path with a NUL byte.)";

}  // namespace
}  // namespace velbrook::python

PYBIND11_MODULE(_velbrook, module) {
  using namespace velbrook::python;
  module.doc() = "Velbrook's exact fixed-point resizer";
  module.attr("__version__") = VELBROOK_VERSION;
  module.def("resize", &Resize, py::arg("array"), py::arg("width"), py::arg("height"),
             py::arg("sharpness") = "normal", kResizeDoc);
  module.def("resample", &Resample, py::arg("array"), py::arg("width"), py::arg("height"),
             py::arg("kernel") = "kaiser", py::arg("radius") = 4, py::arg("beta") = 10.0,
             kResampleDoc);
  module.def("resize_file", &ResizeFile, py::arg("input"), py::arg("output"), py::arg("size"),
             py::arg("sharpness") = "normal", py::arg("format") = py::none(),
             py::arg("quality") = 92, kResizeFileDoc);
  // The format table: each --format keyword and the extension it writes.
  py::dict formats;
  for (const velbrook::imageio::FormatRecord* record : velbrook::imageio::ImageFormats()) {
    if (!record->writes) continue;
    formats[record->keyword] = std::string(".") + record->extensions.front();
  }
  module.attr("formats") = formats;
  // The command line's one-line messages, as Python exceptions.
  RegisterImageErrors(module);
  py::register_exception<velbrook::options::UsageError>(module, "UsageError", PyExc_ValueError);
}
