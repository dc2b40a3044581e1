// A file's resize through a resampler that streams (the module's capture
// and its rendered bands, or the engine's): rows are decoded as the capture
// asks for them (gray widened, colour with alpha premultiplied as it is
// served and its alpha plane kept, or flattened) and each rendered band is
// converted back and encoded into the output as it comes, so that the
// capture and the alpha plane are the only copies of the image. An image
// to be turned upright is decoded whole first and its rows served turned
// from it. The command line and the Python module resize files so.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "EngineResample.h"
#include "ImageFile.h"
#include "ImagePreparation.h"
#include "RowSink.h"
#include "RowSource.h"

namespace velbrook {

// What the resampler does with the image: admits the new size for the
// upright image's header (before a row is read; `alpha`: an alpha plane may
// be kept beside it), captures the served RGB rows, and renders the new
// size into an RGB sink.
struct StreamedSteps {
  std::function<void(const imageio::ImageInfo& header, int32_t width, int32_t height, bool alpha)>
      admit;
  std::function<void(imageio::RowSource& rgb)> capture;
  std::function<void(int32_t width, int32_t height, imageio::RowSink& rgb)> render;
};

struct StreamedRequest {
  PreparationOptions preparation;
  MetadataOptions metadata;
  // The new size for the upright image's size.
  std::function<std::pair<int32_t, int32_t>(int32_t width, int32_t height)> size;
  // The kernel the engine resizes the alpha plane with (ResampledPlaneRows)
  // from `width` to `newWidth` across: the one the resampler uses.
  std::function<EngineKernel(int32_t width, int32_t newWidth)> alphaKernel;
  // The output for the result's description, opened once the input is
  // closed (so writing over the input file in place is safe).
  std::function<std::unique_ptr<imageio::ImageFileWriter>(const imageio::ImageInfo& result)> open;
};

// What receives one image's result: given its description (size and
// channels set), it carries what else belongs there and gives the rows'
// sink.
using ResultRows = std::function<imageio::RowSink&(imageio::Image& result)>;

// One image's rows through `steps`, as `request`'s preparation, size and
// alpha kernel say (an animation's frames go so, one by one); `source` is
// not read after `open` is called.
void ResizeRows(imageio::RowSource& source, const StreamedRequest& request,
                const StreamedSteps& steps, const ResultRows& open);

// `source` (read from `input`) resized by `steps` as `request` says; gives
// back the output with every row written, to be finished and committed.
std::unique_ptr<imageio::ImageFileWriter> ResizeStreamed(
    std::unique_ptr<imageio::ByteSource> input, std::unique_ptr<imageio::RowSource> source,
    const StreamedRequest& request, const StreamedSteps& steps);

}  // namespace velbrook
