#include "StreamedResize.h"

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "MetadataEdit.h"
#include "ServedRows.h"

namespace velbrook {

namespace {

bool HasAlpha(const imageio::ImageInfo& info) { return info.channels == 2 || info.channels == 4; }

}  // namespace

void ResizeRows(imageio::RowSource& source, const StreamedRequest& request,
                const StreamedSteps& steps, const ResultRows& open) {
  const imageio::ImageInfo header = source.info();
  imageio::Image result;
  std::tie(result.width, result.height) = request.size(header.width, header.height);
  steps.admit(header, result.width, result.height,
              HasAlpha(header) && !request.preparation.background);

  auto served = std::make_unique<RgbRowsServed>(source, request.preparation.background);
  steps.capture(*served);
  // An alpha that is opaque everywhere is left out, as the preparation
  // drops it: the colour premultiplied by 255, or flattened at 255, is the
  // colour itself.
  const bool opaque = served->opaque();
  const bool keepAlpha = HasAlpha(header) && !opaque && !request.preparation.background;
  result.channels = !HasAlpha(header) ? header.channels
                    : opaque          ? header.channels - 1
                    : keepAlpha       ? header.channels
                                      : served->colourChannels();
  std::optional<ResampledPlaneRows> alpha;
  if (keepAlpha) {
    alpha.emplace(served->TakeAlpha(), header.width, header.height, result.width, result.height,
                  request.alphaKernel(header.width, result.width));
  }
  served.reset();
  RgbRowsReturned returned(open(result), result.width, result.height, result.channels,
                           alpha ? &*alpha : nullptr);
  steps.render(result.width, result.height, returned);
}

std::unique_ptr<imageio::ImageFileWriter> ResizeStreamed(
    std::unique_ptr<imageio::ByteSource> input, std::unique_ptr<imageio::RowSource> source,
    const StreamedRequest& request, const StreamedSteps& steps) {
  // Held here so that the rows close before their file on every way out (a
  // reader may read its file until then: a PNG's inflate on its thread);
  // the order in which parameters die is the compiler's.
  std::unique_ptr<imageio::ByteSource> file = std::move(input);
  std::unique_ptr<imageio::RowSource> rows = std::move(source);
  // The pixels stay in the rows; this says only how they are turned.
  PreparedImage turn;
  turn.orientation = imageio::DisplayOrientation(rows->info());
  turn.turned = request.preparation.rotate && turn.orientation != 1;
  if (turn.turned) {
    rows = UprightRowsOf(imageio::ReadWholeImage(*rows), turn.orientation);
    file.reset();
  }
  std::unique_ptr<imageio::ImageFileWriter> output;
  ResizeRows(*rows, request, steps, [&](imageio::Image& result) -> imageio::RowSink& {
    // With the chunks the file keeps after its pixels (a PNG's text).
    CarryMetadata(rows->info(), turn, request.metadata, result);
    // The input is closed before the output is opened: writing over the
    // input file in place is then safe.
    rows.reset();
    file.reset();
    output = request.open(result);
    return output->rows();
  });
  return output;
}

}  // namespace velbrook
