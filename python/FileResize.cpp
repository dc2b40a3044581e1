#include "FileResize.h"

#include "Geometry.h"
#include "ImageFile.h"
#include "ImageResize.h"

void ResizeImageFile(const FileResizeRequest& request) {
  const Geometry geometry = ParseSize("size", request.size);
  const ImageFormat format = ChooseOutputFormat(request.output, request.format);
  const Image source = ReadImageFile(request.input);
  const PixelSize size = TargetSize(geometry, {source.width, source.height});
  Image result = source;
  result.width = size.width;
  result.height = size.height;
  result.pixels = ResizeThroughModule(source.pixels, source.width, source.height,
                                      source.channels, size.width, size.height,
                                      request.sharpness);
  WriteImageFile(result, request.output, format, WriteOptions{request.quality});
}
