#include "FileResize.h"

#include "Geometry.h"
#include "ImageFile.h"
#include "ImagePreparation.h"
#include "ImageResize.h"

namespace velbrook::python {

namespace {

std::string ModuleSidesNote() {
  return " pixels; the module takes sides of at most " + std::to_string(imageio::kMaxModuleSide);
}

}  // namespace

void ResizeImageFile(const FileResizeRequest& request) {
  const options::Geometry geometry = options::ParseSize("size", request.size);
  const imageio::ImageFormat format = imageio::ChooseOutputFormat(request.output, request.format);
  // The module's 16-bit coordinates bound the input's sides and the new ones.
  const imageio::SizeCheck moduleSides = [&request](int32_t width, int32_t height) {
    if (width > imageio::kMaxModuleSide || height > imageio::kMaxModuleSide) {
      throw imageio::ImageError(request.input + ": the image is " + std::to_string(width) +
                                    " x " + std::to_string(height) + ModuleSidesNote(),
                                imageio::ImageProblem::kTooLarge);
    }
  };
  const imageio::Image source = imageio::ReadImageFile(request.input, moduleSides);
  // Upright from its Exif orientation, an opaque alpha left out, as the
  // command line takes an image by default.
  const PreparedImage prepared = Prepare(source, PreparationOptions{});
  const imageio::Image& image = prepared.image;
  const options::PixelSize size = options::TargetSize(geometry, {image.width, image.height});
  if (size.width > imageio::kMaxModuleSide || size.height > imageio::kMaxModuleSide) {
    throw options::UsageError("the new size would be " + std::to_string(size.width) + " x " +
                              std::to_string(size.height) + ModuleSidesNote());
  }
  imageio::Image result = ResizeImage(image, size.width, size.height,
                             ModuleResizers(image.width, image.height, size.width, size.height,
                                            request.sharpness));
  CarryMetadata(source, prepared, MetadataOptions{}, result);
  imageio::WriteImageFile(result, request.output, format, imageio::WriteOptions{request.quality});
}

}  // namespace velbrook::python
