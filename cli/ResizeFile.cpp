// Decode, prepare, resample, carry the metadata, encode, write: for one file.
#include "ResizeFile.h"

#include "EngineRender.h"
#include "EngineResample.h"
#include "Messages.h"
#include "ModuleSession.h"
#include "Numbers.h"
#include "OutputFile.h"
#include "RenderStep.h"

namespace {

Image ReadInput(const ResizeRequest& request, const FileJob& job) {
  if (request.resampler == Resampler::kEngine) return ReadImageFile(job.input);
  return ReadImageFile(job.input, [&job](int32_t w, int32_t h) {
    FitsOneCapture(job.input, w, h);
  });
}

Image ColourImage(const Image& prepared, const std::vector<uint8_t>& rgb) {
  Image colour;
  colour.width = prepared.width;
  colour.height = prepared.height;
  colour.channels = 3;
  colour.pixels = rgb;
  return colour;
}

// The colour through the module; the alpha plane, if any, through the
// engine with the kernel the module chooses for this size and sharpness.
velbrook::ChannelResizers ModuleResizers(const ResizeRequest& request, PluginMainProc module,
                                         const Image& prepared, PixelSize size,
                                         ResizeWatch& watch) {
  const KernelChoice kernel = ChooseKernel(request.sharpness, WidthPercent(size.width, prepared.width));
  velbrook::ChannelResizers resizers;
  resizers.colour = [&request, module, &prepared, size, &watch](const std::vector<uint8_t>& rgb) {
    return RunModuleSession(module, ColourImage(prepared, rgb), size.width, size.height,
                            request.sharpness, watch)
        .pixels;
  };
  resizers.alpha = [&prepared, size, kernel](const std::vector<uint8_t>& rgb) {
    return velbrook::EngineResample(
        rgb.data(), prepared.width, prepared.height, 3, size.width, size.height,
        velbrook::EngineKernel{velbrook::ResizeKernel::Kaiser, kernel.baseRadius,
                               kernel.kaiserBeta});
  };
  return resizers;
}

velbrook::ChannelResizers EngineResizers(const ResizeRequest& request, const Image& prepared,
                                         PixelSize size, ResizeWatch& watch) {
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
  const Image source = ReadInput(request, job);
  for (const std::string& note : ReadingNotes(source, job.input)) Warn(note);
  const PreparedImage prepared = Prepare(source, request.preparation);
  const PixelSize size =
      TargetSize(request.geometry, {prepared.image.width, prepared.image.height});
  InterruptWatch::ThrowIfRequested();

  Image result = ResizeImage(
      prepared.image, size.width, size.height,
      request.resampler == Resampler::kModule
          ? ModuleResizers(request, module, prepared.image, size, watch)
          : EngineResizers(request, prepared.image, size, watch));
  CarryMetadata(source, prepared, request.metadata, result);

  watch.StartPhase("encode");
  const std::vector<uint8_t> bytes = EncodeImage(
      result, job.format, job.output, WriteOptions{request.quality, request.lossless, request.palette});
  InterruptWatch::ThrowIfRequested();
  watch.StartPhase("write");
  WriteOutputFile(job.output, bytes);
}
