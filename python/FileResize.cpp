/*
 * Resizes one image file into another by streaming its rows through the module. The size text and
 * the output format are settled first, so a bad argument is refused before the input is opened.
 * The streaming resizer gets its decisions through callbacks: the new size, the alpha kernel, the
 * output writer and the check on the new sides.
 */
#include "FileResize.h"

#include "Geometry.h"
#include "ImageFile.h"
#include "ImageResize.h"
#include "ModuleResize.h"
#include "StreamedResize.h"

namespace velbrook::python {

namespace {

std::string ModuleSidesNote() {
  return " pixels; the module takes sides of at most " + std::to_string(imageio::kMaxModuleSide);
}

// The format asked for or named by the output's extension; neither
// naming one is the caller's argument at fault.
imageio::ImageFormat OutputFormat(const FileResizeRequest& request) {
  try {
    return imageio::ChooseOutputFormat(request.output, request.format);
  } catch (const imageio::ImageError& error) {
    throw options::UsageError(error.what());
  }
}

}  // namespace

void ResizeImageFile(const FileResizeRequest& request) {
  const options::Geometry geometry = options::ParseSize("size", request.size);
  const imageio::ImageFormat format = OutputFormat(request);
  // The module's 16-bit coordinates bound the input's sides and the new ones.
  const imageio::SizeCheck moduleSides = [&request](int32_t width, int32_t height) {
    if (width > imageio::kMaxModuleSide || height > imageio::kMaxModuleSide) {
      throw imageio::ImageError(request.input + ": the image is " + std::to_string(width) +
                                    " x " + std::to_string(height) + ModuleSidesNote(),
                                imageio::ImageProblem::kTooLarge);
    }
  };
  // The reader works on *input, so both are handed on together below; moving the pointers leaves
  // the byte source at its address.
  std::unique_ptr<imageio::ByteSource> input = imageio::OpenInput(request.input);
  std::unique_ptr<imageio::RowSource> source = imageio::OpenImageSource(*input, moduleSides);
  // Upright from its Exif orientation, an opaque alpha left out, as the
  // command line takes an image by default.
  velbrook::StreamedRequest streamed;
  streamed.size = [&geometry](int32_t width, int32_t height) {
    const options::PixelSize size = options::TargetSize(geometry, {width, height});
    return std::make_pair(size.width, size.height);
  };
  streamed.alphaKernel = [&request](int32_t width, int32_t newWidth) {
    return ModuleAlphaKernel(width, newWidth, request.sharpness);
  };
  streamed.open = [&request, format](const imageio::ImageInfo& result) {
    return std::make_unique<imageio::ImageFileWriter>(request.output, format, result,
                                                      imageio::WriteOptions{request.quality});
  };
  // Both ends must pass the test; if either fails it, rows are not read or written on the host's
  // own threads.
  const bool aside = imageio::NeverWaits(request.input) && imageio::NeverWaits(request.output);
  ModuleResizeStreamed(request.sharpness, aside, [&](velbrook::StreamedSteps steps) {
    // moduleSides sees only the input's sides. An enlargement can still pass the limit, as 20000
    // doubled to 40000 exceeds 32767; the request is then at fault, hence UsageError rather than
    // ImageError.
    steps.admit = [&request](const imageio::ImageInfo&, int32_t width, int32_t height, bool) {
      if (width > imageio::kMaxModuleSide || height > imageio::kMaxModuleSide) {
        throw options::UsageError(request.input + ": the new size would be " + std::to_string(width) + " x " +
                                  std::to_string(height) + ModuleSidesNote());
      }
    };
    // Commit is reached only when ResizeStreamed returns, so an exception on the way skips it.
    // input and source are moved from here, so this lambda can run only once.
    velbrook::ResizeStreamed(std::move(input), std::move(source), streamed, steps)->Commit();
  });
}

}  // namespace velbrook::python
