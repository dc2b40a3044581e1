// Decode, prepare, resample, carry the metadata, encode, write: for one file.
// The image streams through either resampler (StreamedResize), so the
// capture (the module's, or the engine's held copy) and the alpha plane are
// the only copies of the image.
#include "ResizeFile.h"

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

// A run's resampler, the module's or the engine's, through the file's
// streamed resize.
void StreamThrough(const ResizeRequest& request, const FileJob& job,
                   const velbrook::StreamedSteps& steps, std::unique_ptr<imageio::ByteSource> input,
                   std::unique_ptr<imageio::RowSource> source, ResizeWatch& watch) {
  for (const std::string& note : ReadingNotes(source->info(), job.input)) imageio::Warn(note);
  velbrook::StreamedRequest streamed;
  streamed.preparation = request.preparation;
  streamed.metadata = request.metadata;
  streamed.size = [&request](int32_t width, int32_t height) {
    const options::PixelSize size = options::TargetSize(request.geometry, {width, height});
    return std::make_pair(size.width, size.height);
  };
  streamed.alphaResizer = [&request](int32_t width, int32_t height, int32_t newWidth,
                                     int32_t newHeight) {
    return AlphaResizer(request, width, height, {newWidth, newHeight});
  };
  streamed.open = [&request, &job](const imageio::ImageInfo& result) {
    return std::make_unique<imageio::ImageFileWriter>(
        job.output, job.format, result,
        imageio::WriteOptions{request.quality, request.lossless, request.palette, request.png},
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
    ModuleSession session(module, watch);
    const velbrook::StreamedSteps through{
        [](const imageio::ImageInfo&, int32_t width, int32_t height, bool) {
          FitsModuleSides({width, height});
          InterruptWatch::ThrowIfRequested();
        },
        [&](imageio::RowSource& rows) { session.Capture(rows, imageio::NeverWaits(job.input)); },
        [&](int32_t width, int32_t height, imageio::RowSink& rows) {
          session.Render(width, height, request.sharpness, rows, imageio::NeverWaits(job.output));
        }};
    StreamThrough(request, job, through, std::move(input), std::move(decoded), watch);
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
  StreamThrough(request, job, through, std::move(input), std::move(decoded), watch);
}

}  // namespace velbrook::cli
