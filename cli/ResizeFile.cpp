// Decode, resample, encode, write: for one file.
#include "ResizeFile.h"

#include "EngineRender.h"
#include "ModuleSession.h"
#include "Numbers.h"
#include "OutputFile.h"

namespace {

Image ReadInput(const ResizeRequest& request, const FileJob& job) {
  if (request.resampler == Resampler::kEngine) {
    Image source = ReadImageFile(job.input);
    if (job.format != ImageFormat::kPam && source.channels != 3) {
      throw UsageError(job.output + ": only a PAM file holds alpha; write this " +
                       std::to_string(source.channels) + "-channel image to a .pam file");
    }
    return source;
  }
  Image source = ReadImageFile(job.input, [&job](int32_t w, int32_t h) {
    FitsOneCapture(job.input, w, h);
  });
  if (source.channels != vbhost::Document::kChannels) {
    throw ImageError(job.input + ": has an alpha channel; the module resizes RGB " +
                     "images only (remove the alpha channel first)");
  }
  return source;
}

}  // namespace

void ResizeFile(const ResizeRequest& request, const FileJob& job, PluginMainProc module,
                      ResizeWatch& watch) {
  watch.StartPhase("decode");
  const Image source = ReadInput(request, job);
  const PixelSize size = TargetSize(request.geometry, {source.width, source.height});
  InterruptWatch::ThrowIfRequested();

  const Image result =
      request.resampler == Resampler::kModule
          ? RunModuleSession(module, source, size.width, size.height, request.sharpness, watch)
          : RenderWithEngine(source, size.width, size.height, request.radius, request.kernel,
                             request.beta, watch);

  watch.StartPhase("encode");
  const std::vector<uint8_t> bytes =
      EncodeImage(result, job.format, job.output, WriteOptions{request.quality});
  InterruptWatch::ThrowIfRequested();
  watch.StartPhase("write");
  WriteOutputFile(job.output, bytes);
}
