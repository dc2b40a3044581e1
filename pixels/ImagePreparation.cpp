/*
 * Surrounds a resize with the work on orientation, alpha and metadata. Prepare turns the pixels
 * and then settles alpha, ResizeImage passes the outcome to ResizeChannels, and CarryMetadata
 * fills in what the pixel steps left out. CarryMetadata needs the PreparedImage for its
 * orientation facts and the resized image for its final size, so it runs last.
 */
#include "ImagePreparation.h"


#include "MetadataEdit.h"
#include "Orientation.h"

namespace velbrook {

namespace {

size_t PixelCount(const imageio::Image& image) {
  return static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
}

bool HasAlpha(const imageio::Image& image) { return image.channels == 2 || image.channels == 4; }

}  // namespace

std::vector<std::string> ReadingNotes(const imageio::ImageInfo& source, const std::string& name) {
  std::vector<std::string> notes;
  if (source.fileBitDepth > 8) {
    notes.push_back(name + ": " + std::to_string(source.fileBitDepth) +
                    " bits per sample rounded to 8");
  }
  if (source.pages > 1) {
    notes.push_back(name + ": holds " + std::to_string(source.pages) +
                    " images; only the first is resized");
  }
  return notes;
}

PreparedImage Prepare(const imageio::Image& source, const PreparationOptions& options) {
  PreparedImage prepared;
  prepared.orientation = imageio::DisplayOrientation(source);
  // The source is const, so the pixels are copied here; later steps change or move only this copy.
  Pixels pixels{source.width, source.height, source.channels, source.pixels};
  if (options.rotate && prepared.orientation != 1) {
    pixels = Upright(pixels, prepared.orientation);
    prepared.turned = true;
  }
  imageio::Image& image = prepared.image;
  image.width = pixels.width;
  image.height = pixels.height;
  image.channels = pixels.channels;
  image.pixels = std::move(pixels.samples);
  // Alpha that is neither opaque nor given a background stays in the image, and ResizeChannels
  // then handles it as a separate plane.
  if (!HasAlpha(image)) return prepared;
  const size_t count = PixelCount(image);
  if (IsOpaque(image.pixels.data(), count, image.channels)) {
    image.pixels = DropAlpha(image.pixels.data(), count, image.channels);
    image.channels -= 1;
  } else if (options.background) {
    image.pixels = Flatten(image.pixels.data(), count, image.channels, *options.background);
    // Flatten returns one or three samples per pixel, so the count is derived from the size: 300
    // bytes for 100 pixels means 3. The division is never by zero, because IsOpaque is true for an
    // image without pixels and the branch above takes it.
    image.channels = static_cast<int32_t>(image.pixels.size() / count);
  }
  return prepared;
}

imageio::Image ResizeImage(const imageio::Image& prepared, int32_t width, int32_t height,
                  const ChannelResizers& resizers) {
  imageio::Image result;
  result.width = width;
  result.height = height;
  result.channels = prepared.channels;
  result.pixels = ResizeChannels(prepared.pixels, PixelCount(prepared), prepared.channels,
                                 PixelCount(result), resizers);
  return result;
}

void CarryMetadata(const imageio::ImageInfo& source, const PreparedImage& prepared,
                   const MetadataOptions& options, imageio::Image& result) {
  // The ICC profile depends on stripAll alone, so it is copied before the return that strip also
  // takes.
  if (!options.stripAll) result.iccProfile = source.iccProfile;
  result.palette = source.palette;
  if (options.strip || options.stripAll) return;
  result.exif = imageio::ExifForOutput(source.exif, result.width, result.height, prepared.turned);
  // The whole block is copied first; the XMP and orientation set below must come after it or they
  // would be overwritten.
  result.metadata = source.metadata;
  result.metadata.xmp =
      imageio::XmpForOutput(source.metadata.xmp, result.width, result.height, prepared.turned);
  // Where the format keeps the orientation apart (TIFF): as displayed now.
  result.metadata.orientation = prepared.turned ? 1 : prepared.orientation;
}

}  // namespace velbrook
