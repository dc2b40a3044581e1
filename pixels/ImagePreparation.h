// Taking an image as it comes and giving the resizer what it needs: the
// steps around the resize that both commands share. Reading notes for
// stderr; turning the image upright from its Exif orientation; an opaque
// alpha dropped or a transparent one flattened onto a background; the
// resize of any channel layout through an RGB resizer; and the metadata of
// the input carried to the result, updated for its new size.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "AlphaPlanes.h"
#include "ChannelResize.h"
#include "Image.h"

namespace velbrook {

struct PreparationOptions {
  std::optional<Rgb> background;  // flatten alpha onto it
  bool rotate = true;  // turn the pixels upright; else keep them and the tag
};

struct MetadataOptions {
  bool strip = false;     // write no metadata but the ICC profile
  bool stripAll = false;  // ... and not that either
};

// What reading did that the user should know: 16 bits rounded to 8, pages
// or frames after the first left out. One line each, naming the file.
std::vector<std::string> ReadingNotes(const imageio::ImageInfo& source, const std::string& name);

// The image as the resize takes it, and how it got there.
struct PreparedImage {
  imageio::Image image;          // pixels and size only; metadata stays with the source
  int orientation = 1;  // the source's display orientation
  bool turned = false;  // the pixels were turned upright
};
PreparedImage Prepare(const imageio::Image& source, const PreparationOptions& options);

// The prepared image resized to width x height through `resizers`.
imageio::Image ResizeImage(const imageio::Image& prepared, int32_t width, int32_t height,
                  const ChannelResizers& resizers);

// The source's metadata on the result (ICC profile, Exif and XMP with the
// new size and, when the pixels were turned, orientation 1, IPTC, comments,
// text, resolution, palette), less what `options` strip.
void CarryMetadata(const imageio::ImageInfo& source, const PreparedImage& prepared,
                   const MetadataOptions& options, imageio::Image& result);

}  // namespace velbrook
