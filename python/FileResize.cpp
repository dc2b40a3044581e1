/*
 * Carries one request through a straight pipeline in which each step feeds the next; the write
 * comes last, so a step that throws ends the request before the output is written.
 */
#include "FileResize.h"

#include "Geometry.h"
#include "ImageFile.h"
#include "ImagePreparation.h"
#include "ImageResize.h"

namespace velbrook::python {

void ResizeImageFile(const FileResizeRequest& request) {
  // Size text and output format are settled before the input is read, so a bad one fails without
  // the cost of decoding.
  const options::Geometry geometry = options::ParseSize("size", request.size);
  const imageio::ImageFormat format = imageio::ChooseOutputFormat(request.output, request.format);
  const imageio::Image source = imageio::ReadImageFile(request.input);
  // Upright from its Exif orientation, an opaque alpha left out, as the
  // command line takes an image by default.
  const PreparedImage prepared = Prepare(source, PreparationOptions{});
  const imageio::Image& image = prepared.image;
  // Measured on the upright image: a file stored 800x600 and turned by a quarter counts as 600
  // wide here.
  const options::PixelSize size = options::TargetSize(geometry, {image.width, image.height});
  imageio::Image result = ResizeImage(image, size.width, size.height,
                             ModuleResizers(image.width, image.height, size.width, size.height,
                                            request.sharpness));
  CarryMetadata(source, prepared, MetadataOptions{}, result);
  imageio::WriteImageFile(result, request.output, format, imageio::WriteOptions{request.quality});
}

}  // namespace velbrook::python
