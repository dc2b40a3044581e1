// Decode, prepare, resample, carry the metadata, encode, write: for one file.
// The image streams through either resampler: rows are decoded as the
// capture asks for them (gray widened, colour with alpha premultiplied as it
// is served and its alpha plane kept, or flattened) and each rendered band
// is converted back and encoded into the output as it comes, so the
// capture (the module's, or the engine's held copy) and the alpha plane are
// the only copies of the image. An image to be turned upright is decoded
// whole first and its rows served turned from it. An animation written as
// one goes through frame by frame, each frame as a still image goes.
#include "ResizeFile.h"

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <utility>

#include "Animation.h"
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
    if (request.resampler != Resampler::kModule) return;
    FitsModuleSides(job.input, w, h);
    FitsOneCapture(job.input, w, h);
  };
}

bool HasAlpha(const imageio::ImageInfo& info) { return info.channels == 2 || info.channels == 4; }

velbrook::EngineKernel UserKernel(const ResizeRequest& request) {
  return {request.kernel, request.radius, request.beta};
}

// The alpha plane's kernel: for the module, the engine with the kernel the
// module chooses for this size and sharpness; for the engine, the user's.
velbrook::EngineKernel AlphaKernel(const ResizeRequest& request, int32_t width,
                                   options::PixelSize size) {
  if (request.resampler == Resampler::kEngine) return UserKernel(request);
  const velbrook::KernelChoice kernel =
      velbrook::ChooseKernel(request.sharpness, velbrook::WidthPercent(size.width, width));
  return {velbrook::ResizeKernel::Kaiser, kernel.baseRadius, kernel.kaiserBeta};
}

velbrook::RgbResizer AlphaResizer(const ResizeRequest& request, int32_t width, int32_t height,
                                  options::PixelSize size) {
  const velbrook::EngineKernel kernel = AlphaKernel(request, width, size);
  return [width, height, size, kernel](const std::vector<uint8_t>& rgb) {
    return velbrook::EngineResample(rgb.data(), width, height, 3, size.width, size.height, kernel);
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

// What a run's resampler does with the image, the module's or the engine's:
// admits the new size (before a row is read), captures the served RGB rows,
// and renders the new size into a sink.
struct StreamResampler {
  std::function<void(const imageio::ImageInfo& header, options::PixelSize size, bool alpha)> admit;
  std::function<void(imageio::RowSource& rows)> capture;
  std::function<void(options::PixelSize size, imageio::RowSink& rows)> render;
};

imageio::WriteOptions WriterOptions(const ResizeRequest& request) {
  return imageio::WriteOptions{request.quality, request.lossless, request.palette, request.png,
                               request.dither};
}

// What receives the resampler's result: given its header (size and
// channels set), it carries what else belongs there and gives the rows'
// sink.
using ResultSink = std::function<imageio::RowSink&(imageio::Image& result)>;

// One image through the resampler: the rows of `source` served (gray
// widened, alpha premultiplied with its plane kept, or flattened) and
// captured, the alpha plane resized beside, the new size rendered into
// what `open` gives. `source` is not read after `open` is called.
void Through(const ResizeRequest& request, const StreamResampler& resampler,
             imageio::RowSource& source, options::PixelSize size, const ResultSink& open) {
  const imageio::ImageInfo header = source.info();
  resampler.admit(header, size, HasAlpha(header) && !request.preparation.background);
  imageio::Image result;
  result.width = size.width;
  result.height = size.height;
  InterruptWatch::ThrowIfRequested();

  auto served = std::make_unique<velbrook::RgbRowsServed>(source, request.preparation.background);
  resampler.capture(*served);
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
  velbrook::RgbRowsReturned returned(open(result), size.width, size.height, result.channels,
                                     alpha);
  resampler.render(size, returned);
}

void StreamThrough(const ResizeRequest& request, const FileJob& job,
                   const StreamResampler& resampler, std::unique_ptr<imageio::ByteSource> input,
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
  const options::PixelSize size =
      options::TargetSize(request.geometry, {source->info().width, source->info().height});
  std::unique_ptr<imageio::ImageFileWriter> output;
  Through(request, resampler, *source, size, [&](imageio::Image& result) -> imageio::RowSink& {
    // With the chunks the file keeps after its pixels (a PNG's text).
    CarryMetadata(source->info(), turn, request.metadata, result);
    // The input is closed before the output is opened: writing over the
    // input file in place is then safe.
    source.reset();
    input.reset();
    output = std::make_unique<imageio::ImageFileWriter>(job.output, job.format, result,
                                                        WriterOptions(request),
                                                        InterruptWatch::Token());
    return output->rows();
  });
  // The bands were encoded as they came; what is left is the file's end.
  watch.StartPhase("encode");
  output->Finish();
  watch.StartPhase("write");
  output->Commit();
}

// An animation to an animated format: each frame composed, resized as a
// still is (a capture and a render of its own) and handed to the writer,
// so that memory holds one frame at a time.
void FramesThrough(const ResizeRequest& request, const FileJob& job,
                   const StreamResampler& resampler, std::unique_ptr<imageio::ByteSource> input,
                   std::unique_ptr<imageio::FrameSource> frames, ResizeWatch& watch) {
  const imageio::AnimationHeader& canvas = frames->header();
  const options::PixelSize size =
      options::TargetSize(request.geometry, {canvas.width, canvas.height});
  std::unique_ptr<imageio::AnimationFileWriter> output;
  while (const std::unique_ptr<imageio::RowSource> rows = frames->NextFrame()) {
    imageio::Image frame;
    std::unique_ptr<imageio::RowSink> sink;
    Through(request, resampler, *rows, size, [&](imageio::Image& result) -> imageio::RowSink& {
      frame = result;
      sink = imageio::RowsInto(frame);
      return *sink;
    });
    // The loop count is known once the first frame is read.
    if (!output) {
      output = std::make_unique<imageio::AnimationFileWriter>(
          job.output, job.format,
          imageio::AnimationHeader{size.width, size.height, frames->header().loops,
                                   request.metadata.strip || request.metadata.stripAll
                                       ? std::vector<std::string>{}
                                       : frames->header().comments},
          WriterOptions(request), InterruptWatch::Token());
    }
    watch.StartPhase("encode");
    output->AddFrame(frame, frames->delayMs());
  }
  if (!output) throw std::logic_error("a frame source that gave no frame");
  frames.reset();
  input.reset();
  watch.StartPhase("write");
  output->Commit();
}

// The file's frames when it is an animation and the output holds one,
// else its rows: either through `resampler`.
struct Decoded {
  std::unique_ptr<imageio::FrameSource> frames;
  std::unique_ptr<imageio::RowSource> rows;
};

void ThroughResampler(const ResizeRequest& request, const FileJob& job,
                      const StreamResampler& resampler, std::unique_ptr<imageio::ByteSource> input,
                      Decoded decoded, ResizeWatch& watch) {
  if (decoded.frames) {
    FramesThrough(request, job, resampler, std::move(input), std::move(decoded.frames), watch);
  } else {
    StreamThrough(request, job, resampler, std::move(input), std::move(decoded.rows), watch);
  }
}

}  // namespace

void ResizeFile(const ResizeRequest& request, const FileJob& job, PluginMainProc module,
                      ResizeWatch& watch) {
  watch.StartPhase("decode");
  std::unique_ptr<imageio::ByteSource> input =
      imageio::OpenInput(job.input, InterruptWatch::Token());
  Decoded decoded;
  if (imageio::WritesAnimation(job.format)) {
    decoded.frames =
        imageio::OpenFrameSource(*input, InputCheck(request, job), request.limitPixels);
  }
  if (!decoded.frames) {
    decoded.rows = imageio::OpenImageSource(*input, InputCheck(request, job));
    if (request.toSrgb) decoded.rows = imageio::RowsInSrgb(std::move(decoded.rows), job.input);
  }
  if (request.resampler == Resampler::kModule) {
    ModuleSession session(module, watch);
    const StreamResampler through{
        [](const imageio::ImageInfo&, options::PixelSize size, bool) { FitsModuleSides(size); },
        [&](imageio::RowSource& rows) { session.Capture(rows, NeverWaits(job.input)); },
        [&](options::PixelSize size, imageio::RowSink& rows) {
          session.Render(size.width, size.height, request.sharpness, rows, NeverWaits(job.output));
        }};
    ThroughResampler(request, job, through, std::move(input), std::move(decoded), watch);
    return;
  }
  EngineSession session(UserKernel(request), watch);
  const StreamResampler through{
      [&](const imageio::ImageInfo& header, options::PixelSize size, bool alpha) {
        imageio::CheckMemoryBudget(
            job.input, header.width, header.height,
            EngineBytes({header.width, header.height}, size, UserKernel(request), alpha),
            "to resample");
      },
      [&](imageio::RowSource& rows) { session.Capture(rows); },
      [&](options::PixelSize size, imageio::RowSink& rows) {
        session.Render(size.width, size.height, rows);
      }};
  ThroughResampler(request, job, through, std::move(input), std::move(decoded), watch);
}

}  // namespace velbrook::cli
