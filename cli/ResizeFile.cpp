// Decode, prepare, resample, carry the metadata, encode, write: for one file.
// The module's images stream through it: rows are decoded as the capture
// asks for them (gray widened, colour with alpha premultiplied as it is
// served and its alpha plane kept, or flattened) and each rendered band is
// converted back and encoded into the output as it comes, so the module's
// capture and the alpha plane are the only copies of the image. An image
// to be turned upright is decoded whole first and its rows served turned
// from it. The engine's resample takes the image whole.
#include "ResizeFile.h"

#include <filesystem>

#include "ColourManagement.h"
#include "EngineRender.h"
#include "EngineResample.h"
#include "KernelChoice.h"
#include "Messages.h"
#include "MetadataEdit.h"
#include "ModuleSession.h"
#include "Numbers.h"
#include "OutputFile.h"
#include "RowSink.h"
#include "ServedRows.h"

namespace velbrook::cli {

namespace {

// The header's size as each resampler can take it, before any row is read.
imageio::SizeCheck InputCheck(const ResizeRequest& request, const FileJob& job) {
  return [&request, &job](int32_t w, int32_t h) {
    imageio::CheckPixelLimit(job.input, w, h, request.limitPixels);
    if (request.resampler == Resampler::kModule) FitsOneCapture(job.input, w, h);
  };
}

bool HasAlpha(const imageio::ImageInfo& info) { return info.channels == 2 || info.channels == 4; }

// The alpha plane's resizer beside the module: the engine with the kernel
// the module chooses for this size and sharpness.
velbrook::RgbResizer AlphaResizer(const ResizeRequest& request, int32_t width, int32_t height,
                                  options::PixelSize size) {
  const velbrook::KernelChoice kernel =
      velbrook::ChooseKernel(request.sharpness, velbrook::WidthPercent(size.width, width));
  return [width, height, size, kernel](const std::vector<uint8_t>& rgb) {
    return velbrook::EngineResample(
        rgb.data(), width, height, 3, size.width, size.height,
        velbrook::EngineKernel{velbrook::ResizeKernel::Kaiser, kernel.baseRadius,
                               kernel.kaiserBeta});
  };
}

size_t PixelCount(int32_t width, int32_t height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// A file whose reads and writes never wait on another process: a regular
// file, or (for an output) one not yet there, which is made as one. Pipes,
// terminals and standard input or output are read and written only on the
// thread that a signal interrupts.
bool NeverWaits(const std::string& path) {
  if (path == imageio::kStandardInput) return false;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  return status.type() == std::filesystem::file_type::regular ||
         status.type() == std::filesystem::file_type::not_found;
}

void StreamThroughModule(const ResizeRequest& request, const FileJob& job, PluginMainProc module,
                         std::unique_ptr<imageio::ByteSource> input,
                         std::unique_ptr<imageio::RowSource> source, ResizeWatch& watch) {
  for (const std::string& note : ReadingNotes(source->info(), job.input)) imageio::Warn(note);
  // The pixels stay in the rows; this says only how they are turned.
  PreparedImage turn;
  turn.orientation = imageio::DisplayOrientation(source->info());
  turn.turned = request.preparation.rotate && turn.orientation != 1;
  if (turn.turned) {
    source = velbrook::UprightRowsOf(imageio::ReadWholeImage(*source), turn.orientation);
    input.reset();
  }
  const imageio::ImageInfo header = source->info();
  const options::PixelSize size =
      options::TargetSize(request.geometry, {header.width, header.height});
  imageio::Image result;
  result.width = size.width;
  result.height = size.height;
  InterruptWatch::ThrowIfRequested();

  ModuleSession session(module, watch);
  auto served = std::make_unique<velbrook::RgbRowsServed>(*source, request.preparation.background);
  session.Capture(*served, NeverWaits(job.input));
  // An alpha that is opaque everywhere is left out, as the preparation
  // drops it: the colour premultiplied by 255, or flattened at 255, is the
  // colour itself.
  const bool opaque = served->opaque();
  const bool keepAlpha = HasAlpha(header) && !opaque && !request.preparation.background;
  result.channels = !HasAlpha(header) ? header.channels
                    : opaque          ? header.channels - 1
                    : keepAlpha       ? header.channels
                                      : served->colourChannels();
  std::vector<uint8_t> alpha;
  if (keepAlpha) {
    const velbrook::RgbResizer resizer = AlphaResizer(request, header.width, header.height, size);
    alpha = velbrook::ResizeChannels(served->alpha(), PixelCount(header.width, header.height), 1,
                                     PixelCount(size.width, size.height), {resizer, resizer});
  }
  served->DropAlpha();
  served.reset();
  // With the chunks the file keeps after its pixels (a PNG's text).
  CarryMetadata(source->info(), turn, request.metadata, result);
  // The input is closed before the output is opened: writing over the
  // input file in place is then safe.
  source.reset();
  input.reset();

  imageio::ImageFileWriter output(job.output, job.format, result,
                         imageio::WriteOptions{request.quality, request.lossless,
                                               request.palette, request.png},
                         InterruptWatch::Token());
  velbrook::RgbRowsReturned returned(output.rows(), size.width, size.height, result.channels,
                                     alpha);
  session.Render(size.width, size.height, request.sharpness, returned, NeverWaits(job.output));
  // The bands were encoded as they came; what is left is the file's end.
  watch.StartPhase("encode");
  output.Finish();
  watch.StartPhase("write");
  output.Commit();
}

imageio::Image ColourImage(const imageio::Image& prepared, const std::vector<uint8_t>& rgb) {
  imageio::Image colour;
  colour.width = prepared.width;
  colour.height = prepared.height;
  colour.channels = 3;
  colour.pixels = rgb;
  return colour;
}

// The engine with the user's kernel, for the colour and the alpha plane alike.
velbrook::ChannelResizers EngineResizers(const ResizeRequest& request,
                                         const imageio::Image& prepared, options::PixelSize size,
                                         ResizeWatch& watch) {
  const velbrook::RgbResizer engine = [&request, &prepared, size,
                                       &watch](const std::vector<uint8_t>& rgb) {
    return RenderWithEngine(ColourImage(prepared, rgb), size.width, size.height, request.radius,
                            request.kernel, request.beta, watch)
        .pixels;
  };
  return {engine, engine};
}

}  // namespace

void ResizeFile(const ResizeRequest& request, const FileJob& job, PluginMainProc module,
                      ResizeWatch& watch) {
  watch.StartPhase("decode");
  std::unique_ptr<imageio::ByteSource> input =
      imageio::OpenInput(job.input, InterruptWatch::Token());
  std::unique_ptr<imageio::RowSource> decoded =
      imageio::OpenImageSource(*input, InputCheck(request, job));
  if (request.toSrgb) decoded = imageio::RowsInSrgb(std::move(decoded), job.input);
  if (request.resampler == Resampler::kModule) {
    StreamThroughModule(request, job, module, std::move(input), std::move(decoded), watch);
    return;
  }
  const imageio::Image source = imageio::ReadWholeImage(*decoded);
  decoded.reset();
  input.reset();
  for (const std::string& note : ReadingNotes(source, job.input)) imageio::Warn(note);
  const PreparedImage prepared = Prepare(source, request.preparation);
  const options::PixelSize size =
      options::TargetSize(request.geometry, {prepared.image.width, prepared.image.height});
  InterruptWatch::ThrowIfRequested();

  imageio::Image result = ResizeImage(prepared.image, size.width, size.height,
                                      EngineResizers(request, prepared.image, size, watch));
  CarryMetadata(source, prepared, request.metadata, result);

  watch.StartPhase("encode");
  const std::vector<uint8_t> bytes =
      imageio::EncodeImage(result, job.format, job.output,
                  imageio::WriteOptions{request.quality, request.lossless, request.palette,
                                        request.png},
                  InterruptWatch::Token());
  InterruptWatch::ThrowIfRequested();
  watch.StartPhase("write");
  imageio::WriteOutputFile(job.output, bytes, InterruptWatch::Token());
}

}  // namespace velbrook::cli
