// Decode, prepare, resample, carry the metadata, encode, write: for one file.
// The image streams through either resampler (StreamedResize), so the
// capture (the module's, or the engine's held copy) and the alpha plane are
// the only copies of the image. An animation written as one goes through
// frame by frame, each frame as a still image goes.
#include "ResizeFile.h"

#include <stdexcept>
#include <utility>

#include "Animation.h"
#include "ColourManagement.h"
#include "EngineRender.h"
#include "EngineResample.h"
#include "KernelChoice.h"
#include "Messages.h"
#include "ModuleSession.h"
#include "Numbers.h"
#include "OutputFile.h"
#include "RowSink.h"
#include "StreamedResize.h"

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

velbrook::EngineKernel UserKernel(const ResizeRequest& request) {
  return {request.kernel, request.radius, request.beta};
}

// The alpha plane's kernel: for the module, the engine with the kernel the
// module chooses for this size and sharpness; for the engine, the user's.
velbrook::EngineKernel AlphaKernel(const ResizeRequest& request, int32_t width,
                                   int32_t newWidth) {
  if (request.resampler == Resampler::kEngine) return UserKernel(request);
  const velbrook::KernelChoice kernel =
      velbrook::ChooseKernel(request.sharpness, velbrook::WidthPercent(newWidth, width));
  return {velbrook::ResizeKernel::Kaiser, kernel.baseRadius, kernel.kaiserBeta};
}

imageio::WriteOptions WriterOptions(const ResizeRequest& request) {
  return imageio::WriteOptions{request.quality, request.lossless, request.palette, request.png,
                               request.dither};
}

// How the request's new size, preparation and alpha plane reach the
// streamed resize.
velbrook::StreamedRequest Streamed(const ResizeRequest& request) {
  velbrook::StreamedRequest streamed;
  streamed.preparation = request.preparation;
  streamed.metadata = request.metadata;
  streamed.size = [&request](int32_t width, int32_t height) {
    const options::PixelSize size = options::TargetSize(request.geometry, {width, height});
    return std::make_pair(size.width, size.height);
  };
  streamed.alphaKernel = [&request](int32_t width, int32_t newWidth) {
    return AlphaKernel(request, width, newWidth);
  };
  return streamed;
}

// A run's resampler, the module's or the engine's, through the file's
// streamed resize.
void StreamThrough(const ResizeRequest& request, const FileJob& job,
                   const velbrook::StreamedSteps& steps, std::unique_ptr<imageio::ByteSource> input,
                   std::unique_ptr<imageio::RowSource> source, ResizeWatch& watch) {
  for (const std::string& note : ReadingNotes(source->info(), job.input)) imageio::Warn(note);
  velbrook::StreamedRequest streamed = Streamed(request);
  streamed.open = [&request, &job](const imageio::ImageInfo& result) {
    return std::make_unique<imageio::ImageFileWriter>(job.output, job.format, result,
                                                      WriterOptions(request),
                                                      InterruptWatch::Token());
  };
  const std::unique_ptr<imageio::ImageFileWriter> output =
      velbrook::ResizeStreamed(std::move(input), std::move(source), streamed, steps);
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
                   const velbrook::StreamedSteps& steps, std::unique_ptr<imageio::ByteSource> input,
                   std::unique_ptr<imageio::FrameSource> frameSource, ResizeWatch& watch) {
  // Held here so that the frames close before their file on every way out,
  // as in the streamed resize; the order in which parameters die is the
  // compiler's.
  std::unique_ptr<imageio::ByteSource> file = std::move(input);
  std::unique_ptr<imageio::FrameSource> frames = std::move(frameSource);
  const velbrook::StreamedRequest streamed = Streamed(request);
  std::unique_ptr<imageio::AnimationFileWriter> output;
  while (const std::unique_ptr<imageio::RowSource> rows = frames->NextFrame()) {
    imageio::Image frame;
    std::unique_ptr<imageio::RowSink> sink;
    velbrook::ResizeRows(*rows, streamed, steps, [&](imageio::Image& result) -> imageio::RowSink& {
      frame = result;
      sink = imageio::RowsInto(frame);
      return *sink;
    });
    // The loop count is known once the first frame is read.
    if (!output) {
      output = std::make_unique<imageio::AnimationFileWriter>(
          job.output, job.format,
          imageio::AnimationHeader{frame.width, frame.height, frames->header().loops,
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
  file.reset();
  watch.StartPhase("write");
  output->Commit();
}

// The file's frames when it is an animation and the output holds one,
// else its rows: either through `steps`.
struct Decoded {
  std::unique_ptr<imageio::FrameSource> frames;
  std::unique_ptr<imageio::RowSource> rows;
};

void ThroughResampler(const ResizeRequest& request, const FileJob& job,
                      const velbrook::StreamedSteps& steps,
                      std::unique_ptr<imageio::ByteSource> input, Decoded decoded,
                      ResizeWatch& watch) {
  if (decoded.frames) {
    FramesThrough(request, job, steps, std::move(input), std::move(decoded.frames), watch);
  } else {
    StreamThrough(request, job, steps, std::move(input), std::move(decoded.rows), watch);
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
    const velbrook::StreamedSteps through{
        [&job](const imageio::ImageInfo&, int32_t width, int32_t height, bool) {
          FitsModuleSides(job.input, {width, height});
          InterruptWatch::ThrowIfRequested();
        },
        [&](imageio::RowSource& rows) { session.Capture(rows, imageio::NeverWaits(job.input)); },
        [&](int32_t width, int32_t height, imageio::RowSink& rows) {
          session.Render(width, height, request.sharpness, rows, imageio::NeverWaits(job.output));
        }};
    ThroughResampler(request, job, through, std::move(input), std::move(decoded), watch);
    return;
  }
  EngineSession session(UserKernel(request), watch);
  const velbrook::StreamedSteps through{
      [&](const imageio::ImageInfo& header, int32_t width, int32_t height, bool alpha) {
        imageio::CheckMemoryBudget(
            job.input, header.width, header.height,
            EngineBytes({header.width, header.height}, {width, height}, UserKernel(request), alpha),
            "to resample");
        InterruptWatch::ThrowIfRequested();
      },
      [&](imageio::RowSource& rows) { session.Capture(rows); },
      [&](int32_t width, int32_t height, imageio::RowSink& rows) {
        session.Render(width, height, rows);
      }};
  ThroughResampler(request, job, through, std::move(input), std::move(decoded), watch);
}

}  // namespace velbrook::cli
